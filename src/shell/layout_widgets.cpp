/*
 * OK_Pack lays its visible children out in a row or a column. One resizable child takes whatever
 * room the others leave. With `equal_share` and no resizable child, every child gets an equal
 * share. Otherwise the pack grows or shrinks to fit its children. `draw` arranges first and
 * repaints everything when anything moved. My_Pack's resize moves only its own box, so the group
 * does not scale its children. Drag_Box passes the pointer's movement during a drag to a callback.
 */
#include "shell/layout_widgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

bool OK_Pack::arrange() {
  const bool across = horizontal();
  const int tx = x() + Fl::box_dx(box()), ty = y() + Fl::box_dy(box());
  const int tw = w() - Fl::box_dw(box()), th = h() - Fl::box_dh(box());
  const int room = across ? tw : th;
  Fl_Widget* stretch = nullptr;
  int n_visible = 0, fixed = 0;
  for (int i = 0; i < children(); i++) {
    Fl_Widget* c = child(i);
    if (!c->visible()) continue;
    n_visible++;
    if (c == resizable()) stretch = c;
    else fixed += across ? c->w() : c->h();
  }
  // With no visible child nothing is moved and the pack keeps its size.
  if (n_visible == 0) return false;
  fixed += spacing() * (n_visible - 1);
  const bool shares = equal_share && !stretch;
  // For example, room 100 with three visible children gives a share of 33 each; the last child
  // takes 100 - 66 = 34, so rounding never leaves a gap.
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
      // For example, room 300, fixed children of 20 and 30 and spacing 3 across three visible
      // children give fixed 56, so the stretch child gets 244. Room smaller than the fixed sizes
      // clamps it to 0.
      len = room - fixed;
      if (len < 0) len = 0;
    } else if (shares) {
      len = seen == n_visible ? (across ? tx : ty) + room - pos : share;
    }
    const int X = across ? pos : tx, Y = across ? ty : pos;
    const int W = across ? len : tw, H = across ? th : len;
    if (c->x() != X || c->y() != Y || c->w() != W || c->h() != H) {
      c->resize(X, Y, W, H);
      moved = true;
    }
    pos += len + spacing();
  }
  // A stretch or shared layout always fills the pack's own size, so the pack is not resized.
  if (stretch || shares) return moved;
  // The pack fits its children.
  int length = pos - spacing() - (across ? tx : ty) + (across ? Fl::box_dw(box()) : Fl::box_dh(box()));
  if (length < 1) length = 1;
  if (length != (across ? w() : h())) {
    if (across) Fl_Widget::resize(x(), y(), length, h());
    else Fl_Widget::resize(x(), y(), w(), length);
    // The parent forgets its stored child sizes, so its next resize starts from this new length.
    if (parent()) parent()->init_sizes();
    moved = true;
  }
  return moved;
}

// Arranging happens at draw time, so a child shown or hidden since the last draw is placed before
// it is painted.
void OK_Pack::draw() {
  // Children that moved (a prompt shown above the pane) are drawn whole.
  if (arrange() || (damage() & ~FL_DAMAGE_CHILD)) {
    // The gaps between children show the pack's colour.
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    for (int i = 0; i < children(); i++) draw_child(*child(i));
  } else {
    for (int i = 0; i < children(); i++) update_child(*child(i));
  }
}

void My_Pack::resize(int x, int y, int w, int h) { Fl_Widget::resize(x, y, w, h); }

int Drag_Box::handle(int event) {
  switch (event) {
    case FL_PUSH:
      held = Fl::event_button();
      last_x = Fl::event_x_root();
      last_y = Fl::event_y_root();
      return 1;
    case FL_DRAG: {
      if (held < 0) return 1;
      int ex = Fl::event_x_root(), ey = Fl::event_y_root();
      // The base point moves only when the callback accepts the step. A refused step is added to
      // the next one: the delta keeps growing from the last accepted point.
      if (drag_cb && drag_cb(this, ex - last_x, ey - last_y, held)) {
        last_x = ex;
        last_y = ey;
      }
      return 1;
    }
    case FL_RELEASE:
      // Only the button that started the drag ends it; releasing another button leaves the drag
      // going.
      if (Fl::event_button() == held) held = -1;
      return 1;
    default:
      return Fl_Box::handle(event);
  }
}
