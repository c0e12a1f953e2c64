#include "widget/nuv_widget.h"

#include <cstring>
#include <cstdio>
#include <string>
#include "widget/menu_nuv.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "core/modes/nuv_mode.h"
#include "widget/pane_window.h"
#include "widget/whole_text_timers.h"

NuvWidget* NuvWidget::selection_owner = nullptr;

// State every pane shares, defined here so that any folder that works on panes may reach it;
// the hooks are installed at start by the folders that answer them.
int NuvWidget::commands_running = 0;
bool NuvWidget::do_save_state = false;
bool NuvWidget::checking_repos = false;
NuvWidget* NuvWidget::head = nullptr;
bool (*NuvWidget::set_mode_hook)(NuvWidget*, FILE*, const char*) = nullptr;
bool (*NuvWidget::mode_utf8_charset)(NuvMode*) = nullptr;
bool (*NuvWidget::mode_ascii_quote)(NuvMode*) = nullptr;
void (*NuvWidget::auto_check_in_hook)(NuvWidget*) = nullptr;
NuvWidget* (*NuvWidget::new_tab_hook)(NuvWidget*) = nullptr;
void (*NuvWidget::remove_tab_hook)(NuvWidget*) = nullptr;
int (*NuvWidget::mode_jump_type)(NuvMode*) = nullptr;
bool (*NuvWidget::mode_quote_regions)(NuvMode*) = nullptr;
bool (*NuvWidget::correct_typo_hook)(NuvWidget*, int, bool) = nullptr;

// The keymaps in use and the key names: filled by the command module at start, read by every
// folder that binds or shows keys.
NuvMap* NuvWidget::default_trans_table = nullptr;
NuvMap* NuvWidget::diff_trans_table = nullptr;
NuvMap* NuvWidget::mono_trans_table = nullptr;
NuvMap* (*NuvWidget::mode_keymap)(NuvMode* mode) = nullptr;
const char* NuvWidget::key_name[keys::kNumKeys];
const char* NuvWidget::key_name_html[keys::kNumKeys];

namespace {

// Fonts can only be measured once the display is open; widgets built before (or in tests)
// get a fixed pitch of 8 px per blank.
bool display_open() { return fl_display != nullptr; }

int blank_width(int font, int size) {
  if (!display_open()) return 8;
  fl_font(font, size);
  int w = (int)(fl_width(' ') + 0.5);
  return w > 0 ? w : 1;
}

int font_height(int font, int size) {
  if (!display_open()) return size > 0 ? size : 1;
  fl_font(font, size);
  int h = fl_height();
  return h > 0 ? h : 1;
}

// Another application took the clipboard: the selection offered to it is gone.
void clipboard_changed(int source, void*) {
  NuvWidget* w = NuvWidget::selection_owner;
  if (source != 1 || !w || w->sel_start == w->sel_end) return;
  w->sel_start = w->sel_end = nullptr;
  w->sel_shown = 0;
  w->redraw();
}

void register_clipboard_notify() {
  static bool registered = false;
  if (registered || !display_open()) return;
  Fl::add_clipboard_notify(clipboard_changed, nullptr);
  registered = true;
}

}  // namespace

NuvWidget::NuvWidget(int x, int y, int w, int h, bool mono, NuvWidget* other)
    : Fl_Widget(x, y, w, h), BufferView(mono, other) {
  make_command_states();
  register_clipboard_notify();
  font_size = mono ? draw_options.default_monoline_font_size : default_font_size;
  if (font_size < 1) font_size = 1;
  line_height = font_height(text_font, font_size);
  for (int s = 0; s < 32; s++) style_map[s][0] = style_map[s][1] = 0;
  style_map[1][1] = 2;
  style_map[2][1] = 1;
  for (int s = 3; s <= 6; s++) style_map[s][1] = (unsigned char)s;
  // The mode's tab size and line numbers (Fundamental's until a mode is chosen for a file).
  set_tab_equiv(eff_mode ? eff_mode->tabsize : draw_options.default_tab_equiv);
  with_line_number = !mono && eff_mode && eff_mode->display_line_number;
  if (!mono) {
    int blank = blank_width(text_font, font_size);
    n_cols = (w - (x + 4 * blank) - 14) / blank;
    if (n_cols < 1) n_cols = 1;
    n_visible = (h - 4) / line_height;
    if (n_visible < 1) n_visible = 1;
  }
  if (other) {
    twin = other;
    if (!other->twin) other->twin = this;
    edit = other->edit;
    eff_mode = other->eff_mode;
    // A second view of the buffer looks as the first: its styles, colours and fonts, whatever
    // lines it shows.
    if (!mono && !other->monoline) {
      mode = other->mode;
      look = other->look;
      memcpy(style_map, other->style_map, sizeof style_map);
      with_line_number = other->with_line_number;
      set_tab_equiv(other->tab_equiv);
    }
  }
}

NuvWidget::~NuvWidget() {
  if (selection_owner == this) selection_owner = nullptr;
  // Saved into "-bkp" during a repository check: the save goes back over its file now, since
  // nobody will be left to do it when the check ends.
  if (on_bkp_list) {
    for (NuvWidget** w = &head; *w; w = &(*w)->next_bkp)
      if (*w == this) {
        *w = next_bkp;
        break;
      }
    if (file_name) rename((std::string(file_name) + "-bkp").c_str(), file_name);
  }
  whole_text::remove_timeout(disp_key_handler, this);
  delete menu;
  // No surviving view of the buffer may point back at this one.
  for (BufferView* v : buffer->views)
    if (NuvWidget* w = dynamic_cast<NuvWidget*>(v))
      if (w->twin == this) w->twin = nullptr;
  twin = nullptr;
  free_command_states();
}

void NuvWidget::set_tab_equiv(int n) {
  if (n > kMaxTabEquiv) n = kMaxTabEquiv;
  if (n < 1) n = 1;
  tab_equiv = n;
  tab_width_px = blank_width(text_font, font_size) * n;
  if (tab_width_px < 1) tab_width_px = 1;
}

void NuvWidget::modified_changed(bool m) {
  if (modified_cb) modified_cb(this, m);
}

void NuvWidget::name_changed(const char* shown) {
  if (name_cb) name_cb(this, shown);
}

void NuvWidget::after_paste(int inserted, int count, int ch) {
  if (after_paste_cb) after_paste_cb(this, inserted, count, ch);
}

bool NuvWidget::offer_clipboard(const char* utf8, int len) {
  if (!display_open() || len < 0) return false;
  Fl::copy(utf8, len, 0);
  Fl::copy(utf8, len, 1);
  return true;
}

// The status line of the owning window shows the text; one-line fields have none.
void NuvWidget::show_message(const char* text) {
  if (!monoline && edit) edit->status_message(text);
}

void NuvWidget::age_message() {
  if (!monoline && edit) edit->age_status();
}
