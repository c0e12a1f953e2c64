/*
 * Tests check how the packing containers place their visible children when arranged, and how the
 * two-pane container moves the gap between panes during a drag. Each test builds widgets inside an
 * outer group, ends both groups, sets options, calls arrange or the drag methods, and then
 * compares the resulting geometry with expect_at.
 */
#include <gtest/gtest.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include "window/layout_widgets.h"
#include "widget/nuv_widget.h"

namespace {

struct Geometry {
  int x, y, w, h;
};

Geometry geometry(Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

void expect_at(Fl_Widget* w, Geometry g) {
  EXPECT_EQ(w->x(), g.x);
  EXPECT_EQ(w->y(), g.y);
  EXPECT_EQ(w->w(), g.w);
  EXPECT_EQ(w->h(), g.h);
}

TEST(OkPack, AMiddleChildTakesWhatTheOthersLeave) {
  Fl_Group outer(0, 0, 500, 100);
  My_Pack bar(10, 5, 300, 20);
  bar.type(Fl_Pack::HORIZONTAL);
  bar.spacing(3);
  Fl_Box a(0, 0, 20, 1), middle(0, 0, 50, 1), b(0, 0, 40, 1), hidden(0, 0, 60, 1);
  hidden.hide();
  bar.end();
  outer.end();
  bar.resizable(&middle);
  bar.arrange();
  expect_at(&a, {10, 5, 20, 20});
  // The middle box starts after a's 20 pixels plus 3 of spacing (10+20+3=33) and gets
  // 300-20-40-6=234.
  expect_at(&middle, {33, 5, 300 - 20 - 40 - 2 * 3, 20});
  expect_at(&b, {10 + 300 - 40, 5, 40, 20});
  EXPECT_EQ(bar.w(), 300);

  // Resizing lays nothing out by itself; the next arrangement does.
  bar.resize(10, 5, 400, 20);
  EXPECT_EQ(middle.w(), 300 - 66);
  bar.arrange();
  EXPECT_EQ(middle.w(), 400 - 66);
  hidden.show();
  bar.arrange();
  // Showing the hidden box takes its 60 pixels plus another 3 of spacing from the middle box.
  EXPECT_EQ(middle.w(), 400 - 66 - 63);
  EXPECT_EQ(hidden.x(), 10 + 400 - 60);
}

TEST(OkPack, WithoutAResizableChildItFitsItsChildren) {
  Fl_Group outer(0, 0, 500, 500);
  My_Pack column(0, 0, 200, 300);
  Fl_Box a(0, 0, 1, 30), b(0, 0, 1, 50);
  column.end();
  outer.end();
  column.arrange();
  expect_at(&a, {0, 0, 200, 30});
  expect_at(&b, {0, 30, 200, 50});
  // With no resizable child, the column shrinks to the children's summed heights, 30+50=80, with
  // no spacing set.
  EXPECT_EQ(column.h(), 80);
  a.hide();
  b.hide();
  column.arrange();
  EXPECT_EQ(column.h(), 80);  // nothing visible: left as it was
}

TEST(OkPack, EqualSharesGiveTheRestToTheLast) {
  Fl_Group outer(0, 0, 500, 500);
  OK_Pack row(0, 0, 100, 10);
  row.type(Fl_Pack::HORIZONTAL);
  row.equal_share = true;
  Fl_Box a(0, 0, 1, 1), b(0, 0, 1, 1), c(0, 0, 1, 1);
  row.end();
  outer.end();
  row.arrange();
  // 100/3 rounds down to 33 for each share, so the last box gets the remainder, 100-66=34.
  EXPECT_EQ(geometry(&a).w, 33);
  EXPECT_EQ(geometry(&b).x, 33);
  EXPECT_EQ(geometry(&c).x, 66);
  EXPECT_EQ(geometry(&c).w, 34);
  EXPECT_EQ(row.w(), 100);
}

}  // namespace

TEST(TwoNuv, TheGapMovesWhileBothPanesKeep25Pixels) {
  Fl_Group outer(0, 0, 500, 300);
  TwoNuv two(0, 0, 308, 200);
  two.spacing(8);
  NuvWidget left(0, 0, 150, 200, false, nullptr), right(158, 0, 150, 200, false, nullptr);
  two.end();
  outer.end();
  two.left = &left;
  two.right = &right;
  // The drag's start is what the panes are now.
  struct Step {
    int dx;
    bool moved;
    int left_w, right_x, right_w;
  };
  // A dx of 126 would leave the right pane 24 pixels wide, so it is refused and nothing moves;
  // -125 leaves exactly 25 and is accepted.
  const Step steps[] = {{30, true, 180, 188, 120}, {126, false, 150, 158, 150},
                        {-126, false, 150, 158, 150}, {-125, true, 25, 33, 275}};
  for (const Step& s : steps) {
    // Each step restores both panes before start_drag, so every dx is measured from the same
    // starting layout.
    left.size(150, 200);
    right.resize(158, 0, 150, 200);
    two.start_drag();
    EXPECT_EQ(two.move_gap(s.dx), s.moved) << s.dx;
    EXPECT_EQ(left.w(), s.left_w) << s.dx;
    EXPECT_EQ(right.x(), s.right_x) << s.dx;
    EXPECT_EQ(right.w(), s.right_w) << s.dx;
  }
}
