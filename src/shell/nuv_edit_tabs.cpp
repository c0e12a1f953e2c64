/*
 * Manages the tabs of an editor window and the splitting of its current tab. Each TabBtn in the
 * tab bar owns one pane. A pane's twin is a second view of the same buffer: it is split inside
 * this window when twin->edit is this window, and otherwise it is held by another window. show_tab
 * swaps which panes are visible, and add_tab and remove_tab build or tear down a pane around its
 * tab. Requests from tab events are queued by window id through a zero timeout and checked again
 * when they run.
 */
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <cstdint>
#include <cstring>

#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "shell/nuv_edit.h"
#include "shell/server_requests.h"
#include "shell/state_file.h"
#include "shell/tab_bar.h"
#include "widget/nuv_widget.h"
#include "widget/whole_text_timers.h"

// The tabs of an editor window and the split of the current tab into two views of one buffer.

namespace {

const char kUntitledTitle[] = "Type esc-esc for help";

// A pane that leaves its window: it reports to nobody and goes from the event loop (a command
// of its own may still be running).
void discard_pane(Fl_Group* pack, NuvWidget* p) {
  if (!p) return;
  if (pack) pack->remove(p);
  p->hide();
  p->edit = nullptr;
  p->modified_cb = nullptr;
  p->name_cb = nullptr;
  // The twin's link is cleared only when it points back here, so a twin paired elsewhere keeps its
  // pair.
  if (p->twin && p->twin->twin == p) p->twin->twin = nullptr;
  p->twin = nullptr;
  Fl::delete_widget(p);
}

// A new view of a buffer starts where the other view's cursor is.
void follow_cursor(NuvWidget* view, NuvWidget* other) {
  // The cursor offset is taken from the buffer start: a view whose buf_start is 100 and whose
  // point is 130 puts the new view at its own buf_start plus 30.
  const int64_t at = other->point - other->buf_start;
  view->make_lines(false);
  view->cur_line = -1;
  view->move_point_to(view->buf_start + at);
  view->top_line = other->top_line < view->n_lines ? other->top_line : 0;
}

}  // namespace

int NuvEdit::tab_count() const { return tabs ? tabs->tab_count() : 0; }

TabBtn* NuvEdit::tab_at(int i) const {
  if (!tabs) return nullptr;
  // Only TabBtn children count, so the plus button and any other widgets are skipped; i = 0 gives
  // the first tab whatever comes before it.
  for (int c = 0; c < tabs->children(); c++)
    if (TabBtn* t = dynamic_cast<TabBtn*>(tabs->child(c)))
      if (i-- == 0) return t;
  return nullptr;
}

TabBtn* NuvEdit::tab_of(NuvWidget* p) const {
  if (!p) return nullptr;
  for (int i = 0; TabBtn* t = tab_at(i); i++)
    if (t->pane == p || (t->pane && t->pane->twin == p)) return t;
  return nullptr;
}

int NuvEdit::pane_count() const { return tab_count(); }

NuvWidget* NuvEdit::pane_at(int i) const {
  TabBtn* t = tab_at(i);
  return t ? t->pane : nullptr;
}

std::vector<NuvWidget*> NuvEdit::all_panes() const {
  std::vector<NuvWidget*> panes;
  for (int i = 0; TabBtn* t = tab_at(i); i++) {
    if (!t->pane) continue;
    panes.push_back(t->pane);
    // A twin is listed only when it is in this window; a twin shown by another window is listed by
    // that window.
    if (t->pane->twin && t->pane->twin->edit == this) panes.push_back(t->pane->twin);
  }
  return panes;
}

NuvWidget* NuvEdit::other_half(const NuvWidget* p) const { return p ? p->twin : nullptr; }

void NuvEdit::select_pane(NuvWidget* p) {
  if (TabBtn* t = tab_of(p)) show_tab(t);
}

bool NuvEdit::holds_client(int fd) const {
  for (int i = 0; TabBtn* t = tab_at(i); i++)
    if (t->client_fd == fd) return true;
  return false;
}

void NuvEdit::release_if_unheld(int fd) {
  if (fd < 0) return;
  // The client is released only when no tab of any window still holds its descriptor.
  for (NuvEdit* w = the_windows; w; w = w->next)
    if (w->holds_client(fd)) return;
  release_waiting_client(fd);
}

void NuvEdit::label_tab(TabBtn* tab, const char* untitled) {
  if (!tab || !tab->pane) return;
  NuvWidget* p = tab->pane;
  const char* name = p->file_name;
  // The label uses the part after the last slash: a modified "/a/b/notes.txt" gives "*notes.txt".
  // No name, or a name ending in a slash, gives the untitled text, and anything over 299
  // characters is cut.
  const char* base = name ? strrchr(name, '/') : nullptr;
  base = base ? base + 1 : name;
  char text[300];
  snprintf(text, sizeof text, "%s%s", p->modified ? "*" : "", base && *base ? base : untitled);
  tab->set_label(text);
}

void NuvEdit::show_tab_bar(bool on) {
  if (!tabs || on == (tabs->visible() != 0)) return;
  const int dh = tabs->h();
  if (on) tabs->show();
  else tabs->hide();
  // The window height changes by the bar's height, in step with showing or hiding the bar.
  if (win) win->size(win->w(), win->h() + (on ? dh : -dh));
  if (pack) pack->redraw();
}

bool NuvEdit::is_split() const {
  return split_box && split_box->visible() && pane && pane->twin;
}

void NuvEdit::show_tab(TabBtn* tab) {
  if (!tab || !tab->pane) return;
  // Leaving a tab hides its pane, its in-window twin and the split bar; the new tab brings back
  // its own split below.
  if (current_tab && current_tab != tab) {
    current_tab->set_active(false);
    if (NuvWidget* old = current_tab->pane) {
      old->hide();
      if (old->twin && old->twin->edit == this) old->twin->hide();
    }
    if (split_box) split_box->hide();
  }
  current_tab = tab;
  tab->set_active(true);
  pane = current = tab->pane;
  if (pane->twin && pane->twin->edit == this && split_box) {
    split_box->first = pane;
    split_box->second = pane->twin;
    split_box->show();
    pane->twin->show();
  }
  pack->resizable(pane);
  pane->show();
  if (win) win->copy_label(pane->short_name && *pane->short_name ? pane->short_name : kUntitledTitle);
  label_tab(tab, "New tab");
  set_icons();
  pack->redraw();
  if (tabs) tabs->redraw();
  if (win && win->shown()) pane->take_focus();
}

NuvWidget* NuvEdit::add_tab(Fl_Widget* before, NuvWidget* source) {
  // No group is current while the tab and pane are made, so neither is added to whatever group is
  // open; the saved group is restored afterwards.
  Fl_Group* saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  TabBtn* tab = new TabBtn(this, "New tab");
  // A tab goes before the given widget, or else before the plus button.
  tabs->insert(*tab, before ? before : plus);
  if (!at_startup) show_tab_bar(true);
  else tabs->show();
  NuvWidget* at = pane;
  NuvWidget* p = new NuvWidget(at->x(), at->y(), at->w(), at->h(), false, source);
  Fl_Group::current(saved);
  if (source) {
    // a tab moved in: the buffer is shared, the split is not
    if (source->twin == p) source->twin = nullptr;
    p->twin = nullptr;
    follow_cursor(p, source);
  } else {
    memcpy(p->cur_dir, at->cur_dir, sizeof p->cur_dir);
  }
  adopt(p);
  pack->insert(*p, at);
  tab->pane = p;
  show_tab(tab);
  return p;
}

void NuvEdit::remove_tab(TabBtn* tab) {
  if (!tab || tab->owner != this) return;
  // The last tab closes the whole window after storing its pane's info.
  if (tab_count() <= 1) {
    if (tab->pane) tab->pane->store_info();
    close(2);
    return;
  }
  // A dialog of this window runs a loop of its own: the request ends it, the tab stays.
  if (query && query->is_waiting()) {
    query->cancel();
    return;
  }
  TabBtn* next_current = nullptr;
  // The next current tab is the nearest tab to the right, or else the nearest one to the left.
  if (tab == current_tab) {
    const int n = tabs->find(tab);
    for (int i = n + 1; i < tabs->children() && !next_current; i++)
      next_current = dynamic_cast<TabBtn*>(tabs->child(i));
    for (int i = n - 1; i >= 0 && !next_current; i--)
      next_current = dynamic_cast<TabBtn*>(tabs->child(i));
    if (split_box) split_box->hide();
  }
  NuvWidget* p = tab->pane;
  if (split_box && (split_box->first == p || (p && split_box->second == p->twin)))
    split_box->first = split_box->second = nullptr;
  if (p && p->twin && p->twin->edit == this) discard_pane(pack, p->twin);
  tabs->remove(tab);
  if (p) {
    p->store_info();
    backup_released(p, true);
  }
  if (tab_count() == 1 && !always_show_tab) show_tab_bar(false);
  if (next_current) {
    // current_tab is cleared so that show_tab does not try to hide the removed tab's pane, which
    // is discarded next.
    current_tab = nullptr;
    show_tab(next_current);
  }
  discard_pane(pack, p);
  // The descriptor is taken off the tab before the deferred delete, and it is released last, only
  // when no other tab holds it.
  const int fd = tab->client_fd;
  tab->client_fd = -1;
  tab->owner = nullptr;
  Fl::delete_widget(tab);
  release_if_unheld(fd);
}

namespace {

// Holds window ids rather than pointers, so a window closed before the timeout runs is found
// missing by of_id.
struct TabMove {
  int from_id;
  TabBtn* tab;
  int to_id;      // 0: no window (removal), -1: a new window
  int x, y;
};

// The tab must still be one of the window's.
bool has_tab(NuvEdit* w, TabBtn* tab) {
  for (int i = 0; TabBtn* t = w->tab_at(i); i++)
    if (t == tab) return true;
  return false;
}

void run_tab_move(void* data) {
  TabMove* m = static_cast<TabMove*>(data);
  NuvEdit* from = NuvEdit::of_id(m->from_id);
  // The move is dropped when the source window or its tab is gone, or when the target window's id
  // no longer exists.
  if (from && has_tab(from, m->tab)) {
    if (m->to_id == 0) {
      from->remove_tab(m->tab);
    } else {
      NuvEdit* to = m->to_id > 0 ? NuvEdit::of_id(m->to_id) : nullptr;
      if (m->to_id < 0 || to) from->move_tab(m->tab, to, m->x, m->y);
    }
  }
  delete m;
}

}  // namespace

void NuvEdit::remove_tab_later(TabBtn* tab) {
  whole_text::add_timeout(0, run_tab_move, new TabMove{id, tab, 0, 0, 0});
}

void NuvEdit::move_tab_later(NuvEdit* from, TabBtn* tab, NuvEdit* to, int x, int y) {
  whole_text::add_timeout(0, run_tab_move, new TabMove{from->id, tab, to ? to->id : -1, x, y});
}

void NuvEdit::move_tab(TabBtn* tab, NuvEdit* to, int x, int y) {
  // No move goes into the same window or into a wall chart window, and a window's only tab is
  // never moved out to a new window.
  if (!tab || !tab->pane || (to && (to == this || to->wall_chart))) return;
  if (!to && tab_count() < 2) return;
  if (query && query->is_waiting()) return;
  // A split current tab is joined first, so only one view leaves.
  if (tab->pane == pane && is_split()) toggle_split();
  NuvWidget* source = tab->pane;
  const int fd = tab->client_fd;
  if (to) {
    to->add_tab(nullptr, source);
    to->current_tab->client_fd = fd;
    to->win->show();
  } else {
    NuvEdit* w = new NuvEdit(def_ncol, def_nlin, fd, x, y, source);
    w->label_tab(w->current_tab, "New tab");
    w->keep_focus_away = true;
  }
  // the connection went with the tab
  tab->client_fd = -1;
  // The descriptor was cleared so that remove_tab releases nothing. The id is saved because
  // remove_tab of the only tab closes this window, which of_id then no longer finds.
  const int my_id = id;
  remove_tab(tab);
  if (of_id(my_id) != this) return;   // the last tab went: the window is closed
  // The keyboard stays with this window, which the window system has not left: its keys go to
  // its own current tab, not to the pane the tab became elsewhere.
  if (win && win->shown() && current) current->take_focus();
  if (tabs) tabs->redraw();
}

bool NuvEdit::toggle_split() {
  NuvWidget* p = pane;
  if (!p) return false;
  if (is_split()) {
    NuvWidget* second = p->twin;
    discard_pane(pack, second);
    split_box->hide();
    split_box->first = split_box->second = nullptr;
    current = p;
    pack->redraw();
    if (win->shown()) p->take_focus();
    return true;
  }
  if (p->twin) return false;   // a view shared with another window is not split here
  const int lines = p->n_visible;
  // The second view takes about half the lines: 31 visible lines of 16 pixels give (31 + 1 - 1) *
  // 16 / 2 = 248 pixels, and 30 lines give 232. It is never less than 25.
  const int second_h = (lines + (lines % 2) - 1) * p->line_height / 2;
  Fl_Group* saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  // The split bar is made once, 8 pixels high, and placed above the status bar.
  if (!split_box) {
    split_box = new My_Box(p->x(), 0, p->w(), 8, 0);
    split_box->box(FL_FLAT_BOX);
    split_box->color(static_cast<Fl_Color>(gui_background));
    pack->insert(*split_box, status_bar);
  }
  NuvWidget* second = new NuvWidget(p->x(), 0, p->w(), second_h > 25 ? second_h : 25, false, p);
  Fl_Group::current(saved);
  p->twin = second;
  follow_cursor(second, p);
  adopt(second);
  // Inserted before the status bar, the second view sits under the split bar.
  pack->insert(*second, status_bar);
  p->size(p->w(), p->h() / 2);
  split_box->first = p;
  split_box->second = second;
  split_box->show();
  second->show();
  pack->redraw();
  return true;
}
