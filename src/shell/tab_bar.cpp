/*
 * Draws and lays out the tab bar of an editor window, and carries tabs around by dragging. Each
 * TabBtn is a horizontal pack of a label button and a close cross, and its width can be cut below
 * its natural width, in which case the label loses its middle. My_TabGroup lays the tabs out again
 * at every drawing. Tabs first shrink to an equal share of the bar; when even that overflows, only
 * a run starting at `first` is placed and the rest are parked far off the window. A press on a
 * label makes the tab current on release, or, after a drag past the threshold, shows a floating
 * icon whose colour tells where a drop would go, and the drop is handed to the owner window.
 */
#include "shell/tab_bar.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/modes/global_options.h"
#include "core/text/fit_text.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

namespace {

// The natural width of a tab is its label box plus kCloseW - 1, because the pack's spacing of -1
// lets the label and the cross share one pixel.
constexpr int kCloseW = 22, kCloseH = 16;

// Both callbacks reach the tab through the button's parent, since the two buttons are children of
// the TabBtn pack.
void label_cb(Fl_Widget* w, void*) { static_cast<TabBtn*>(w->parent())->set_current(); }

void close_cb(Fl_Widget* w, void*) {
  TabBtn* tab = static_cast<TabBtn*>(w->parent());
  // The removal is only requested from the owner here, while this callback still runs inside a
  // child of the tab.
  tab->owner->remove_tab_later(tab);
}

}  // namespace

// --- one tab ---------------------------------------------------------------------------------

TabBtn::TabBtn(NuvEdit* window, const char* text)
    : My_Pack(0, 0, 40, PaneWindow::gui_font_size + 4), owner(window) {
  type(Fl_Pack::HORIZONTAL);
  spacing(-1);
  // This is the same height as the pack itself, so the label fills the tab from top to bottom.
  const int h = PaneWindow::gui_font_size + 4;
  // The width of 10 is temporary: set_label at the end calls set_width, which sizes the label box.
  label_btn = new Fl_Button(0, 0, 10, h);
  label_btn->box(FL_NO_BOX);
  label_btn->labelsize(PaneWindow::gui_font_size);
  label_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
  label_btn->clear_visible_focus();
  label_btn->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  label_btn->callback(label_cb);
  close_btn = new Fl_Button(0, 0, kCloseW, kCloseH, "x");
  close_btn->box(FL_NO_BOX);
  close_btn->down_box(FL_PLASTIC_ROUND_DOWN_BOX);
  // The cross is two points smaller than the GUI font but never below 6: a font of 14 gives 12,
  // and a font of 7 gives 6.
  close_btn->labelsize(PaneWindow::gui_font_size - 2 > 6 ? PaneWindow::gui_font_size - 2 : 6);
  close_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
  close_btn->clear_visible_focus();
  close_btn->callback(close_cb);
  // The group is closed before set_label, which measures with label_btn's font and resizes the
  // pack, so both buttons must already be in place.
  end();
  set_label(text);
}

// Keeps the full text and measures it in the label's font. A text 100 pixels wide gives a label
// box of 106 and a natural width of 127. Resetting shown_w to -1 makes set_width refit the shown
// label even when the width is unchanged, and the parent's redraw lays the bar out with the new
// width.
void TabBtn::set_label(const char* text) {
  whole_label = text ? text : "";
  fl_font(label_btn->labelfont(), label_btn->labelsize());
  const int w = static_cast<int>(fl_width(whole_label.c_str())) + kLabelPad;
  natural = w + kCloseW - 1;
  shown_w = -1;
  set_width(natural);
  if (parent()) parent()->redraw();
}

// The width is capped at natural, and the label is refitted only when the width differs from the
// last fitted one. The text gets w - kCloseW + 1 - kLabelPad pixels, so with a natural width of
// 127 and w = 90 the label box is 69 and the text 63.
void TabBtn::set_width(int w) {
  if (w > natural) w = natural;
  if (w != shown_w) {
    shown_w = w;
    // A narrower label loses its middle: the end tells file010.c from file011.c.
    std::string shown = whole_label;
    if (w < natural) {
      fl_font(label_btn->labelfont(), label_btn->labelsize());
      shown = shorten_middle(whole_label, w - kCloseW + 1 - kLabelPad,
                             [](const std::string& t) { return fl_width(t.data(), (int)t.size()); });
    }
    label_btn->copy_label(shown.c_str());
  }
  // A full label is centred in its box and a cut one is aligned left; the alignment is set again
  // on every call, even when the width is unchanged.
  label_btn->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | (w < natural ? FL_ALIGN_LEFT : 0));
  // The label box is the tab minus the cross, plus the one pixel they share.
  label_btn->size(w - kCloseW + 1, label_btn->h());
  size(w, h());
}

void TabBtn::set_current() {
  if (owner) owner->show_tab(this);
}

// The colour follows `active`, unless the tab's state disagrees with focus. An active tab in a
// window whose pane (or split twin) lacks focus, or an inactive tab in a focused window, gets the
// plain GUI background. The colour is kept in `colour` for the drag icon.
void TabBtn::draw() {
  Fl_Color c = static_cast<Fl_Color>(active ? pending_options.active_tab_colour
                                            : pending_options.inactive_gui_background);
  NuvWidget* p = owner ? owner->pane : nullptr;
  NuvWidget* second = owner ? owner->other_half(p) : nullptr;
  const bool focused = p && (Fl::focus() == p || (second && Fl::focus() == second));
  if (active != focused) c = static_cast<Fl_Color>(PaneWindow::gui_background);
  colour = c;
  fl_color(c);
  // The tab shape has its top-right corner cut diagonally, 8 pixels across and 8 down.
  fl_begin_polygon();
  fl_vertex(x() + 1, y() + 1);
  fl_vertex(x() + w() - 8, y() + 1);
  fl_vertex(x() + w(), y() + 9);
  fl_vertex(x() + w(), y() + h() - 1);
  fl_vertex(x() + 1, y() + h() - 1);
  fl_end_polygon();
  // The active tab marks the bar's bottom edge from the bar's left end up to itself and from its
  // right edge onward, leaving a gap under itself.
  if (active && parent()) {
    Fl_Widget* bar = parent();
    const int by = bar->y() + bar->h() - 1;
    fl_color(static_cast<Fl_Color>(0xffdd0000));
    fl_line(bar->x(), by, x(), by);
    // and from it to the end of the last tab (or the "+"), not across the empty bar
    int end = x() + w();
    // Tabs parked at kAway are still visible widgets, but their right edges lie far to the left,
    // so the maximum ignores them.
    Fl_Group* tabs = bar->as_group();
    for (int i = 0; tabs && i < tabs->children(); i++)
      if (tabs->child(i)->visible()) end = std::max(end, tabs->child(i)->x() + tabs->child(i)->w());
    fl_line(x() + w(), by, end, by);
  }
  arrange();
  for (int i = 0; i < children(); i++) draw_child(*child(i));
}

// --- the tab bar -----------------------------------------------------------------------------

int My_TabGroup::press_x = 0;
// These hold the screen position of the last press; they are static and so shared by every bar.
int My_TabGroup::press_y = 0;

My_TabGroup::My_TabGroup(NuvEdit* window, int x, int y, int w, int h)
    : OK_Pack(x, y, w, h), owner(window) {
  type(Fl_Pack::HORIZONTAL);
  // Neighbouring tabs overlap by 2 pixels, and lay_out reads this back as a negative gap.
  spacing(-2);
  // The bar spans the window, as the pack holding it makes it: shrunk to its tabs at every
  // drawing, it would be stretched again at the next, and the window drawn whole each time.
  fit_children = false;
}

// A drag icon still shown when the bar goes is removed with it.
My_TabGroup::~My_TabGroup() { destroy_icon(); }

// Far outside any window: a tab scrolled out of the bar takes no click.
static constexpr int kAway = -30000;

// Example: a bar 500 wide with a "+" 20 wide and a gap of -2 gives room 482. Five tabs of natural
// width 150 sum to 740, which does not fit. The share is 482/5 + 2 = 98, and the shrunk sum is 5 *
// 96 = 480 ≤ 482, so the bar does not scroll and each tab is 98 wide.
void My_TabGroup::lay_out() {
  std::vector<TabBtn*> tabs;
  // Tabs are kept in child order, and the one child that is not a TabBtn is taken to be the "+".
  for (int i = 0; i < children(); i++)
    if (TabBtn* t = dynamic_cast<TabBtn*>(child(i))) tabs.push_back(t);
  Fl_Widget* plus = plus_button();
  const int n = static_cast<int>(tabs.size());
  const int gap = spacing();
  const int plus_w = plus ? plus->w() + gap : 0;
  const int room = w() - plus_w;
  int natural = 0;
  for (TabBtn* t : tabs) natural += t->natural_w() + gap;
  // Shrunk to an equal share, never below the minimum nor above a tab's own width.
  int share = n > 0 ? room / n - gap : room;
  if (share < kMinTabW) share = kMinTabW;
  int shrunk = 0;
  for (TabBtn* t : tabs) shrunk += std::min(t->natural_w(), share) + gap;
  const bool fits = natural <= room;
  // Scrolling starts only when the shrunk widths overflow too.
  scrolled = !fits && shrunk > room;
  auto width_of = [&](TabBtn* t) { return fits ? t->natural_w() : std::min(t->natural_w(), share); };

  // Each arrow takes kArrowW pixels at its end of the bar, but only while scrolling.
  const int left = x() + (scrolled ? kArrowW : 0);
  const int right = x() + w() - plus_w - (scrolled ? kArrowW : 0);
  if (!scrolled) first = 0;
  // `first` is clamped after tabs have gone, so it still names an existing tab.
  if (first > n - 1) first = n > 0 ? n - 1 : 0;
  // How many tabs fit from a given first one.
  auto fitting_from = [&](int from) {
    int pos = left, k = 0;
    for (int i = from; i < n; i++) {
      const int wi = width_of(tabs[(size_t)i]);
      if (k > 0 && pos + wi > right) break;
      pos += wi + gap;
      k++;
    }
    return k;
  };
  TabBtn* current = owner ? owner->current_tab : nullptr;
  // cur equals n when the current tab is null or not in this bar.
  const int cur = static_cast<int>(std::find(tabs.begin(), tabs.end(), current) - tabs.begin());
  // The view follows the current tab only when it changed since the last layout, so arrows and the
  // wheel can scroll it out of view. A tab left of the run becomes first; one past the run pushes
  // first right one tab at a time until it fits.
  if (scrolled && current != last_current && cur < n) {
    if (cur < first) first = cur;
    while (first < cur && cur >= first + fitting_from(first)) first++;
  }
  last_current = current;
  n_fitting = fitting_from(first);

  int pos = left;
  for (int i = 0; i < n; i++) {
    TabBtn* t = tabs[(size_t)i];
    t->set_width(width_of(t));
    const bool shown = i >= first && i < first + n_fitting;
    // Hidden tabs keep their computed width but move to kAway, so they take no click and are not
    // drawn.
    t->position(shown ? pos : kAway, y());
    if (shown) pos += t->w() + gap;
  }
  // While scrolling, the "+" sits at the bar's right end; otherwise it follows the last tab. In
  // both cases it is centred vertically.
  if (plus) plus->position(scrolled ? x() + w() - plus->w() : pos, y() + (h() - plus->h()) / 2);
}

Fl_Widget* My_TabGroup::plus_button() {
  for (int i = 0; i < children(); i++)
    if (!dynamic_cast<TabBtn*>(child(i))) return child(i);
  return nullptr;
}

// Moves the run by n tabs, clamped to [0, count - n_fitting]: with 10 tabs, 4 fitting and first at
// 6, a step of 1 stays at 6 and returns false. The redraw lays the bar out again.
bool My_TabGroup::scroll_by(int n) {
  if (!scrolled) return false;
  const int count = tab_count();
  int to = first + n;
  if (to > count - n_fitting) to = count - n_fitting;
  if (to < 0) to = 0;
  if (to == first) return false;
  first = to;
  redraw();
  return true;
}

void My_TabGroup::draw() {
  // The layout is redone at every drawing, so tab widths follow the bar's width and any tab added
  // or renamed since.
  lay_out();
  fl_color(color());
  fl_rectf(x() + 1, y() + 1, w() - 2, h() - 3);
  fl_push_clip(x(), y(), w(), h());
  for (int i = 0; i < children(); i++)
    if (child(i)->visible() && child(i)->x() != kAway) draw_child(*child(i));
  if (scrolled) {
    // The arrows are grey at the end they cannot go past.
    const int ay = y() + h() / 2;
    const int lx = x() + 3;
    Fl_Widget* plus = plus_button();
    // The right arrow sits just left of the "+", which stays at the bar's end while scrolling.
    const int rright = (plus ? plus->x() : x() + w()) - 3;
    // The left arrow is greyed when first is 0, and the right one when the last tab is already
    // shown.
    fl_color(first > 0 ? static_cast<Fl_Color>(NuvEdit::gui_foreground) : FL_DARK3);
    fl_polygon(lx, ay, lx + kArrowW - 6, ay - 5, lx + kArrowW - 6, ay + 5);
    fl_color(first + n_fitting < tab_count() ? static_cast<Fl_Color>(NuvEdit::gui_foreground)
                                             : FL_DARK3);
    fl_polygon(rright, ay, rright - kArrowW + 6, ay - 5, rright - kArrowW + 6, ay + 5);
  }
  fl_pop_clip();
}

int My_TabGroup::tab_count() {
  int n = 0;
  for (int i = 0; i < children(); i++)
    if (dynamic_cast<TabBtn*>(child(i))) n++;
  return n;
}

// x is in window coordinates. The rightmost kCloseW pixels of a tab are left out, so a press on
// the cross reaches the close button.
TabBtn* My_TabGroup::inside(int ex) {
  for (int i = 0; i < children(); i++) {
    TabBtn* t = dynamic_cast<TabBtn*>(child(i));
    if (t && ex >= t->x() && ex < t->x() + t->w() - kCloseW) return t;
  }
  return nullptr;
}

// Walks the window list, skipping windows not shown, and takes the first one whose screen
// rectangle holds the point.
int My_TabGroup::where(int x, int y, NuvEdit*& found, NuvEdit* current) {
  found = nullptr;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    if (!w->win || !w->win->shown()) continue;
    if (x >= w->win->x() && x < w->win->x() + w->win->w() && y >= w->win->y() &&
        y < w->win->y() + w->win->h()) {
      found = w;
      return w == current ? 0 : 1;
    }
  }
  return 2;
}

// delete_widget defers the deletion; both pointers are cleared so the next drag builds a new icon.
void My_TabGroup::destroy_icon() {
  if (!icon) return;
  icon->hide();
  Fl::delete_widget(icon);
  icon = nullptr;
  icon_btn = nullptr;
}

int My_TabGroup::handle(int event) {
  switch (event) {
    case FL_MOUSEWHEEL: {
      // The wheel uses the vertical delta, or the horizontal one when there is none, and moves one
      // tab per event. While scrolling the event is taken even at an end.
      const int d = Fl::event_dy() ? Fl::event_dy() : Fl::event_dx();
      return scroll_by(d > 0 ? 1 : d < 0 ? -1 : 0) || scrolled;
    }
    case FL_PUSH:
      if (scrolled && Fl::event_button() == FL_LEFT_MOUSE) {
        Fl_Widget* plus = plus_button();
        const int ex = Fl::event_x();
        const int right_end = plus ? plus->x() : x() + w();
        // The comma expression returns 1 whether or not the scroll moved, so a press on an arrow
        // never starts a tab drag.
        if (ex < x() + kArrowW) return scroll_by(-1), 1;
        if (ex >= right_end - kArrowW && ex < right_end) return scroll_by(1), 1;
      }
      press_x = Fl::event_x_root();
      press_y = Fl::event_y_root();
      dragging = false;
      // Only a left press on a label is tracked; anything else goes to the pack, so the "+" and
      // the crosses get their own presses.
      pressed = Fl::event_button() == FL_LEFT_MOUSE ? inside(Fl::event_x()) : nullptr;
      if (!pressed) return OK_Pack::handle(event);   // the "+" or a close cross
      // The grab offset keeps the icon under the pointer at the spot where the tab was grabbed.
      grab_dx = Fl::event_x() - pressed->x();
      grab_dy = Fl::event_y() - pressed->y();
      return 1;
    case FL_DRAG: {
      if (!pressed) return OK_Pack::handle(event);
      const int ex = Fl::event_x_root(), ey = Fl::event_y_root();
      // Within the threshold on both axes, in screen coordinates, the press still counts as a
      // click.
      if (!dragging && abs(ex - press_x) <= kDragThreshold && abs(ey - press_y) <= kDragThreshold)
        return 1;
      dragging = true;
      if (!icon) {
        // The current group is cleared while the icon is built, so the new window is not added to
        // a group under construction; it is restored afterwards.
        Fl_Group* saved = Fl_Group::current();
        Fl_Group::current(nullptr);
        int w = pressed->w() > 0 ? pressed->w() : 0;
        fl_font(FL_HELVETICA, PaneWindow::gui_font_size);
        if (w == 0) w = static_cast<int>(fl_width(pressed->label_text().c_str())) + 20;
        // The icon is a borderless override window, so it floats above other windows without
        // decoration.
        icon = new Fl_Window(ex - grab_dx, ey - grab_dy, w, pressed->h());
        icon->border(0);
        icon->set_override();
        icon_btn = new Fl_Button(0, 0, w, pressed->h());
        icon_btn->copy_label(pressed->label_text().c_str());
        icon_btn->labelsize(PaneWindow::gui_font_size);
        icon_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
        icon_btn->box(FL_FLAT_BOX);
        icon->end();
        Fl_Group::current(saved);
        icon->show();
      }
      icon->position(ex - grab_dx, ey - grab_dy);
      NuvEdit* over = nullptr;
      const int place = where(ex, ey, over, owner);
      // The icon keeps the tab's colour over its own window. The colour set for a bar with fewer
      // than two tabs outside any window is also used over a wall chart, and those are the drops
      // drop_tab ignores.
      Fl_Color c = pressed->colour;
      if (place == 2)
        c = static_cast<Fl_Color>(tab_count() < 2 ? 0xc0808000 : 0x80e0ff00);
      else if (over->wall_chart)
        c = static_cast<Fl_Color>(0xc0808000);
      else if (place == 1)
        c = 95;
      icon_btn->color(c);
      icon_btn->redraw();
      // Over its own bar, the tab is reordered live while dragging.
      if (place == 0 && Fl::event_y() >= y() && Fl::event_y() < y() + h()) {
        // the tab takes the place of the tab whose left half holds the pointer
        const int px = Fl::event_x();
        for (int i = 0; i < children(); i++) {
          TabBtn* t = dynamic_cast<TabBtn*>(child(i));
          if (!t || t == pressed) continue;
          if (px >= t->x() && px < t->x() + t->w() / 2) {
            // insert moves the pressed tab to that child index, and the redraw lays the bar out
            // again.
            insert(*pressed, i);
            redraw();
            break;
          }
        }
      }
      return 1;
    }
    case FL_RELEASE: {
      if (!pressed) return OK_Pack::handle(event);
      // The icon goes first, before anything that might close this window.
      destroy_icon();
      TabBtn* tab = pressed;
      pressed = nullptr;
      if (!dragging) {
        tab->set_current();   // a click on the label
        return 1;
      }
      dragging = false;
      drop_tab(tab, Fl::event_x_root(), Fl::event_y_root());
      return 1;
    }
    default:
      return OK_Pack::handle(event);
  }
}

// The window is changed from the event loop: this bar and its window may go with the tab.
void My_TabGroup::drop_tab(TabBtn* tab, int x_root, int y_root) {
  NuvEdit* over = nullptr;
  const int place = where(x_root, y_root, over, owner);
  // A drop on its own window is ignored because reordering already happened during the drag, and a
  // drop on a wall chart is ignored too. A drop outside all windows needs another tab to remain
  // here; otherwise the tab goes to the window under the point or to a new one.
  if (place == 0 || (over && over->wall_chart)) return;
  if (place == 2 && tab_count() < 2) return;
  NuvEdit::move_tab_later(owner, tab, place == 1 ? over : nullptr, x_root, y_root);
}
