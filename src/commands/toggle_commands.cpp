#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdint>
#include <cstring>
#include <string>

#include "help/help_window.h"
#include "help/nuv_html.h"
#include "core/modes/config_file.h"
#include "modes/option_editors.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// The commands that switch one setting of the pane or its window, and the clean-up of a text
// argument that several commands share.

namespace {

bool in_editor(const NuvWidget* w) { return !w->monoline && w->edit && w->edit->is_editor(); }

}  // namespace

std::string NuvWidget::get_arg(const char* text) {
  if (!text) return std::string();
  const char* p = text;
  if (*p != ' ' && *p != '\t' && *p != '"') return text;
  while (*p == ' ' || *p == '\t' || *p == '"') p++;
  const char* q = strchr(p, '"');
  return q ? std::string(p, (size_t)(q - p)) : std::string(p);
}

bool NuvWidget::toggle_line_numbers(int, void*) {
  if (!in_editor(this)) return false;
  bool on = !with_line_number;
  for (NuvWidget* p : edit->all_panes()) {
    p->with_line_number = on;
    p->redraw();
  }
  with_line_number = on;
  Fl_Window* win = window() ? window()->top_window() : nullptr;
  if (win && win->shown()) {
    int delta = number_width() + 10;
    int X = win->x(), W = win->w() + (on ? delta : -delta);
    if (on) X -= delta;
    // The window stays on its screen.
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh, win->x(), win->y());
    if (W > sw) W = sw;
    if (X + W > sx + sw) X = sx + sw - W;
    if (X < sx) X = sx;
    win->resize(X, win->y(), W, win->h());
  }
  redraw();
  return true;
}

bool NuvWidget::change_fontsize(int, void* arg) {
  if (!in_editor(this)) return false;
  int size = font_size + 1;
  if (is_text_arg(arg)) size = get_arg((const char*)arg) == "+" ? font_size + 1 : font_size - 1;
  if (size < 1) size = 1;
  set_font_size(size);
  message("font size = %d", font_size);
  return true;
}

bool NuvWidget::toggle_word_replace_mode(int numarg, void*) {
  if (word_replace) {
    leave_word_replace();
  } else if (numarg != 0) {
    word_replace = true;
    if (in_editor(this)) message("Entering word replace submode");
  }
  return false;
}

bool NuvWidget::toggle_replace_mode(int, void*) {
  drawing.overwrite_mode = !drawing.overwrite_mode;
  if (in_editor(this)) {
    edit->set_icons();
    message("%s", drawing.overwrite_mode ? "Replace mode" : "Insert mode");
  }
  redraw();
  return false;
}

bool NuvWidget::toggle_read_only(int, void*) {
  read_only = !read_only;   // the buffer's flag: every view of it follows
  if (in_editor(this)) {
    edit->set_modified(modified);
    message("%s", read_only ? "Read only buffer" : "Read/Write buffer");
  }
  // A startup file the user edits by hand would be overwritten by the option editors' next
  // write-back: they stop offering themselves.
  if (!read_only && file_name && ConfigFile::name2conf(file_name, false) && allow_edit_config) {
    allow_edit_config = false;
    NuvHTML::allow_setting_links = false;
    set_help_sbattr();
  }
  for (BufferView* v : buffer->views) v->refresh();   // the flag is the buffer's
  return false;
}

bool NuvWidget::toggle_wrap_mode(int, void*) {
  toggle_wrap();
  return false;
}
