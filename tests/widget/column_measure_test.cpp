#include <gtest/gtest.h>
#include <unistd.h>

#include <FL/Enumerations.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "../support/raw_text.h"
#include "widget/nuv_widget.h"
#include "core/text/raw_ranges.h"

// Columns come from cached widths and from the points a view already knows on a line; they
// must equal what measuring every character with the toolkit gives, whatever was edited,
// folded or moved in between. Without a display every character is 8 px (an emoji 14); the
// same check runs with the toolkit's fonts in a child process when a display is there.

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

// Every character measured by the toolkit, from the line start: the widths as they were
// before any cache.
int full_advance(NuvWidget& w, const unsigned char* p, const unsigned char* a, int x, int& len) {
  len = 1;
  if (*p == '\t') {
    int stop = w.tab_width_px > 0 ? w.tab_width_px : 1;
    return (x / stop + 1) * stop - x;
  }
  w.set_fl_font(w.style_map[a ? *a & 31 : 0][0]);
  if (!w.octal) {
    if (int n = w.raw_len_at(p)) {
      len = n;
      unsigned char s[16];
      return NuvWidget::string_width((const char*)s, (int)w.to_utf8(p, n, s, false));
    }
  }
  unsigned char out[8];
  return w.char_width(*p, out);
}

int full_column(NuvWidget& w, const unsigned char* from, const unsigned char* to) {
  int x = 0;
  for (const unsigned char* p = from; p < to && *p != '\n';) {
    int len;
    x += full_advance(w, p, w.attr_start + (p - w.buf_start), x, len);
    p += len;
  }
  return x;
}

int full_curcol(NuvWidget& w, int x, const unsigned char* line, bool stop) {
  if (x < 1) return 0;
  int cx = 0;
  const unsigned char* p = line;
  while (*p != '\n') {
    int len;
    cx += full_advance(w, p, w.attr_start + (p - w.buf_start), cx, len);
    if (cx >= x) return (int)((stop && *p != '\t' ? p : p + len) - line);
    p += len;
  }
  return (int)(p - line);
}

// Pieces of text the edits insert: Latin-1 letters, guillemets, tabs, controls, symbol and
// emoji codes, raw sequences (a CJK letter, an emoji, a lone lead byte, and the two bytes that
// complete it when they come right after it) and newlines.
struct Piece {
  const char* text;
  bool raw;
};
const Piece kPieces[] = {
    {"a", false}, {"word ", false}, {"Wide MMM ", false}, {" ", false}, {"\t", false},
    {"\xE9", false}, {"\xAB", false}, {"\xBB", false}, {"\x01", false}, {"\xA4", false},
    {"\x85", false}, {"\xE4\xB8\xAD", true}, {"\xF0\x9F\x98\x80", true}, {"\xE4", true},
    {"\xB8\xAD", true}, {"\n", false}, {"iii", false}, {"\t\t", false}};
const unsigned char kStyles[] = {0, 3, 4, 5, 3 | 32};   // an underline changes no width

struct Check {
  NuvWidget& w;
  std::mt19937 rng;
  std::string failures;
  int n_failures = 0;

  int pick(int n) { return (int)(rng() % (unsigned)n); }
  unsigned char* anywhere() { return w.buf_start + pick((int)w.length() + 1); }

  void fail(const std::string& what) {
    if (n_failures++ < 10) failures += what + "\n";
  }

  // Text inserted where the cursor is, in one style, its sequences raw as a load makes them.
  void insert_here(int pieces) {
    std::string s;
    std::vector<std::pair<int64_t, int>> raw;
    for (int i = 0; i < pieces; i++) {
      const Piece& piece = kPieces[pick(sizeof kPieces / sizeof kPieces[0])];
      if (piece.raw) raw.emplace_back((int64_t)s.size(), (int)strlen(piece.text));
      s += piece.text;
    }
    std::vector<unsigned char> attrs(s.size(), kStyles[pick(sizeof kStyles)]);
    int64_t at = w.point - w.buf_start;
    ASSERT_TRUE(w.insert_string(U(s.data()), (int)s.size(), attrs.data()));
    for (auto& r : raw) w.raw->add(at + r.first, r.second);
  }

  void edit() {
    switch (pick(8)) {
      case 0: case 1: case 2:   // typing at the cursor
        insert_here(1 + pick(3));
        break;
      case 3:
        w.move_point_to(anywhere());
        insert_here(1 + pick(6));
        break;
      case 4: {                 // a deletion before or after the cursor
        w.move_point_to(anywhere());
        int n = pick(12);
        if (n > w.buf_end - w.point) n = (int)(w.buf_end - w.point);
        if (n) w.delete_char(n);
        break;
      }
      case 5: {                 // the cursor's hard line folded to some width
        w.soft_wrap = true;
        int64_t at = w.point - w.buf_start;
        w.fold_line(60 + pick(500));
        w.make_lines(false);
        w.move_point_to(w.buf_start + at);   // no byte moved
        break;
      }
      case 6:
        if (pick(4) == 0) w.unfold_buffer();
        break;
      case 7:
        w.move_point_to(anywhere());
        break;
    }
    w.make_lines(false);
    w.set_cur_line();
  }

  // The cursor's screen line, where the known points are kept, and another line.
  void measure() {
    int lines[2] = {w.cur_line, pick(w.n_lines)};
    for (int line : lines) {
      unsigned char* ls = w.line_start[line];
      unsigned char* le = w.line_start[line + 1] - 1;
      std::vector<unsigned char*> at = {w.point, le, ls + (le - ls) / 2};
      for (int i = 0; i < 4; i++) at.push_back(ls + pick((int)(le - ls) + 1));
      at.push_back(le + 1 + pick(40));   // beyond the line: its end
      at.push_back(w.end_of_line(ls));    // the hard line's end, past its soft breaks
      for (unsigned char* p : at) {
        if (p < ls || p > w.buf_end) continue;
        int got = w.get_column(ls, p), want = full_column(w, ls, p);
        if (got != want)
          fail("column of " + std::to_string(p - w.buf_start) + " from " +
               std::to_string(ls - w.buf_start) + ": " + std::to_string(got) + " for " +
               std::to_string(want));
      }
      int width = full_column(w, ls, le);
      for (int i = 0; i < 4; i++) {
        int x = pick(width + 40);
        bool stop = pick(2);
        int got = w.to_curcol(x, ls, w.attr_start + (ls - w.buf_start), stop);
        int want = full_curcol(w, x, ls, stop);
        if (got != want)
          fail("position of x " + std::to_string(x) + " from " + std::to_string(ls - w.buf_start) +
               (stop ? " (stop): " : ": ") + std::to_string(got) + " for " + std::to_string(want));
      }
    }
  }

  void run(int rounds) {
    for (int r = 0; r < rounds && !testing::Test::HasFatalFailure(); r++) {
      edit();
      measure();
    }
  }
};

// Styles in several fonts: a larger bold one, the Greek slot, a slanted one.
void set_fonts(NuvWidget& w) {
  w.style_map[3][0] = 1;
  w.look.fonts[1] = {FL_HELVETICA_BOLD, 4, 0};
  w.style_map[4][0] = NuvWidget::kGreekFontSlot;
  w.look.fonts[NuvWidget::kGreekFontSlot] = {FL_SYMBOL, 0, 0};
  w.style_map[5][0] = 3;
  w.look.fonts[3] = {FL_TIMES_ITALIC, -2, NuvWidget::kSlantedFont};
  w.look.fonts[0] = {FL_HELVETICA, 0, 0};   // proportional, so that widths differ
}

// A few lines, one of them long enough to hold several kept points.
std::string start_text(std::mt19937& rng) {
  std::string s = "short\tline \xE4\xB8\xAD \xAB" "quoted\xBB\n";
  for (int i = 0; s.size() < 14000; i++) {
    s += i % 7 == 0 ? "\t" : i % 11 == 0 ? "\xF0\x9F\x98\x80" : i % 13 == 0 ? "\x85" : "";
    s += "word" + std::to_string(rng() % 1000) + (i % 5 ? " " : "\xE9 ");
  }
  return s + "\nlast \x01 line\n";
}

std::string check_columns(unsigned seed, int rounds) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  set_fonts(w);
  std::mt19937 rng(seed);
  w.value(U(start_text(rng).c_str()));
  mark_sequences_raw(w);
  w.make_lines(false);
  w.move_point_to(w.line_start[1] + 9000);
  Check c{w, std::mt19937(seed + 1), "", 0};
  c.measure();
  c.run(rounds);
  return c.failures;
}

TEST(ColumnMeasure, CachedColumnsEqualAFullMeasureAfterRandomEdits) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(check_columns(seed, 120), "");
  }
}

// Bytes that complete a raw sequence left open before them make one character with it: the
// column known where the open sequence ended is gone.
TEST(ColumnMeasure, ASequenceCompletedByAnInsertion) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abc\xE4"));
  w.raw->add(3, 1);
  w.make_lines(false);
  w.move_point_to(w.buf_end);
  EXPECT_EQ(w.get_column(w.buf_start, w.point), 32);
  ASSERT_TRUE(w.insert_string(U("\xB8\xAD"), 2));
  w.raw->add(4, 2);   // as a yank puts raw bytes back
  ASSERT_EQ(w.raw_len_at(w.buf_start + 3), 3);
  EXPECT_EQ(w.get_column(w.buf_start, w.point), full_column(w, w.buf_start, w.point));
  EXPECT_EQ(w.get_column(w.buf_start, w.point), 40);   // a wide character: two columns
}

// Folding turns blanks into line ends in place, with no edit told: a column known past a new
// soft break must not be used to measure up to the end of the hard line.
TEST(ColumnMeasure, FoldingALineLeavesNoColumnPastABreak) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  std::string text;
  while (text.size() < 3 * ColumnMemo::kStride) text += "some words ";
  w.value(U(text.c_str()));
  w.make_lines(false);
  unsigned char* end = w.buf_end;
  w.move_point_to(w.buf_start + 5);
  ASSERT_EQ(w.get_column(w.buf_start, end), full_column(w, w.buf_start, end));
  w.soft_wrap = true;
  w.fold_line(200);
  w.make_lines(false);
  w.move_point_to(w.buf_start + 5);
  ASSERT_GT(w.n_lines, 2);
  ASSERT_TRUE(w.is_soft_break(w.line_start[1] - 1));
  EXPECT_EQ(w.get_column(w.buf_start, end), full_column(w, w.buf_start, end));
  EXPECT_EQ(w.get_column(w.buf_start, end), 8 * 21);   // "some words some words", the break
}

// What changes widths without an edit (tab stops, fonts and sizes, the octal display, the emoji
// size) makes the known columns go.
TEST(ColumnMeasure, SettingsThatChangeWidthsAreSeen) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("ab\tcd\xE9" "efgh\tij\x85\x01"));
  w.make_lines(false);
  unsigned char* end = w.buf_end;
  auto same = [&]() { return w.get_column(w.buf_start, end) == full_column(w, w.buf_start, end); };
  int before = w.get_column(w.buf_start, end);
  EXPECT_TRUE(same());
  w.tab_width_px = 32;
  EXPECT_TRUE(same());
  EXPECT_NE(w.get_column(w.buf_start, end), before);
  w.octal = true;
  EXPECT_TRUE(same());
  w.octal = false;
  int saved = BufferView::default_font_size;
  BufferView::default_font_size = 30;
  EXPECT_TRUE(same());
  BufferView::default_font_size = saved;
  EXPECT_TRUE(same());
  w.font_size = 20;
  w.look.fonts[0].size_offset = 3;
  EXPECT_TRUE(same());
}

// With the toolkit's fonts, in a child process: the display opened there must not change the
// other tests' widths.
TEST(ColumnMeasure, CachedColumnsEqualAFullMeasureWithRealFonts) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "the display cannot be opened";
  XCloseDisplay(d);
  EXPECT_EXIT(
      {
        fl_open_display();
        std::string failures = check_columns(7, 30);
        fputs(failures.c_str(), stderr);
        _exit(failures.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
