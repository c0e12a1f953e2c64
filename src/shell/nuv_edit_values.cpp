#include "shell/nuv_edit.h"
#include "shell/quit.h"
#include "widget/nuv_widget.h"

#include <cstddef>

bool NuvEdit::no_nuvkrc = false;
bool NuvEdit::alt_display = false;
bool NuvEdit::show_launch_icon = true;
char* NuvEdit::launch_icon_geometry = nullptr;
bool NuvEdit::at_startup = true;
char NuvEdit::hostname[128];
int NuvEdit::n_screens = 1;
int NuvEdit::screen_res[16];
int NuvEdit::screen_num = 0;
int NuvEdit::def_ncol = 90;
int NuvEdit::def_nlin = 38;
int NuvEdit::alt_ncol = 80;
int NuvEdit::alt_nlin = 24;
bool NuvEdit::always_show_tab = false;
int NuvEdit::wm_x_offset = 0;
int NuvEdit::wm_y_offset = 0;
int NuvEdit::info_delay = 5;
char* NuvEdit::info_path = nullptr;
bool NuvEdit::save_search_pattern = true;
bool NuvEdit::nw_warp_pointer = true;

NuvEdit* NuvEdit::the_windows = nullptr;
int NuvEdit::orig_id = 0;
const char* (*NuvEdit::mode_name_of)(NuvMode*) = nullptr;

// The key of ciphered files is asked with the prompt of the pane's window; ciphered files that
// are opened while the windows are restored at start-up load as they are: nobody is asked then,
// nor while the server ends (a backup of a ciphered buffer without a key is not written).
static bool ask_window_for_key(BufferView& view, bool force) {
  if (!force && (NuvEdit::at_startup || quit_under_way())) return false;
  NuvWidget* pane = dynamic_cast<NuvWidget*>(&view);
  return pane && pane->ask_key();
}
static const bool key_hook_installed = (BufferView::key_hook = ask_window_for_key, true);

// Questions of a save (a ciphered file written in the new layout) go to the pane's window;
// a pane with none answers no.
static bool ask_window_yes_no(BufferView& view, const char* question) {
  NuvWidget* pane = dynamic_cast<NuvWidget*>(&view);
  return pane && pane->edit && pane->edit->query_yes_no(question, "No");
}
static const bool yes_no_hook_installed = (BufferView::yes_no_hook = ask_window_yes_no, true);
