#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/raw_text.h"
#include "widget/nuv_widget.h"

// What a pane shows, checked as the layout computed for it. Without a display every character
// is 8 px wide, the font 14 px high (ascent 11), a tab stop 64 px; a 400x200 pane at (0, 0)
// shows 14 rows whose text starts at x 4.

namespace {

struct Pane {
  NuvWidget* w;
  explicit Pane(const std::string& text, int width = 400, int height = 200, int x = 0) {
    w = new NuvWidget(x, 0, width, height, false, nullptr);
    w->value((const unsigned char*)text.c_str());
    mark_sequences_raw(*w);
    w->beginning_of_buffer();
  }
  ~Pane() { delete w; }
  NuvWidget* operator->() { return w; }
  void go(int offset) { w->move_point_to(w->buf_start + offset); }
  void go_line(int line) {
    w->make_lines(false);
    w->move_point_to(w->line_start[line]);
  }
  // Row r as "kind@x+w 'text'" items, separated by "; ".
  std::string row(int r) {
    static const char* const kinds[] = {"text", "tab", "emoji", "long", "soft", "filler"};
    const NuvWidget::PaneLayout& L = w->layout;
    std::string out;
    if (r >= L.n_rows) return "(no row)";
    for (int i = L.rows[r].first_item; i < L.rows[r].first_item + L.rows[r].n_items; i++) {
      const NuvWidget::DrawItem& d = L.items[i];
      if (!out.empty()) out += "; ";
      out += std::string(kinds[d.kind]) + "@" + std::to_string(d.x) + "+" + std::to_string(d.w);
      if (d.text_len) out += " '" + std::string(L.text + d.text, (size_t)d.text_len) + "'";
    }
    return out;
  }
  const NuvWidget::DrawItem& item(int r, int i) {
    return w->layout.items[w->layout.rows[r].first_item + i];
  }
  std::vector<int> polygon(const int* pts, int n) { return std::vector<int>(pts, pts + 2 * n); }
};

std::string lines(int n, const char* each) {
  std::string s;
  for (int i = 0; i < n; i++) s += each;
  return s;
}

TEST(PaneLayout, RunsSplitWhereTheAttributeChanges) {
  Pane p("ab\tcd\x01" "e");
  p->style_map[3][1] = 3;
  p->look.colours[3] = 0x11223300;
  p->attr_start[3] = p->attr_start[4] = 3;
  p->layout_pane();
  EXPECT_EQ(p.row(0), "text@4+16 'ab'; tab@20+48; text@68+16 'cd'; text@84+16 '^A'; text@100+8 'e'");
  EXPECT_EQ(p.item(0, 2).colour, 0x11223300u);
  EXPECT_EQ(p.item(0, 2).attr, 3);
  // a control character takes the colour of the soft-break style
  EXPECT_EQ(p.item(0, 3).colour, p->look.colours[p->style_map[2][1]]);
  EXPECT_EQ(p.item(0, 4).colour, draw_options.default_foreground_colour);
}

TEST(PaneLayout, CharactersShowTheirOwnForms) {
  // e-acute in a run; the euro slot as its symbol; guillemets with a thin space (tab 64 / 32 = 2
  // px); an emoji at the font size; a raw UTF-8 sequence as one character, two columns wide
  // for an ideograph.
  Pane p("caf\xe9 \xa4 \xab" "x\xbb \x80 \xe4\xb8\xad!");
  p->layout_pane();
  EXPECT_EQ(p.row(0),
            "text@4+40 'caf\xc3\xa9 '; text@44+8 '\xe2\x82\xac'; text@52+8 ' '; "
            "text@60+10 '\xc2\xab'; text@70+8 'x'; text@78+11 '\xc2\xbb'; text@89+8 ' '; "
            "emoji@97+14 '\xf0\x9f\x98\x80'; text@111+32 ' \xe4\xb8\xad!'");
}

TEST(PaneLayout, LongLinesEndWithTheMarkAndNothingBeyond) {
  // 49 characters fit a 400 px pane (4 + 392 = 396); 50 do not.
  Pane fits(std::string(49, 'x'));
  fits->layout_pane();
  EXPECT_EQ(fits.row(0), "text@4+392 '" + std::string(49, 'x') + "'");
  EXPECT_EQ(fits->layout.long_line_rows, 0);

  Pane wide(std::string(60, 'x') + "\n" + std::string(30, 'y') + "\t" + std::string(40, 'z'));
  for (int i = 50; i < 60; i++) wide->attr_start[i] = 3;   // a second run beyond the edge
  wide->layout_pane();
  EXPECT_EQ(wide.row(0), "text@4+400 '" + std::string(50, 'x') + "'; long@392+8");
  // tab stops count from the line start
  EXPECT_EQ(wide.row(1), "text@4+240 '" + std::string(30, 'y') + "'; tab@244+16; text@260+320 '" +
                             std::string(40, 'z') + "'; long@392+8");
  EXPECT_EQ(wide->layout.long_line_rows, 2);

  // an always-visible lift narrows the text
  draw_options.lift_always_visible = true;
  fits->layout_pane();
  draw_options.lift_always_visible = false;
  EXPECT_EQ(fits.row(0), "text@4+392 '" + std::string(49, 'x') + "'; long@380+8");
}

TEST(PaneLayout, HorizontalScrollKeepsTheCursorInView) {
  Pane p(std::string(120, 'x') + "\nshort");
  p.go(100);   // x 800
  p->layout_pane();
  // 800 > 0 + 396: the scroll puts the cursor a tab width inside the right edge
  EXPECT_EQ(p->h_scroll, 800 - 396 + 64);
  EXPECT_EQ(p->layout.cursor_x, 4 + 800 - 468);
  EXPECT_EQ(p.item(0, 0).x, 4 - 468 + 58 * 8);   // from the character crossing the left edge
  p.go(10);    // x 80: back by tab widths until the cursor shows
  p->layout_pane();
  EXPECT_EQ(p->h_scroll, 468 - 7 * 64);
  EXPECT_LE(p->h_scroll, 80);
  // pieces entirely left of the edge are not kept
  Pane t("\t\t\t\t\t\t\t\t\t\ta");
  t.go(10);
  t->h_scroll = 600;
  t->drawing.follow_cursor = false;
  t->layout_pane();
  EXPECT_EQ(t.row(0), "tab@-20+64; text@44+8 'a'");
}

// Text hidden by the horizontal scroll is skipped, not laid out: what shows starts with the
// character crossing the edge, and a control character there still takes the font of the piece
// before it.
TEST(PaneLayout, ScrolledRowsStartWhereTheTextShows) {
  Pane p(std::string(100, 'a') + "bbbb\x01\x01" "cc\n" + std::string(30, 'z'));
  p->style_map[3][0] = 5;
  for (int i = 100; i < 104; i++) p->attr_start[i] = 3;
  p->drawing.follow_cursor = false;
  struct Case {
    int scroll;
    const char* row0;
    int slot;   // of the row's first item
  } cases[] = {
      {832, "text@4+16 '^A'; text@20+16 '^A'; text@36+16 'cc'", 5},
      {848, "text@4+16 '^A'; text@20+16 'cc'", 5},   // after another control character
      {856, "text@-4+16 '^A'; text@12+16 'cc'", 5},  // crossing the edge
      {828, "text@0+8 'b'; text@8+16 '^A'; text@24+16 '^A'; text@40+16 'cc'", 5},
      {2000, "", 0},                                 // beyond the line
  };
  for (const Case& c : cases) {
    p->h_scroll = c.scroll;
    p->layout_pane();
    EXPECT_EQ(p.row(0), c.row0) << c.scroll;
    if (p->layout.rows[0].n_items) EXPECT_EQ(p.item(0, 0).font_slot, c.slot) << c.scroll;
    EXPECT_EQ(p.row(1), "") << c.scroll;   // the short line is hidden whole
  }
}

TEST(PaneLayout, FollowingTheCursorScrollsToTheMiddleOrTheEdge) {
  struct Case {
    bool full_screen;
    int top, cursor, expected_top;
  } cases[] = {
      {false, 0, 50, 50 - 7},        // below: the cursor line in the middle
      {true, 0, 50, 50},             //        at the top with scroll_full_screen
      {false, 60, 50, 50 + 1 + 7 - 14},
      {true, 60, 50, 50 + 1 - 14},   // above: at the bottom
      {false, 45, 50, 45},           // in view: no scroll
      {false, 0, 99, 92},
  };
  for (const Case& c : cases) {
    Pane p(lines(99, "line\n") + "last");
    draw_options.scroll_full_screen = c.full_screen;
    p->top_line = c.top;
    p.go_line(c.cursor);
    p->layout_pane();
    draw_options.scroll_full_screen = false;
    EXPECT_EQ(p->top_line, c.expected_top) << c.full_screen << " " << c.top << " " << c.cursor;
    EXPECT_TRUE(p->layout.cursor_shown);
    EXPECT_EQ(p->layout.cursor_y, 4 + (c.cursor - c.expected_top) * 14);
  }
  // a hand scroll is kept: no tracking, no cursor
  Pane p(lines(99, "line\n"));
  p->drawing.follow_cursor = false;
  p->top_line = 60;
  p->layout_pane();
  EXPECT_EQ(p->top_line, 60);
  EXPECT_FALSE(p->layout.cursor_shown);
}

TEST(PaneLayout, LineNumbersAndTheirColours) {
  Pane p(lines(80005, "x\n"));
  p->with_line_number = true;
  p.go_line(9999);   // line 10000
  p->top_line = 9997;
  p->layout_pane();
  EXPECT_EQ(p->top_line, 9997);
  EXPECT_EQ(p->drawing.text_left, 40 + 14);   // "80006" and the rule
  EXPECT_EQ(p->layout.gutter_x, 40 + 10);
  EXPECT_EQ(p.item(0, 0).x, 54);
  ASSERT_GE(p->layout.n_rows, 4);
  const NuvWidget::DrawRow* r = p->layout.rows;
  EXPECT_EQ(r[0].number, 9998);
  EXPECT_EQ(r[0].number_colour, NuvWidget::linenum_colour[0]);
  EXPECT_EQ(r[0].number_font, draw_options.mono_font);
  EXPECT_EQ(r[2].number, 10000);   // the cursor line
  EXPECT_EQ(r[2].number_colour, 0xffffff00u);
  EXPECT_EQ(r[2].number_font, draw_options.mono_bold_font);
  EXPECT_EQ(r[3].number, 10001);
  EXPECT_EQ(r[3].number_colour, NuvWidget::linenum_colour[1]);

  p->drawing.follow_cursor = false;
  p->top_line = 69998;
  p->layout_pane();
  EXPECT_EQ(p->layout.rows[1].number, 70000);
  EXPECT_EQ(p->layout.rows[1].number_colour, NuvWidget::linenum_colour[7]);
  p->top_line = 80000;
  p->layout_pane();
  EXPECT_EQ(p->layout.rows[0].number, 80001);
  EXPECT_EQ(p->layout.rows[0].number_colour, NuvWidget::linenum_colour[7]);
}

TEST(PaneLayout, SoftBreaksShowTheirMarkAndOneNumberPerHardLine) {
  Pane p("aaa\nbbb\nccc\nddd");
  p->attr_start[3] = NuvWidget::kSoftBreak;
  p->attr_start[11] = 1;   // a comparison filler line
  p->soft_wrap = true;
  p->with_line_number = true;
  p->layout_pane();
  EXPECT_EQ(p.row(0), "text@46+24 'aaa'; soft@71+8 '\xc2\xb6'");
  EXPECT_EQ(p.row(2), "text@46+24 'ccc'; filler@71+8 '\xc3\xb8'");
  EXPECT_EQ(p.item(0, 1).colour, draw_options.default_fold_mark_colour);
  EXPECT_EQ(p.item(2, 1).colour, draw_options.default_dummy_mark_colour);
  int numbers[4];
  for (int i = 0; i < 4; i++) numbers[i] = p->layout.rows[i].number;
  EXPECT_EQ(std::vector<int>(numbers, numbers + 4), (std::vector<int>{1, 0, 2, 3}));
  // the cursor line keeps the plain font with soft wrap
  EXPECT_EQ(p->layout.rows[0].number_font, draw_options.mono_font);

  // scrolled to the continuation: that row has no number, the next counts on
  p->drawing.follow_cursor = false;
  p->top_line = 1;
  p->layout_pane();
  EXPECT_EQ(p->layout.rows[0].number, 0);
  EXPECT_EQ(p->layout.rows[1].number, 2);
}

TEST(PaneLayout, HardLineNumbersFollowEditsAboveTheView) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "word word\n";
  Pane p(text);
  p->soft_wrap = true;
  for (int i = 0; i < 300; i += 3) p->attr_start[10 * i + 4] = NuvWidget::kSoftBreak, p->buf_start[10 * i + 4] = '\n';
  p->mark_lines_stale();
  p->make_lines(false);
  auto check = [&](const char* where) {
    for (int line : {0, 1, 5, 250, 150, 151, 400, 3}) {
      if (line >= p->n_lines) continue;
      EXPECT_EQ(p->hard_line_number(line), p->num_line(p->line_start[line])) << where << " " << line;
    }
  };
  check("first");
  p.go(0);
  p->insert_string((const unsigned char*)"x\ny\n", 4);   // two hard lines above everything
  p->make_lines(false);
  check("after an insertion");
  p.go(0);
  p->delete_char(2);
  p->make_lines(false);
  check("after a deletion");
}

// A change lays out again only the rows whose line it touched; the others are copied from the
// layout before, and the whole is what a layout made from nothing gives.
TEST(PaneLayout, AChangeMeasuresOnlyTheRowsItTouched) {
  std::string text;
  for (int i = 0; i < 40; i++)
    text += i % 5 == 0 ? "\tindented \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 line\n"
                       : "plain line " + std::to_string(i) + "\n";
  Pane p(text);
  auto shown = [&] {
    std::string all;
    for (int r = 0; r < p->layout.n_rows; r++)
      all += std::to_string(p->layout.rows[r].line) + ": " + p.row(r) + "\n";
    return all + "long " + std::to_string(p->layout.long_line_rows);
  };
  // Lays out with what the last layout kept, and checks it against a layout made afresh.
  auto measured = [&](const char* step) {
    p->layout_pane();
    std::string reused = shown();
    int n = p->layout.rows_measured;
    p->forget_laid_out_rows();
    p->layout_pane();
    EXPECT_EQ(reused, shown()) << step;
    EXPECT_EQ(p->layout.rows_measured, p->layout.n_rows) << step;
    return n;
  };
  p->layout_pane();
  EXPECT_EQ(p->layout.rows_measured, 14);
  p->layout_pane();
  EXPECT_EQ(p->layout.rows_measured, 0);
  struct Step {
    const char* what;
    std::function<void()> act;
    int rows;   // rows measured again, -1: every row
  };
  const Step steps[] = {
      {"a letter typed", [&] { p.go_line(3), p->insert_string((const unsigned char*)"x", 1); }, 1},
      {"the cursor moved", [&] { p.go((int)(p->line_start[6] - p->buf_start) + 5); }, 0},
      {"a line split", [&] { p->insert_string((const unsigned char*)"\n", 1); }, 2},
      {"lines joined", [&] { p->delete_char(-1); }, 1},
      {"a tab typed on the emoji's line", [&] { p.go_line(5), p->insert_string((const unsigned char*)"\t", 1); }, 1},
      {"a colour changed by the mode", [&] { p->attr_start[p->line_start[2] - p->buf_start] = 3; }, 1},
      {"scrolled by a page", [&] { p.go_line(30); }, -1},
      {"a colour slot changed", [&] { p->look.colours[0] = 0x11223300; }, -1},
      {"scrolled sideways", [&] { p.go_line(31), p->insert_string((const unsigned char*)std::string(80, 'w').c_str(), 80); }, -1},
      {"typed beyond the edge", [&] { p->insert_string((const unsigned char*)"v", 1); }, 1},
  };
  for (const Step& s : steps) {
    s.act();
    p->make_lines(false);
    int n = measured(s.what);
    if (s.rows >= 0) EXPECT_EQ(n, s.rows) << s.what;
    else EXPECT_GT(n, 1) << s.what;
  }
}

TEST(PaneLayout, SelectionShapes) {
  Pane p(lines(20, "0123456789\n"));
  p->drawing.follow_cursor = false;
  p->sel_shown = 1;
  p->sel_start = p->buf_start + 11 + 2;       // line 1, column 2
  p->sel_end = p->buf_start + 33 + 5;         // line 3, column 5
  p->layout_pane();
  // rows are 14 px from y 4
  EXPECT_EQ(p.polygon(p->layout.sel, p->layout.n_sel),
            (std::vector<int>{20, 18, 400, 18, 400, 46, 44, 46, 44, 60, 4, 60, 4, 32, 20, 32}));
  // backwards, on one row
  p->sel_start = p->buf_start + 11 + 7;
  p->sel_end = p->buf_start + 11 + 3;
  p->layout_pane();
  EXPECT_EQ(p.polygon(p->layout.sel, p->layout.n_sel), (std::vector<int>{28, 18, 60, 18, 60, 32, 28, 32}));
  // from above the view to below it: top-left to bottom-right
  p->top_line = 5;
  p->sel_start = p->buf_start + 3;
  p->sel_end = p->buf_start + 11 * 19 + 2;
  p->layout_pane();
  EXPECT_EQ(p.polygon(p->layout.sel, p->layout.n_sel),
            (std::vector<int>{4, 4, 400, 4, 400, 4 + 13 * 14, 400, 4 + 13 * 14, 400, 4 + 14 * 14, 4,
                              4 + 14 * 14, 4, 18, 4, 18}));
  // entirely above: nothing; not shown (after the next command): nothing either
  p->sel_end = p->buf_start + 5;
  p->layout_pane();
  EXPECT_EQ(p->layout.n_sel, 0);
  p->sel_end = p->buf_start + 11 * 6;
  p->sel_shown = 0;
  p->layout_pane();
  EXPECT_EQ(p->layout.n_sel, 0);
  // the search highlight uses the same shape
  p->hl_start = p->line_start[6];
  p->hl_end = p->line_start[6] + 4;
  p->sel_start = p->sel_end = nullptr;
  p->layout_pane();
  EXPECT_EQ(p.polygon(p->layout.hl, p->layout.n_hl), (std::vector<int>{4, 18, 36, 18, 36, 32, 4, 32}));
}

TEST(PaneLayout, LiftGeometryIsProportional) {
  struct Case {
    int lines, top;
    double t, s;
  } cases[] = {
      {1, 0, 0, 192},           // one line: the whole track, no division by zero
      {1001, 500, 96, 4},       // 14 / 1000 x 192 = 2.7, at least 4
      {101, 50, 96, 26.88},     // a fraction of a line is kept
      {1001, 1000, 188, 4},     // at the end the grip stays on the track
      {3, 0, 0, 192},           // longer than the track: what is left below the top
  };
  for (const Case& c : cases) {
    Pane p(lines(c.lines - 1, "\n"));
    p->make_lines(false);
    p->n_visible = 14;
    p->top_line = c.top;
    double t, s;
    p->lift_geometry(t, s);
    EXPECT_NEAR(t, c.t, 0.01) << c.lines << " " << c.top;
    EXPECT_NEAR(s, c.s, 0.01) << c.lines << " " << c.top;
  }
  Pane p("one line");
  draw_options.lift_always_visible = true;
  p->layout_pane();
  draw_options.lift_always_visible = false;
  EXPECT_TRUE(p->layout.lift_shown);
  EXPECT_EQ(p->layout.lift_x, 400 - 12 - 5 + 3);
  EXPECT_EQ(p->layout.lift_w, 8);
  EXPECT_EQ(p->layout.lift_y, 4);
  EXPECT_EQ(p->layout.lift_h, 192);
}

TEST(PaneLayout, PointsMapToWhatIsDrawnThere) {
  Pane p("ab\tcd\nsecond line\n");
  p->layout_pane();
  // the cursor is drawn where its character is
  p.go(4);
  p->layout_pane();
  EXPECT_EQ(p->layout.cursor_x, p.item(0, 2).x + 8);
  EXPECT_EQ(p->layout.cursor_w, 8);
  p.go(2);   // on the tab: a blank's width
  p->layout_pane();
  EXPECT_EQ(p->layout.cursor_x, 20);
  EXPECT_EQ(p->layout.cursor_w, 8);
  struct Case {
    int x, y, offset;
  } cases[] = {
      {4, 4, 0},      // first character
      {11, 10, 0},    // its right half
      {13, 10, 1},
      {75, 5, 3},     // inside the c of "cd"
      {300, 5, 5},    // beyond the line end: its newline
      {-20, 5, 0},
      {20, 20, 6 + 2},   // second row
      {20, 400, 18},     // below the last line: the buffer end
  };
  for (const Case& c : cases)
    EXPECT_EQ(p->coords2pos(c.x, c.y) - p->buf_start, c.offset) << c.x << "," << c.y;
  p->with_line_number = true;
  p->layout_pane();
  EXPECT_EQ(p->coords2pos(46 + 9, 5) - p->buf_start, 1);
  p->h_scroll = 16;
  EXPECT_EQ(p->coords2pos(46 - 6, 5) - p->buf_start, 1);   // scrolled: the b shows at the edge
  EXPECT_EQ(p->coords2pos(46 + 1, 5) - p->buf_start, 3);   // inside the tab: past it
}

TEST(PaneLayout, ColumnsAndRowsIgnoreWherePaneSits) {
  for (int x : {0, 300, 1000}) {
    Pane p("", 400, 200, x);
    int cols, rows;
    p->get_line_col(cols, rows);
    EXPECT_EQ(cols, (400 - 4) * 8 / 64) << x;
    EXPECT_EQ(rows, (200 - 4) / 14) << x;
    p->with_line_number = true;
    p->get_line_col(cols, rows);
    EXPECT_EQ(cols, (400 - 4 - 42) * 8 / 64) << x;
  }
  Pane narrow("", 10, 10);
  int cols, rows;
  narrow->get_line_col(cols, rows);
  EXPECT_EQ(cols, 1);
  EXPECT_EQ(rows, 1);
}

TEST(PaneLayout, OneLineEntries) {
  NuvWidget w(0, 0, 200, 24, true, nullptr);
  w.value((const unsigned char*)"ab\ncd");   // a newline is stored as 0xA0
  w.layout_mono();
  ASSERT_EQ(w.layout.n_rows, 1);
  ASSERT_EQ(w.layout.n_items, 3);
  EXPECT_EQ(std::string(w.layout.text + w.layout.items[1].text, 2), "^J");
  EXPECT_EQ(w.layout.items[0].colour, draw_options.mono_foreground_colour);
  EXPECT_EQ(w.layout.cursor_x, 4 + 6 * 8);
  w.password = true;
  w.layout_mono();
  EXPECT_EQ(std::string(w.layout.text + w.layout.items[0].text, 2), "**");
}

TEST(PaneLayout, OctalDisplayShowsEveryByte) {
  Pane p("a\xe9\x01");
  p->octal = true;
  p->layout_pane();
  EXPECT_EQ(p.row(0), "text@4+16 'a '; text@20+32 '351 '; text@52+32 '001 '");
}

TEST(PaneLayout, HighlightMarksEveryOccurrence) {
  Pane p("one two one\none");
  p->attr_start[0] = 3;
  p->highlight_string((unsigned char*)"one");
  std::vector<int> classes;
  for (unsigned char* a = p->attr_start; a < p->attr_end; a++) classes.push_back(*a >> 5);
  EXPECT_EQ(classes, (std::vector<int>{7, 7, 7, 0, 0, 0, 0, 0, 7, 7, 7, 0, 7, 7, 7}));
  EXPECT_EQ(p->attr_start[0] & 31, 3);   // the style stays
  p->highlight_string(nullptr);
  EXPECT_EQ(p->attr_start[0], 3);
  EXPECT_EQ(p->attr_start[12], 0);
}

// The highlights go wherever edits made meanwhile moved them, and only they: an underline of
// another kind (a misspelt word) before, between or after them stays.
TEST(PaneLayout, HighlightGoesWhereEditsMovedIt) {
  Pane p("bad one bad\none two bad");
  for (int at : {0, 8, 20}) p->attr_start[at] = 1 << 5;
  p->highlight_string((unsigned char*)"one");
  p.go(0);
  ASSERT_TRUE(p->insert_string((const unsigned char*)"new\n", 4));
  p.go(10);   // inside the first "one"
  ASSERT_TRUE(p->delete_char(1));
  p.go(p->length());
  ASSERT_TRUE(p->insert_string((const unsigned char*)" end", 4));
  p->highlight_string(nullptr);
  std::vector<int> kinds;
  for (unsigned char* a = p->attr_start; a < p->attr_end; a++) kinds.push_back(*a >> 5);
  std::vector<int> want(kinds.size(), 0);
  for (int at : {4, 11, 23}) want[(size_t)at] = 1;
  EXPECT_EQ(kinds, want);
}

}  // namespace

// Three panes over one buffer: an edit made in one shows in the others' drawn lines, each at
// its own place in the text.
TEST(PaneLayout, EveryViewOfABufferDrawsTheEditedText) {
  Pane first(lines(30, "row\n"));
  NuvWidget* second = new NuvWidget(0, 0, 400, 200, false, first.w);
  NuvWidget* third = new NuvWidget(0, 0, 400, 200, false, second);
  third->make_lines(false);
  third->move_point_to(third->line_start[20]);
  third->top_line = 18;
  first.go_line(19);
  ASSERT_TRUE(first->insert_string((const unsigned char*)"new\n", 4));   // before third's cursor
  first.go_line(1);
  ASSERT_TRUE(first->insert_string((const unsigned char*)"top ", 4));
  for (NuvWidget* v : {second, third}) {
    v->layout_pane();
    EXPECT_EQ(v->n_lines, 32);
    EXPECT_EQ(v->cur_line, v->line_bsearch(v->point, 0, v->n_lines));
  }
  second->layout_pane();
  ASSERT_GE(second->layout.n_rows, 2);
  EXPECT_EQ(second->layout.rows[1].line, 1);
  std::string shown(second->layout.text + second->layout.items[second->layout.rows[1].first_item].text,
                    (size_t)second->layout.items[second->layout.rows[1].first_item].text_len);
  EXPECT_EQ(shown, "top row");
  EXPECT_EQ(third->cur_line, 21) << "third's cursor keeps its text after the new line above it";
  bool new_shown = false;
  for (int r = 0; r < third->layout.n_rows; r++) {
    const NuvWidget::DrawRow& row = third->layout.rows[r];
    if (row.n_items && std::string(third->layout.text + third->layout.items[row.first_item].text,
                                   (size_t)third->layout.items[row.first_item].text_len) == "new")
      new_shown = true;
  }
  EXPECT_TRUE(new_shown);
  delete third;
  delete second;
}
