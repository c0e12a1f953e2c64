/*
 * Implements the window, tab and pane commands of NuvWidget. Most of them start from editor_of,
 * which yields the owning NuvEdit only for editor windows, and they return false when the command
 * does not apply. A choice among windows goes through the window's prompt list, and the picked
 * window is looked up again in the_windows afterwards because the list may change while the prompt
 * waits. Reopening a closed window rebuilds a tab from the undo log kept under undo_dir and named
 * after the buffer number.
 */
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compare/comparison_link.h"
#include "core/modes/global_options.h"
#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "shell/nuv_edit.h"
#include "shell/recovered_buffers.h"
#include "shell/tab_bar.h"
#include "widget/drawing.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"

// The commands that make, close, reopen, size, split and switch windows, tabs and panes.

namespace {

// A comparison pane, or a pane without an edit, yields null.
NuvEdit* editor_of(NuvWidget* w) { return w->edit && w->edit->is_editor() ? dynamic_cast<NuvEdit*>(w->edit) : nullptr; }

// The argument is either a key code up to kNumKeys or a pointer to bound text, which is told apart
// by its integer value.
bool bound_text(void* arg) { return reinterpret_cast<uintptr_t>(arg) > static_cast<uintptr_t>(keys::kNumKeys); }

// A bound text without leading tabs, blanks and double quotes, cut at the next double quote.
std::string trimmed(void* arg) {
  // For the text "\t \"awm\" x", the result is "awm".
  const char* s = static_cast<const char*>(arg);
  while (*s == '\t' || *s == ' ' || *s == '"') s++;
  const char* end = strchr(s, '"');
  return end ? std::string(s, end - s) : std::string(s);
}

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The lift counts only when it is always visible.
int lift_width() { return draw_options.lift_always_visible ? draw_options.lift_width : 0; }

// With line numbers, the margin is the number width plus 10.
int margin_of(NuvWidget* p) { return p->with_line_number ? p->number_width() + 10 : 0; }

int tab_bar_height(NuvEdit* e) {
  return e->tabs && e->tabs->visible() ? PaneWindow::gui_font_size + 6 : 0;
}

}  // namespace

bool NuvWidget::new_window(int, void*) {
  if (!editor_of(this)) return false;
  NuvEdit* w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, -1, -1, 0);
  w->warp_pointer_soon();
  return true;
}

// With how == 1 and at least two tabs, only the tab goes, after a confirmation for a modified
// buffer. Otherwise the whole window closes with how. A split is undone first, and if that is
// refused nothing closes.
bool NuvWidget::close_window(int how, void*) {
  NuvEdit* e = editor_of(this);
  if (!e) {
    if (!monoline && edit) edit->close(how);   // a comparison window closes whole
    return false;
  }
  // the second view of a split stands for the first
  NuvWidget* p = e->pane && e->other_half(e->pane) == this ? e->pane : this;
  if (e->win) e->win->show();
  if (e->is_split() && !e->toggle_split()) return false;
  TabBtn* tab = e->tab_of(p);
  if (how == 1 && tab && e->tab_count() >= 2) {
    if (p->modified && !e->query_yes_no("Modified buffer, still close? [y/N]", "No")) return false;
    e->remove_tab(tab);
    do_save_state = true;
    return false;
  }
  e->close(how);
  return false;
}

// The index of the name picked in the window's prompt list, or -1 (cancelled, no prompt).
static int choose_window(NuvEdit* e, const char* label, std::vector<std::string>& names) {
  // The items point into the strings of names, with a null at the end, so names must outlive the
  // prompt.
  std::vector<char*> items;
  for (std::string& n : names) items.push_back(&n[0]);
  items.push_back(nullptr);
  Query* q = e->prompt();
  if (!q) return -1;
  const int chosen = q->show_index(label, kQueryItems, nullptr, items.data(), false, false);
  // Any index outside the list counts as cancelled.
  return chosen >= 0 && chosen < (int)names.size() ? chosen : -1;
}

bool NuvWidget::unclose_window(int, void*) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  std::vector<std::string> names;
  std::vector<int> numbers;
  // last_filename holds the names of closed buffers, indexed by buffer number over 1024 slots.
  for (int i = 0; i < 1024; i++)
    if (last_filename[i] && last_filename[i][0]) {
      names.push_back(last_filename[i]);
      numbers.push_back(i);
    }
  if (names.empty()) {
    // Nothing closed here: the buffers of a server that ended without quitting, if any.
    if (!offer_recovered_buffers(e)) message("No window to restore");
    return false;
  }
  const int chosen = choose_window(e, "Window to restore", names);
  if (chosen < 0) return false;
  const int number = numbers[chosen];
  // The entry is cleared before the log is checked, so a failed restore also drops it from the
  // list.
  free(last_filename[number]);
  last_filename[number] = nullptr;
  char path[sizeof undo_dir + 32];
  // The log of buffer 7 is undo_dir followed by "/U-7".
  snprintf(path, sizeof path, "%s%cU-%u", undo_dir, '/', (unsigned)number);
  struct stat st;
  // A symbolic link or any other non-regular file counts as no log.
  if (!undo_dir[0] || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    message("No undo log for %s", names[chosen].c_str());
    return false;
  }
  FILE* fp = fopen(path, "r+");
  if (!fp) {
    message("Cannot open the undo log of %s", names[chosen].c_str());
    return false;
  }
  if (st.st_size == 0) {
    message("The undo log of %s is empty: nothing to restore", names[chosen].c_str());
    fclose(fp);
    return false;
  }
  NuvWidget* np = e->add_tab(nullptr, nullptr);
  // the new pane gives back its own log and number and takes the old ones
  char own[sizeof undo_dir + 32];
  snprintf(own, sizeof own, "%s%cU-%u", undo_dir, '/', (unsigned)np->buffer_id);
  if (np->undo_fp) fclose(np->undo_fp);
  unlink(own);
  // The new pane's number is given back when it was the last one handed out: if it took 5, the
  // next id is moved from 6 back to 5.
  if (nuv_current_id == np->buffer_id + 1) nuv_current_id--;
  np->buffer_id = (uint32_t)number;
  np->undo_fp = fp;
  // redo_limit is set to the log's end before undo_block reads it, and is then set again to where
  // the reading stopped.
  fseeko(fp, 0, SEEK_END);
  np->redo_limit = ftello(fp);
  bool file_event = false;
  if (!np->undo_block(file_event)) {
    // A damaged log is left as it is: the tab keeps what could be read, under a new log.
    fclose(fp);
    np->undo_fp = tmpfile();
    np->redo_limit = 0;
    // The damaged log keeps the old number, and the tab takes a fresh number for its new log.
    np->buffer_id = nuv_current_id++;
    np->message("The undo log of %s is damaged", names[chosen].c_str());
    e->show_tab(e->current_tab);
    return false;
  }
  np->redo_limit = ftello(fp);
  // closed_identity is indexed by the same buffer number as last_filename.
  const FileIdentity& was = closed_identity[number];
  if (np->file_name) np->choose_mode(nullptr, np->file_name, false);   // as the load chose it
  if (np->file_name) {
    np->mtime = was.mtime;
    np->file_stamp = was.stamp;
  }
  // The save writes what the file held: same character set, line ends and compression.
  np->file_flags = was.file_flags;
  np->write_crlf = was.write_crlf;
  np->utf8_file = was.utf8_file;
  np->convert_utf8 = was.convert_utf8;
  np->octal = was.octal;
  np->buffer->cr_line_ends = was.cr_line_ends;
  np->buffer->emoji_received = was.emoji_received;
  // The closing block goes: after a crash the log must replay to the reopened text.
  if (fflush(fp) != 0 || ftruncate(fileno(fp), (off_t)np->redo_limit) != 0)
    np->message("Cannot cut the undo log: %s", strerror(errno));
  np->set_curdir();
  np->make_lines(false);
  np->set_cur_line();
  // Another buffer under the same file name makes this one read-only; views of the same buffer do
  // not count.
  if (np->file_name) {
    for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
      for (int i = 0; NuvWidget* other = w->pane_at(i); i++)
        if (other != np && other->buffer != np->buffer && other->file_name &&
            !strcmp(other->file_name, np->file_name)) {
          np->message("File already being edited");
          np->read_only = true;
        }
  }
  e->show_tab(e->current_tab);
  e->set_icons();
  np->redraw();
  return true;
}

bool NuvWidget::toggle_zoom_window(int, void*) {
  NuvEdit* e = editor_of(this);
  if (!e || !e->win) return false;
  // Switches between the alternate and the default size. The width is columns times the character
  // width, plus the pane's x, the margin, the lift and 12. The height is lines times the line
  // height, plus one GUI font line, the tab bar and 12: 80 columns of 8 pixels with no margin,
  // lift or x give a width of 652.
  zoomed = !zoomed;
  const int columns = zoomed ? NuvEdit::alt_ncol : NuvEdit::def_ncol;
  const int lines = zoomed ? NuvEdit::alt_nlin : NuvEdit::def_nlin;
  const int w = columns * NuvEdit::char_width() + x() + margin_of(this) + lift_width() + 12;
  const int h = lines * NuvEdit::line_height() + PaneWindow::gui_font_size + tab_bar_height(e) + 12;
  e->win->size(w, h);
  message("Resized to %d columns x %d lines.", columns, lines);
  return true;
}

bool NuvWidget::adjust_window_size(int numarg, void* arg) {
  NuvEdit* e = editor_of(this);
  if (!e || !e->win) return false;
  std::string text;
  if (bound_text(arg)) {
    text = trimmed(arg);
    // With bound text, the count comes from the typed prefix instead of numarg.
    numarg = typed_numarg();
  }
  const int cw = NuvEdit::char_width(), lh = NuvEdit::line_height();
  const int base = x() + margin_of(this) + lift_width() + 12;
  int width = e->win->w(), height = e->win->h(), columns;
  int X = e->win->x(), Y = e->win->y();
  int shown_lines = n_visible;
  // 16 gives the default size, and 4 only the default width. 64, or any other count below 17, fits
  // the width to the widest line shown, and 64 also grows the height to the whole text when it
  // fits the screen. Any other count, such as 100, gives that many columns.
  if (numarg == 16) {
    columns = NuvEdit::def_ncol;
    width = columns * cw + base;
    height = NuvEdit::def_nlin * lh + tab_bar_height(e) + PaneWindow::gui_font_size + 12;
    shown_lines = NuvEdit::def_nlin;
  } else if (numarg == 4) {
    columns = NuvEdit::def_ncol;
    width = columns * cw + base;
  } else if (numarg == 64 || numarg < 17) {
    const int scr_w = NuvEdit::scr_w > 0 ? NuvEdit::scr_w : Fl::w();
    const int scr_h = NuvEdit::scr_h > 0 ? NuvEdit::scr_h : Fl::h();
    make_lines(false);
    // The height grows only when the text has fewer lines than the screen holds minus 2.
    if (numarg == 64 && n_lines < scr_h / lh - 2) {
      top_line = 0;
      height += (n_lines - n_visible) * lh;
      shown_lines = n_lines;
    }
    // With the text "awm", soft wrap is turned off while measuring, so that full line widths
    // count, and turned on again afterwards.
    const bool unwrap = text == "awm" && soft_wrap;
    if (unwrap) toggle_wrap();
    make_lines(false);
    // The fitted width never goes below adjust_offset + 13 columns.
    int widest = (pending_options.adjust_offset + 13) * cw;
    for (int l = top_line; l < n_lines && l < top_line + n_visible; l++) {
      unsigned char* start = line_start[l];
      unsigned char* end = end_of_line(start);
      const int wpx = get_column(start, end);
      if (wpx > widest) widest = wpx;
    }
    if (unwrap) toggle_wrap();
    // Two spare columns are added, the width is capped at the screen width minus 20, and the
    // window shifts left or up when it would pass the screen's edge.
    width = base + 2 * cw + widest;
    if (width > scr_w - 20) width = scr_w - 20;
    if (X + width > scr_w) X = scr_w - width - 10;
    if (Y + height > scr_h) Y = scr_h - height;
    columns = (width - base) / cw;
  } else {
    columns = numarg;
    width = columns * cw + base;
  }
  e->win->resize(X, Y, width, height);
  message("Resized to %d columns x %d lines.", columns, shown_lines);
  return true;
}

bool NuvWidget::toggle_split_window(int, void*) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  // a pane whose twin is not this window's split (a comparison pane) is left alone
  if (!e->is_split() && e->other_half(this)) return false;
  return e->toggle_split();
}

bool NuvWidget::toggle_pane(int, void*) {
  NuvEdit* e = editor_of(this);
  NuvWidget* half = e ? e->other_half(this) : nullptr;
  if (!half) return false;
  half->take_focus();
  return true;
}

// Only comparison windows have two sides; editor windows have none. Ctrl-Left and Ctrl-Right
// name the side they point to; any other key goes to the other side.
bool NuvWidget::focus_other_pane(int, void* arg) {
  if (!edit || edit->is_editor() || !comparison) return false;
  NuvWidget* to = comparison->other();
  // Ctrl-Left names the side at index 0 and Ctrl-Right the one at index 1.
  if (arg == key_arg(keys::kCtrlLeft)) to = edit->pane_at(0);
  else if (arg == key_arg(keys::kCtrlRight)) to = edit->pane_at(1);
  if (to) to->take_focus();
  return true;
}

bool NuvWidget::new_tab(int, void*) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  e->add_tab(nullptr, nullptr);
  return true;
}

bool NuvWidget::tab_to_window(int, void*) {
  NuvEdit* e = editor_of(this);
  // At least two tabs are needed, so the window keeps one tab when the other leaves.
  if (!e || e->tab_count() < 2) return false;
  e->move_tab(e->current_tab, nullptr, -1, 0);
  return true;
}

bool NuvWidget::window_to_tab(int, void*) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  std::vector<NuvEdit*> windows;
  std::vector<std::string> names;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    // Only single-tab windows are listed, leaving out this window, wall charts and windows showing
    // this pane or its twin.
    if (w == e || w->wall_chart || w->tab_count() != 1 || !w->pane) continue;
    if (w->pane == this || w->pane == e->other_half(this)) continue;
    windows.push_back(w);
    char name[300];
    if (w->pane->file_name) snprintf(name, sizeof name, "%s", base_name(w->pane->file_name));
    else snprintf(name, sizeof name, "Window-%d", (int)names.size() + 1);
    names.push_back(name);
  }
  if (windows.empty()) {
    message("No window can be put in a new tab");
    return false;
  }
  const int chosen = choose_window(e, "Window:", names);
  if (chosen < 0) return false;
  // the window may have gone while the prompt waited
  NuvEdit* from = nullptr;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    if (w == windows[chosen]) from = w;
  // The tab count is checked again because the window may have gained tabs while the prompt
  // waited.
  if (!from || from->tab_count() != 1) return false;
  from->move_tab(from->current_tab, e, 0, 0);
  return true;
}

static bool select_tab(NuvWidget* w, int step) {
  NuvEdit* e = editor_of(w);
  if (!e) return false;
  const int n = e->tab_count();
  if (n < 2) {
    w->message(step > 0 ? "No next tab" : "No previous tab");
    return false;
  }
  int at = 0;
  // The index stays 0 when the current tab is not found.
  for (int i = 0; i < n; i++)
    if (e->tab_at(i) == e->current_tab) at = i;
  // Adding n before the modulo wraps both ways: with 3 tabs, index 0 and a step of -1 give index
  // 2.
  e->show_tab(e->tab_at((at + step + n) % n));
  return true;
}

bool NuvWidget::select_next_tab(int, void*) { return select_tab(this, 1); }
bool NuvWidget::select_prev_tab(int, void*) { return select_tab(this, -1); }

bool NuvWidget::select_window(int, void* arg) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  std::vector<NuvEdit*> windows;
  std::vector<std::string> names;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    if (!w->pane || w->pane == this || w->pane == e->other_half(this)) continue;
    windows.push_back(w);
    char name[300];
    if (w->pane->file_name) snprintf(name, sizeof name, "%s", base_name(w->pane->file_name));
    else snprintf(name, sizeof name, "Untitled Window #%d", (int)names.size() + 1);
    names.push_back(name);
  }
  if (windows.empty()) return false;
  std::string answer;
  // Bound text names the window directly and must match a listed name exactly; with repeated names
  // the first match wins.
  if (bound_text(arg)) {
    answer = trimmed(arg);
  } else {
    std::vector<char*> items;
    for (std::string& n : names) items.push_back(&n[0]);
    items.push_back(nullptr);
    Query* q = e->prompt();
    if (!q) return false;
    const char* a = q->show("Select Window:", kQueryItems, nullptr, "", false, false, nullptr,
                            items.data(), false);
    if (!a) return false;
    answer = a;
  }
  for (size_t i = 0; i < windows.size(); i++) {
    if (names[i] != answer) continue;
    NuvEdit* target = nullptr;
    for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
      if (w == windows[i]) target = w;
    if (!target || !target->win) return false;
    target->win->show();
    // Pending events are handled so the window is shown before the pointer moves into it.
    Fl::wait(0);
    if (target->current) target->current->warp_pointer();
    return true;
  }
  return false;
}

bool NuvWidget::change_tab_equivalent(int numarg, void*) {
  if (!editor_of(this)) return false;
  // A count of 1 restores the default; counts above 25 or below 1 are refused without change.
  if (numarg == 1) {
    set_tab_equiv(draw_options.default_tab_equiv);
  } else if (numarg > 25) {
    message("Tab equivalent too large: %d (> 25)", numarg);
    return false;
  } else if (numarg < 1) {
    message("Tab equivalent too small: %d (< 2)", numarg);
    return false;
  } else {
    set_tab_equiv(numarg);
  }
  redraw();
  return true;
}

bool NuvWidget::load_and_go(const char* path, int64_t position, int vshift, bool in_new_tab) {
  NuvEdit* e = editor_of(this);
  if (!e) return false;
  NuvWidget* target = in_new_tab ? e->add_tab(nullptr, nullptr) : this;
  // quiet_messages is a counter, so nested quiet sections keep messages off until the outermost
  // one ends.
  quiet_messages++;
  const bool ok = target->load_path(0, path, true);
  quiet_messages--;
  if (!ok) return false;
  target->make_lines(false);
  target->cur_line = -1;
  if (position < 0) position = 0;
  // The position is clamped to the text's length, and the top line is set only when vshift is an
  // existing line.
  if (position > target->length()) position = target->length();
  target->move_point_to(target->buf_start + position);
  if (vshift >= 0 && vshift < target->n_lines) target->top_line = vshift;
  target->redraw();
  return true;
}
