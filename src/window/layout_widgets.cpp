/*
 * Lays out OK_Pack children one after another, letting any one of them stretch, and implements
 * three drag widgets. Drag_Box reports pointer travel to a callback. My_Box is a separator between
 * two panes that moves by whole lines or characters. TwoNuv lets the gap between its two panes be
 * dragged. OK_Pack::draw arranges the children before drawing, so layout happens at redraw time.
 * Both separators refuse any move that would leave a pane below kMinPane pixels.
 */
#include "window/layout_widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/Fl_Window.H>

#include "window/window_base.h"
#include "widget/nuv_widget.h"

bool OK_Pack::arrange() {
  const bool across = horizontal();
  // The inner area excludes the box's frame.
  const int tx = x() + Fl::box_dx(box()), ty = y() + Fl::box_dy(box());
  const int tw = w() - Fl::box_dw(box()), th = h() - Fl::box_dh(box());
  const int room = across ? tw : th;
  Fl_Widget* stretch = nullptr;
  int n_visible = 0, fixed = 0;
  for (int i = 0; i < children(); i++) {
    Fl_Widget* c = child(i);
    if (!c->visible()) continue;
    n_visible++;
    // The stretching child is left out of fixed; it later gets whatever room remains.
    if (c == resizable()) stretch = c;
    else fixed += across ? c->w() : c->h();
  }
  if (n_visible == 0) return false;
  // n_visible children have n_visible-1 gaps between them.
  fixed += spacing() * (n_visible - 1);
  const bool shares = equal_share && !stretch;
  // Room 100 with 3 children gives shares of 33; the last child takes 100-66=34 at the shares
  // branch below.
  const int share = room / n_visible;

  int pos = across ? tx : ty;
  int seen = 0;
  bool moved = false;
  for (int i = 0; i < children(); i++) {
    Fl_Widget* c = child(i);
    if (!c->visible()) continue;
    seen++;
    int len = across ? c->w() : c->h();
    if (c == stretch) {
      // With room 500 and children of 50 and 60 plus a spacing of 10, fixed is 120 and the
      // stretching child gets 380; a negative remainder clamps to 0.
      len = room - fixed;
      if (len < 0) len = 0;
    } else if (shares) {
      len = seen == n_visible ? (across ? tx : ty) + room - pos : share;
    }
    const int X = across ? pos : tx, Y = across ? ty : pos;
    const int W = across ? len : tw, H = across ? th : len;
    // A child is resized only when its box changes, so moved reports only real changes.
    if (c->x() != X || c->y() != Y || c->w() != W || c->h() != H) {
      c->resize(X, Y, W, H);
      moved = true;
    }
    pos += len + spacing();
  }
  // When a stretching child or equal shares fill the room, or fit_children is false, the pack
  // keeps its own length.
  if (stretch || shares || !fit_children) return moved;
  // The pack fits its children.
  int length = pos - spacing() - (across ? tx : ty) + (across ? Fl::box_dw(box()) : Fl::box_dh(box()));
  if (length < 1) length = 1;
  if (length != (across ? w() : h())) {
    if (across) Fl_Widget::resize(x(), y(), length, h());
    else Fl_Widget::resize(x(), y(), w(), length);
    // init_sizes makes the parent take the pack's new size as its size for later resizes.
    if (parent()) parent()->init_sizes();
    moved = true;
  }
  return moved;
}

void OK_Pack::draw() {
  // Children that moved (a prompt shown above the pane) are drawn whole.
  if (arrange() || (damage() & ~FL_DAMAGE_CHILD)) {
    // The gaps between children show the pack's colour.
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    for (int i = 0; i < children(); i++) draw_child(*child(i));
  } else {
    // When nothing moved and only children are damaged, only the damaged children are redrawn.
    for (int i = 0; i < children(); i++) update_child(*child(i));
  }
}

void My_Pack::resize(int x, int y, int w, int h) { Fl_Widget::resize(x, y, w, h); }

int Drag_Box::handle(int event) {
  switch (event) {
    case FL_PUSH:
      // Records which button started the drag; releasing any other button leaves the drag going.
      held = Fl::event_button();
      last_x = Fl::event_x_root();
      last_y = Fl::event_y_root();
      return 1;
    case FL_DRAG: {
      if (held < 0) return 1;
      int ex = Fl::event_x_root(), ey = Fl::event_y_root();
      // The reference point advances only when the callback accepts, so rejected travel
      // accumulates: moves of 4 pixels report dx 4, 8, 12.
      if (drag_cb && drag_cb(this, ex - last_x, ey - last_y, held)) {
        last_x = ex;
        last_y = ey;
      }
      return 1;
    }
    case FL_RELEASE:
      if (Fl::event_button() == held) held = -1;
      return 1;
    default:
      return Fl_Box::handle(event);
  }
}

// --- separators ------------------------------------------------------------------------------

namespace {
constexpr int kMinPane = 25;
}

bool My_Box::move_by(int travel) {
  if (!first || !second) return false;
  // The unit is the character width for a vertical separator and the first pane's line height for
  // a horizontal one.
  const int unit = vertical ? NuvBase::char_width() : first->line_height;
  if (unit <= 0) return false;
  // rounded towards zero: a drag of 1.5 lines moves by one
  const int d = travel / unit * unit;
  if (d == 0) return false;
  const int len1 = (vertical ? first->w() : first->h()) + d;
  const int len2 = (vertical ? second->w() : second->h()) - d;
  if (len1 < kMinPane || len2 < kMinPane) return false;
  if (vertical) {
    position(x() + d, y());
    // The first pane keeps its origin and changes size; the second moves by d and takes the
    // opposite change.
    first->size(len1, first->h());
    second->resize(second->x() + d, second->y(), len2, second->h());
  } else {
    position(x(), y() + d);
    first->size(first->w(), len1);
    second->resize(second->x(), second->y() + d, second->w(), len2);
  }
  if (parent()) parent()->redraw();
  return true;
}

int My_Box::handle(int event) {
  switch (event) {
    case FL_PUSH:
      held = true;
      start = vertical ? Fl::event_x_root() : Fl::event_y_root();
      return 1;
    case FL_DRAG: {
      if (!held) return 1;
      const int now = vertical ? Fl::event_x_root() : Fl::event_y_root();
      const int unit = first ? (vertical ? NuvBase::char_width() : first->line_height) : 0;
      // start advances by the whole units move_by applied, so the remainder carries over: with a
      // unit of 16, travel 25 moves 16 and the other 9 counts toward the next move.
      if (unit > 0 && move_by(now - start)) start += (now - start) / unit * unit;
      return 1;
    }
    case FL_RELEASE:
      held = false;
      return 1;
    case FL_ENTER:
      if (window()) window()->cursor(FL_CURSOR_HAND);
      return 1;
    case FL_LEAVE:
      if (window()) window()->cursor(FL_CURSOR_DEFAULT);
      return 1;
    default:
      return Fl_Box::handle(event);
  }
}

void TwoNuv::draw() { OK_Pack::draw(); }

bool TwoNuv::move_gap(int dx) {
  if (!left || !right) return false;
  // Measured from the widths start_drag saved, because dx is the total travel since the press;
  // successive drag events therefore don't compound.
  if (left_w + dx < kMinPane || right_w - dx < kMinPane) return false;
  left->size(left_w + dx, left->h());
  right->resize(right_x + dx, right->y(), right_w - dx, right->h());
  if (window()) window()->redraw();
  return true;
}

void TwoNuv::start_drag() {
  pack_x = x();
  left_w = left ? left->w() : 0;
  right_w = right ? right->w() : 0;
  right_x = right ? right->x() : 0;
}

int TwoNuv::handle(int event) {
  switch (event) {
    case FL_PUSH:
      // Only a press strictly between the left pane's right edge and the right pane's x starts a
      // gap drag.
      if (left && right && Fl::event_x() >= left->x() + left->w() && Fl::event_x() < right->x()) {
        held = true;
        start_x = Fl::event_x_root();
        start_drag();
        return 1;
      }
      return OK_Pack::handle(event);
    case FL_DRAG:
      if (!held) return OK_Pack::handle(event);
      move_gap(Fl::event_x_root() - start_x);
      return 1;
    case FL_RELEASE:
      if (!held) return OK_Pack::handle(event);
      held = false;
      return 1;
    default:
      return OK_Pack::handle(event);
  }
}
