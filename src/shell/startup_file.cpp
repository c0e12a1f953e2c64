/*
 * Fills in the machine facts that the startup file's conditions test, binds the shell's own option
 * variables into the global option table by name, installs the mode hooks, and only then loads the
 * file. That order lets every option name and condition in the file find its target while it is
 * read. read_machine_facts copies values that NuvEdit already holds, so those values must be
 * settled before this runs.
 */
#include "shell/startup_file.h"

#include <cstdio>

#include "core/modes/builtin_variables.h"
#include "core/modes/global_options.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "core/text/files.h"
#include "widget/pane_window.h"

void read_machine_facts() {
  MachineFacts& f = machine_facts;
  // The pointer skips the first six characters of the version text, so that text must be at least
  // that long.
  f.version = NuvEdit::kVersionText + 6;   // "V.2511.13"
  f.hostname = NuvEdit::hostname;
  f.alt_display = NuvEdit::alt_display;
  f.n_screens = NuvEdit::n_screens;
  // A screen number outside 0..15 falls back to screen 0 to keep the screen_res index in range;
  // for example, -1 reads screen_res[0].
  int screen = NuvEdit::screen_num >= 0 && NuvEdit::screen_num < 16 ? NuvEdit::screen_num : 0;
  f.resolution = NuvEdit::screen_res[screen];
  f.screen_width = NuvEdit::scr_w;
  f.screen_height = NuvEdit::scr_h;
}

static void bind_shell_options() {
  // Each row pairs an option name with the address of the variable it sets. Only the addresses
  // outlive this local table.
  struct { const char* name; void* var; } rows[] = {
      {"gui_background", &PaneWindow::gui_background},
      {"gui_foreground", &NuvEdit::gui_foreground},
      {"yes_no_colour", &NuvEdit::yes_no_colour},
      {"fsel_case_sensitive", &Query::fsel_case_sensitive},
      {"fsel_exec_colour", &Query::fsel_text_colours[1]},
      {"fsel_dir_colour", &Query::fsel_text_colours[2]},
      {"fsel_file_colour", &Query::fsel_text_colours[3]},
      {"fsel_match_colour", &Query::fsel_text_colours[4]},
      {"always_show_tab", &NuvEdit::always_show_tab},
      {"warp_pointer", &NuvEdit::nw_warp_pointer},
      {"near_pointer", &NuvEdit::nw_near_pointer},
      {"save_search_pattern", &NuvEdit::save_search_pattern},
      {"gui_fontsize", &PaneWindow::gui_font_size},
      {"list_fontsize", &Query::list_font_size},
      {"num_columns", &NuvEdit::def_ncol},
      {"num_lines", &NuvEdit::def_nlin},
      {"alt_num_columns", &NuvEdit::alt_ncol},
      {"alt_num_lines", &NuvEdit::alt_nlin},
      {"wm_x_offset", &NuvEdit::wm_x_offset},
      {"wm_y_offset", &NuvEdit::wm_y_offset},
      {"info_delay", &NuvEdit::info_delay},
      {"show_launch_icon", &NuvEdit::show_launch_icon},
      {"launch_icon_geometry", &NuvEdit::launch_icon_geometry},
      {"info_path", &NuvEdit::info_path},
  };
  for (const auto& r : rows) GlobalOptions::bind(r.name, r.var);
}

bool read_startup_file(const char* path) {
  read_machine_facts();
  bind_shell_options();
  install_mode_hooks();
  // Maps a mode to its name, and a null mode to null.
  NuvEdit::mode_name_of = [](NuvMode* m) -> const char* { return m ? m->name : nullptr; };
  const bool read = NuvMode::load_prefs(path);
  // Ciphered files are always written in one layout now; older start-up files may still ask
  // for the rotor.
  if (!file_options.aes_crypt)
    fprintf(stderr, "nuvk: aes_crypt = false is ignored: ciphered files are always written "
                    "with AES-256\n");
  // The notice does not change the result: a file that asks for the rotor still counts as read.
  return read;
}
