/*
 * Checks cursor movement, character measuring, screen and hard line bounds, the mark, paging,
 * underlined stretches, bracket matching and brace levels of a NuvWidget with no display open. A
 * View builds a widget from a text, marks its raw sequences and builds the line table, and can
 * then put the cursor at an offset or turn a byte into a soft break. run maps each Op onto one
 * widget command, and check runs a table of Cases on fresh Views. For each case check compares the
 * command's result and the cursor's offset, and it also checks that the attribute cursor moved in
 * step and that cur_line equals the newlines counted before the cursor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/raw_text.h"
#include "widget/nuv_widget.h"

// No display is open here: every character measures 8 px, an emoji 14 (the default font
// size), a tab runs to the next multiple of 64 px (8 blanks).

namespace {

// Casts a char string to the unsigned char form that the widget's text calls take.
const unsigned char* U(const char* s) { return (const unsigned char*)s; }

struct View {
  // 600 by 400 px, not a one-line field (that flag is true for the field in MeasuringCharacters),
  // and with no twin view.
  NuvWidget w{0, 0, 600, 400, false, nullptr};
  // The text goes in at the cursor of an empty buffer. The line table is built last, so every case
  // starts from a current table.
  explicit View(const std::string& text) {
    w.insert_string(U(text.data()), (int)text.size());
    mark_sequences_raw(w);
    w.make_lines(false);
  }
  // point and attr_point must move together, because the attribute array runs byte for byte beside
  // the text. set_cur_line then brings cur_line up to date for the new place.
  void go(int offset) {
    w.point = w.buf_start + offset;
    w.attr_point = w.attr_start + offset;
    w.set_cur_line();
  }
  // The cursor as an offset from the start of the text.
  int at() const { return (int)(w.point - w.buf_start); }
  // Soft breaks are set by hand here; folding them is the soft wrap's business.
  void soft_break(int offset) {
    // The byte is overwritten, not inserted, so every later offset in the test text stays where
    // the case expects it. The table is marked stale and rebuilt because a new newline byte now
    // splits the line.
    w.buf_start[offset] = '\n';
    w.attr_start[offset] = NuvWidget::kSoftBreak;
    w.mark_lines_stale();
    w.make_lines(false);
  }
};

// Counts the newline bytes in [buf_start, p), which is the cur_line a cursor at p must have. Soft
// breaks count too, since they are newline bytes in the text.
int newlines_before(NuvWidget& w, const unsigned char* p) {
  int n = 0;
  for (const unsigned char* q = w.buf_start; q < p; q++) n += *q == '\n';
  return n;
}

enum Op {
  kForwardChar, kBackwardChar, kForwardWord, kEndWord, kBackwardWord,
  kDown, kUp, kFindClose, kFindOpen, kFindCloseC, kFindOpenC
};

// Vertical moves start from the cursor's own column, as the commands set it.
bool run(NuvWidget& w, Op op, int n) {
  // Walks back to the start of the cursor's screen line. The loop stops at the newline kept just
  // before buf_start, and also at a soft break.
  unsigned char* ls = w.point;
  while (ls[-1] != '\n') ls--;
  switch (op) {
    case kForwardChar: return w.forward_char(n);
    case kBackwardChar: return w.backward_char(n);
    case kForwardWord: return w.forward_word(n);
    case kEndWord: return w.end_word(n);
    case kBackwardWord: return w.backward_word(n);
    // cur_col is the goal column in pixels, measured from the line start to the cursor; next_line
    // and previous_line aim for it.
    case kDown: w.cur_col = w.get_column(ls, w.point); return w.next_line(n);
    case kUp: w.cur_col = w.get_column(ls, w.point); return w.previous_line(n);
    // For the bracket ops n packs the opening bracket into its high byte and the closing one into
    // its low byte: for kParens, n >> 8 is '(' and n & 0xff is ')'. The last argument turns on the
    // C rules, under which strings, characters and comments are skipped.
    case kFindClose: return w.find_close(n >> 8, n & 0xff, false);
    case kFindOpen: return w.find_open(n >> 8, n & 0xff, false);
    case kFindCloseC: return w.find_close(n >> 8, n & 0xff, true);
    case kFindOpenC: return w.find_open(n >> 8, n & 0xff, true);
  }
  // Reached only for a value outside Op.
  return false;
}

const int kParens = '(' << 8 | ')';
const int kBraces = '{' << 8 | '}';

// n is a repeat count for the moves and a packed bracket pair (kParens, kBraces) for the bracket
// ops.
struct Case {
  const char* what;
  std::string text;
  int from;
  Op op;
  int n;
  bool ok;
  int to;        // where the cursor is afterwards (where it was, on failure)
};

void check(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Case& c = cases[i];
    // Each case gets a fresh widget, so no cursor, goal column or table carries over from the case
    // before.
    View v(c.text);
    v.go(c.from);
    EXPECT_EQ(run(v.w, c.op, c.n), c.ok) << c.what;
    EXPECT_EQ(v.at(), c.to) << c.what;
    // The attribute cursor must have moved with the text cursor.
    EXPECT_EQ(v.w.attr_point - v.w.attr_start, v.at()) << c.what;
    EXPECT_EQ(v.w.cur_line, newlines_before(v.w, v.w.point)) << c.what;
  }
}

}  // namespace

TEST(MovementTest, CharactersAndWords) {
  // A move that would pass either end fails and leaves the cursor alone. From offset 3 in the
  // five-byte "abcde", three forward would need offset 6, past buf_end at 5, so the first case
  // fails and stays at 3. Two forward reaches 5 and succeeds.
  const Case cases[] = {
      {"three bytes, two left", "abcde", 3, kForwardChar, 3, false, 3},
      {"two bytes, two left", "abcde", 3, kForwardChar, 2, true, 5},
      {"back past the start", "abc", 1, kBackwardChar, 2, false, 1},
      {"over a newline", "ab\ncd", 1, kForwardChar, 3, true, 4},
      {"back over two newlines", "a\n\nb", 3, kBackwardChar, 3, true, 0},
      {"word: to the next word", "ab, cd", 0, kForwardWord, 1, true, 4},
      {"end of word: onto the comma", "ab, cd", 0, kEndWord, 1, true, 2},
      {"word from inside delimiters", "ab, cd ef", 2, kForwardWord, 1, true, 7},
      {"two words across a line", "one two\nthree four", 0, kForwardWord, 2, true, 8},
      {"word runs to the end", "one two", 4, kForwardWord, 3, true, 7},
      {"word at the end fails", "one", 3, kForwardWord, 1, false, 3},
      {"end of word at the end fails", "one", 3, kEndWord, 1, false, 3},
      {"back a word", "ab, cd", 6, kBackwardWord, 1, true, 4},
      {"back two words over a line", "one\ntwo three", 13, kBackwardWord, 2, true, 4},
      {"back to the start", "  one", 3, kBackwardWord, 5, true, 0},
      {"back at the start fails", "one", 0, kBackwardWord, 1, false, 0},
      {"a zero byte is a delimiter", std::string("ab\0cd", 5), 0, kForwardWord, 1, true, 3},
      // Text in the internal code: Latin-1 letters, emoji codes and raw UTF-8 sequences are
      // all word bytes.
      {"Latin-1 letters", "h\xE9llo w\xF6rld", 0, kForwardWord, 1, true, 6},
      {"emoji codes inside a word", "a\x80\x81z next", 0, kEndWord, 1, true, 4},
      {"raw UTF-8 word", "\xE4\xB8\xAD\xE6\x96\x87 word", 0, kForwardWord, 1, true, 7},
      {"back over a raw UTF-8 word", "go \xE4\xB8\xAD\xE6\x96\x87", 9, kBackwardWord, 1, true, 3},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(MovementTest, DelimitersComeFromTheMode) {
  // mode_word_delimiters is a static hook that every widget shares; here it answers ", ", so only
  // comma and blank split words.
  NuvWidget::mode_word_delimiters = [](NuvMode*) -> const char* { return ", "; };
  const Case cases[] = {
      {"comma and blank only: a dot is a word byte", "a.b, c.d", 0, kForwardWord, 1, true, 5},
      {"end of word before the comma", "ab, cd", 0, kEndWord, 1, true, 2},
      {"a newline is no delimiter here", "ab\ncd ef", 0, kForwardWord, 1, true, 6},
  };
  check(cases, sizeof cases / sizeof cases[0]);
  // With a null answer the default delimiters apply. The dot splits "a.b", so one word forward
  // lands on the b at 2.
  NuvWidget::mode_word_delimiters = [](NuvMode*) -> const char* { return nullptr; };
  const Case fundamental[] = {{"a null answer is Fundamental", "a.b", 0, kForwardWord, 1, true, 2}};
  check(fundamental, 1);
  // The hook is cleared, so later tests see the default delimiters again.
  NuvWidget::mode_word_delimiters = nullptr;
}

// The goal column is in pixels: the cursor lands on the first character boundary at or right
// of it, whatever the characters are.
TEST(MovementTest, VerticalMovesKeepThePixelColumn) {
  // Worked case "a tab is one 64 px stop": the cursor after the tab sits at 64 px. On "abcdefghij"
  // each letter is 8 px, so 64 px is reached after eight letters, at offset 3 + 8 = 11. In "after
  // an emoji" the goal is 14 px: the first boundary at or past it is after the b at 16 px, offset
  // 5.
  const Case cases[] = {
      {"same column", "abcdef\nabcdef", 4, kDown, 1, true, 11},
      {"shorter line: its newline", "abcdefghijklm\nab\nx", 12, kDown, 1, true, 16},
      {"two lines down", "abcdef\nab\nabcdef", 4, kDown, 2, true, 14},
      {"past the last line fails", "abc\nabc", 1, kDown, 2, false, 1},
      {"on the last line fails", "abc", 1, kDown, 1, false, 1},
      {"up two", "abcdef\nab\nabcdef", 14, kUp, 2, true, 4},
      {"up past the first line fails", "ab\ncd", 4, kUp, 2, false, 4},
      {"a tab is one 64 px stop", "\tx\nabcdefghij", 1, kDown, 1, true, 11},
      {"up onto a tab", "\tx\nabcdefghij", 11, kUp, 1, true, 1},
      {"inside a tab: after it", "\tx\nabcdefghij", 6, kUp, 1, true, 1},
      // one wide character of 16 px, three bytes: after it, never inside
      {"raw UTF-8 above raw UTF-8", "\xE4\xB8\xAD" "a\n\xE4\xB8\xAD" "b", 3, kDown, 1, true, 8},
      {"ASCII onto raw UTF-8", "ab\n\xE4\xB8\xAD\xE6\x96\x87", 1, kDown, 1, true, 6},
      {"wide raw UTF-8 onto ASCII: two columns each", "\xE4\xB8\xAD\xE6\x96\x87\nabcde", 6,
       kDown, 1, true, 11},
      {"narrow raw UTF-8 onto ASCII: one column each", "\xCE\xBB\xCE\xBC\nabcd", 4, kDown, 1,
       true, 7},
      {"ASCII onto wide characters", "abcd x\n\xE4\xB8\xAD\xE6\x96\x87\xE8\xAA\x9E", 4, kDown, 1,
       true, 13},
      // an emoji code is 14 px: the goal 14 lands after the b (16 px)
      {"after an emoji", "\x80x\nabcd", 1, kDown, 1, true, 5},
      {"onto emoji codes", "abcd\n\x80\x81\x82", 2, kDown, 1, true, 7},
      {"a control character is two cells", "\x01x\nabcd", 1, kDown, 1, true, 5},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

// char_disp writes the displayed form of one byte into out and returns its length in bytes;
// char_width gives its width in pixels. Control codes take the caret form at two 8 px cells. Some
// codes display as a multi-byte UTF-8 form yet measure a single 8 px cell.
TEST(MovementTest, MeasuringCharacters) {
  View v("a\tb");
  NuvWidget& w = v.w;
  // Four bytes is enough for the longest form made here, the octal "001 ".
  unsigned char out[4];
  struct { unsigned char c; const char* form; int width; } forms[] = {
      {'a', "a", 8},           {0x01, "^A", 16},         {0x1F, "^_", 16},
      {0xA4, "\xE2\x82\xAC", 8}, {0xB4, "\xE2\x80\x99", 8}, {0xE9, "\xE9", 8},
      {0xAB, "\xAB", 10},      {0xBB, "\xBB", 11},       // a thin space inside guillemets
      {0x80, "\x80", 14},      {0x9F, "\x9F", 14},       // emoji: the default font size
  };
  for (auto& f : forms) {
    int n = w.char_disp(f.c, out);
    EXPECT_EQ(std::string((char*)out, n), f.form) << (int)f.c;
    EXPECT_EQ(w.char_width(f.c, out), f.width) << (int)f.c;
  }
  // A one-line field stores newlines as 0xA0 (PrimitivesTest checks this) and shows that byte as
  // ^J. A multi-line view shows the byte as it is.
  NuvWidget field(0, 0, 200, 20, true, nullptr);
  unsigned char a0 = 0xA0;
  EXPECT_EQ(std::string((char*)out, field.char_disp(a0, out)), "^J");
  EXPECT_EQ(std::string((char*)out, w.char_disp(a0, out)), "\xA0");

  // In octal mode a byte shows as itself or as three octal digits, in either case followed by a
  // blank. Each displayed byte is one 8 px cell, so 'a' takes "a " and 16 px.
  w.octal = true;
  struct { unsigned char c; const char* form; } octal[] = {{'a', "a "}, {0x01, "001 "}, {0xE9, "351 "}, {0x80, "200 "}};
  for (auto& f : octal) {
    int n = w.char_disp(f.c, out);
    EXPECT_EQ(std::string((char*)out, n), f.form) << (int)f.c;
    EXPECT_EQ(w.char_width(f.c, out), 8 * n) << (int)f.c;
  }
  w.octal = false;

  // a tab after one character runs to the stop
  w.tab_width_px = 32;
  EXPECT_EQ(w.get_column(w.buf_start, w.buf_start + 2), 32);
  EXPECT_EQ(w.get_column(w.buf_start, w.buf_end), 40);
  // to_curcol turns a pixel goal into an offset on the line. Without the flag, a goal inside a
  // character lands after it: 20 after the tab at 2, and 36 after the b at 3. With the flag the
  // cursor lands on the character the goal falls in (36 gives 2, on the b), but a tab still counts
  // as passed (20 gives 2).
  EXPECT_EQ(w.to_curcol(0, w.buf_start, w.attr_start, false), 0);
  EXPECT_EQ(w.to_curcol(20, w.buf_start, w.attr_start, false), 2);    // inside the tab: after it
  EXPECT_EQ(w.to_curcol(20, w.buf_start, w.attr_start, true), 2);     // a tab counts as passed
  EXPECT_EQ(w.to_curcol(36, w.buf_start, w.attr_start, false), 3);
  EXPECT_EQ(w.to_curcol(36, w.buf_start, w.attr_start, true), 2);     // on the b
  // A goal past the line's end lands on its newline, at offset 3.
  EXPECT_EQ(w.to_curcol(400, w.buf_start, w.attr_start, false), 3);   // beyond: the newline
}

TEST(MovementTest, LinesScreenAndHard) {
  View v("aaa bbb ccc\nnext");
  // The soft breaks replace the blanks at 3 and 7, leaving the screen lines "aaa", "bbb" and "ccc"
  // on one hard line.
  v.soft_break(3);
  v.soft_break(7);
  NuvWidget& w = v.w;
  unsigned char* s = w.buf_start;
  for (int at : {0, 5, 9, 11}) {
    // Given a pointer, beginning_of_line and end_of_line go by hard lines: from any place on the
    // first line they give its start and the real newline at 11.
    EXPECT_EQ(w.beginning_of_line(s + at), s) << at;
    EXPECT_EQ(w.end_of_line(s + at), s + 11) << at;
  }
  EXPECT_EQ(w.beginning_of_line(s + 14), s + 12);
  // The last hard line has no newline of its own, so its end is buf_end.
  EXPECT_EQ(w.end_of_line(s + 14), w.buf_end);

  v.go(9);
  w.h_scroll = 40;
  w.cur_col = 99;
  // Without an argument the command goes by screen lines. From 9 it lands after the soft break at
  // 7, at offset 8, and it resets the goal column and the horizontal scroll to 0. cur_line is 2
  // because two soft-break newlines lie before the cursor.
  w.beginning_of_line();
  EXPECT_EQ(v.at(), 8);                 // the screen line starts after the soft break
  EXPECT_EQ(w.cur_col, 0);
  EXPECT_EQ(w.h_scroll, 0);
  EXPECT_EQ(w.cur_line, 2);
  // The third screen line ends at the hard newline at 11; the command also marks col_stale.
  w.end_of_line();
  EXPECT_EQ(v.at(), 11);
  EXPECT_TRUE(w.col_stale);
  v.go(13);
  w.end_of_line();
  EXPECT_EQ(w.point, w.buf_end);

  // vertical moves go by screen lines
  v.go(1);
  w.cur_col = 8;
  // From offset 1 with an 8 px goal, two screen lines down is the line starting at 8, and 8 px
  // into it is offset 9.
  ASSERT_TRUE(w.next_line(2));
  EXPECT_EQ(v.at(), 9);
  EXPECT_EQ(w.cur_line, 2);

  w.end_of_buffer();
  EXPECT_EQ(w.point, w.buf_end);
  // Three newline bytes come before buf_end: two soft breaks and one hard newline.
  EXPECT_EQ(w.cur_line, 3);
}

TEST(MovementTest, LocationsAndTheMark) {
  View v("one two three");
  NuvWidget& w = v.w;
  v.go(4);
  // goto_location fails when the target is the current cursor or lies outside [buf_start,
  // buf_end]; buf_end itself is a valid target.
  EXPECT_FALSE(w.goto_location(w.point));
  EXPECT_FALSE(w.goto_location(w.buf_end + 1));
  EXPECT_FALSE(w.goto_location(w.buf_start - 1));
  EXPECT_TRUE(w.goto_location(w.buf_end));
  EXPECT_EQ(w.point, w.buf_end);

  w.mark() = nullptr;
  // Swapping fails when there is no mark or when the mark is at the cursor. Otherwise point and
  // mark trade places: point goes from buf_end to 2, and the mark to buf_end.
  EXPECT_FALSE(w.swap_point_mark());
  w.mark() = w.point;
  EXPECT_FALSE(w.swap_point_mark());
  w.mark() = w.buf_start + 2;
  EXPECT_TRUE(w.swap_point_mark());
  EXPECT_EQ(v.at(), 2);
  EXPECT_EQ(w.mark(), w.buf_end);
}

TEST(MovementTest, Pages) {
  std::string text;
  // Thirty lines, each ending in a newline, so the table holds 31 lines, the last one empty.
  for (int i = 0; i < 30; i++) text += "line " + std::to_string(i) + "\n";
  View v(text);
  NuvWidget& w = v.w;
  w.n_visible = 10;
  v.go(2);
  w.cur_col = 16;
  EXPECT_FALSE(w.prev_page(1));         // at the top
  // With ten rows visible a page moves nine lines: 0 to 9, then two pages to 27. The 16 px goal
  // keeps the cursor two bytes into each line it lands on.
  ASSERT_TRUE(w.next_page(1));
  EXPECT_EQ(w.top_line, 9);
  EXPECT_EQ(w.cur_line, 9);
  EXPECT_EQ(v.at(), (int)text.find("line 9") + 2);
  ASSERT_TRUE(w.next_page(2));
  EXPECT_EQ(w.top_line, 27);
  EXPECT_EQ(w.cur_line, 27);
  EXPECT_FALSE(w.next_page(1));         // 27 + 9 is past the last line
  ASSERT_TRUE(w.prev_page(1));
  // One page up from 27 is 18. Five pages up would go past 0, so the move stops at the top and
  // still succeeds.
  EXPECT_EQ(w.top_line, 18);
  EXPECT_EQ(w.cur_line, 18);
  ASSERT_TRUE(w.prev_page(5));          // no further than the top
  EXPECT_EQ(w.top_line, 0);
  EXPECT_EQ(w.cur_line, 0);
  EXPECT_EQ(v.at(), 2);
}

TEST(MovementTest, UnderlinedStretches) {
  //         0123456789012345678
  View v("a bad and wrng word");
  NuvWidget& w = v.w;
  // The bits above the low five of an attribute byte hold an underline class, and the low bits a
  // style. 1 << 5 | 3 is class 1 over style 3, and 2 << 5 is class 2.
  for (int i = 2; i < 5; i++) w.attr_start[i] = 1 << 5 | 3;     // class 1 over a style
  for (int i = 10; i < 14; i++) w.attr_start[i] = 2 << 5;       // class 2
  v.go(0);
  // The argument is a mask with bit 1 << class for each class sought. No byte here has class 3, so
  // the search fails.
  EXPECT_FALSE(w._next_underlined_word(1 << 3));
  ASSERT_TRUE(w._next_underlined_word(1 << 1 | 1 << 2));
  // The cursor lands at the end of each stretch found: 5 after "bad", then 14 after "wrng". When
  // none is left the search fails.
  EXPECT_EQ(v.at(), 5);
  ASSERT_TRUE(w._next_underlined_word(1 << 1 | 1 << 2));
  EXPECT_EQ(v.at(), 14);
  EXPECT_FALSE(w._next_underlined_word(1 << 1 | 1 << 2));
  v.go(3);                              // inside a stretch: the next one
  // Started inside the class 1 stretch with only class 2 sought, the search goes to the end of
  // "wrng".
  ASSERT_TRUE(w._next_underlined_word(1 << 2));
  EXPECT_EQ(v.at(), 14);

  v.go(19);
  // Backward searches also land at the ends of stretches, 14 and then 5. Past the first one the
  // search fails and leaves the cursor at 5.
  ASSERT_TRUE(w._prev_underlined_word(1 << 1 | 1 << 2));
  EXPECT_EQ(v.at(), 14);
  ASSERT_TRUE(w._prev_underlined_word(1 << 1 | 1 << 2));
  EXPECT_EQ(v.at(), 5);
  EXPECT_FALSE(w._prev_underlined_word(1 << 1 | 1 << 2));
  EXPECT_EQ(v.at(), 5);
}

TEST(BracketsTest, Matching) {
  // find_close starts at the first opening bracket at or after the cursor and lands just after its
  // matching closer: in "f(a(b)c)d" the closer at 7 gives 8. find_open lands on the opening
  // bracket itself, so from 8 it reaches 1. A failure leaves the cursor where it was. Plain
  // matching counts brackets inside strings and comments but not a bracket after a backslash.
  const Case cases[] = {
      {"nested", "f(a(b)c)d", 0, kFindClose, kParens, true, 8},
      {"from before the bracket", "xy (a) z", 0, kFindClose, kParens, true, 6},
      {"no opening bracket", "abc)", 0, kFindClose, kParens, false, 0},
      {"never closed", "(a(b)", 0, kFindClose, kParens, false, 0},
      {"plain: a bracket in a string counts", "f(\")\")", 0, kFindClose, kParens, true, 4},
      {"plain: a backslash hides a bracket", "(\\))", 0, kFindClose, kParens, true, 4},
      {"C: strings, characters, comments",
       "f(a, \")\", ')', /* ) */ b) // )\nx", 0, kFindCloseC, kParens, true, 25},
      {"C: a line comment ends at the newline", "f(a // )\n b)", 0, kFindCloseC, kParens, true, 12},
      {"C: an escaped quote stays in the string", "(\"\\\")\")", 0, kFindCloseC, kParens, true, 7},
      {"C: braces over lines", "{\n  if (x) { y; }\n}", 0, kFindCloseC, kBraces, true, 19},

      {"back: nested", "f(a(b)c)d", 8, kFindOpen, kParens, true, 1},
      {"back: nothing to close", "abc", 3, kFindOpen, kParens, false, 3},
      {"back: never opened", "a)", 2, kFindOpen, kParens, false, 2},
      {"back plain: the comment's bracket counts", "(a // (\nb)", 10, kFindOpen, kParens, true, 6},
      {"back C: the comment above is skipped", "(a // (\nb)", 10, kFindOpenC, kParens, true, 0},
      {"back C: a string", "(a, \")\", b)", 11, kFindOpenC, kParens, true, 0},
      {"back C: a block comment", "(a /* ) */ b)", 13, kFindOpenC, kParens, true, 0},
      {"back C: a character", "(c == ')')", 10, kFindOpenC, kParens, true, 0},
      {"back C: an escaped quote", "(a, \"x\\\")\", b)", 14, kFindOpenC, kParens, true, 0},
      {"back C: a doubled backslash ends the string", "(a, \"x\\\\\", b)", 13, kFindOpenC, kParens, true, 0},
      // Two slashes inside a string are no comment: the string's bracket stays hidden and the
      // scan goes on to the real opening bracket.
      {"back C: // inside a string", "(a, \"http://x(\"\nb)", 18, kFindOpenC, kParens, true, 0},
      {"back C: // in a string, then a comment", "(a, \"//\", x) // (\nb)", 20, kFindOpenC, kParens, false, 20},
      {"back C: a comment after a // string", "(\"//\" // )\n)", 12, kFindOpenC, kParens, true, 0},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(BracketsTest, FindOpenGivesTheDistance) {
  View v("if (a) { b(); }");
  NuvWidget& w = v.w;
  v.go(15);
  // find_open_ reports a distance back from the cursor at 15 without moving it. 15 − 8 = 7 is the
  // brace, and 15 − 12 = 3 is the parenthesis; for that call the scan starts at offset 6, just
  // past the ")" at 5. -1 means no opener was found.
  EXPECT_EQ(w.find_open_('{', '}', w.point, true), 8);
  EXPECT_EQ(w.find_open_('(', ')', w.buf_start + 6, true), 12);
  EXPECT_EQ(w.find_open_('[', ']', w.point, true), -1);
  EXPECT_EQ(v.at(), 15);
  w.col_stale = 0;
  // The moving form puts the cursor on the brace and marks col_stale.
  ASSERT_TRUE(w.find_open('{', '}', true));
  EXPECT_EQ(v.at(), 7);
  EXPECT_TRUE(w.col_stale);
}

TEST(BracketsTest, BlockLevel) {
  struct {
    const char* text;
    int level;
    // Each text is measured with the cursor at its end. The level counts the braces still open,
    // plus one when the last line holds an unbraced if, while or do.
    int outer;     // offset of the outermost open brace, -1 none
  } cases[] = {
      {"", 0, -1},
      {"{\n  if (x) {\n    ", 2, 0},
      {"a { b { c } d", 1, 2},
      {"{ } { x", 1, 4},
      {"{ \"{\" '{' /* { */ // {\n", 1, 0},
      {"\"\\\"{\" {", 1, 6},                // an escaped quote does not end the string
      {"/* {\n { */ x", 0, -1},             // block comments run over lines
      {"// {\n{", 1, 5},                     // a line comment ends at its newline
      {"if (x)\n", 1, -1},                   // the statement of an unbraced if
      {"  while (x)\n  ", 1, -1},
      {"iffy\n", 1, -1},                     // the keyword is a prefix
      {"do\n", 1, -1},
      {"if (x) {\n", 1, 7},                  // braced: no extra level
      {"x = 1;\n", 0, -1},
      {"{\nif (x)\n", 2, 0},
  };
  for (auto& c : cases) {
    View v(c.text);
    v.go((int)strlen(c.text));
    // outer starts non-null so that a call which leaves it untouched fails the check; with no open
    // brace it must come back null.
    unsigned char* outer = v.w.buf_end;   // must be overwritten
    EXPECT_EQ(v.w.block_level(&outer), c.level) << c.text;
    EXPECT_EQ(outer ? (int)(outer - v.w.buf_start) : -1, c.outer) << c.text;
    // The level must be the same when no pointer for the outer brace is given.
    EXPECT_EQ(v.w.block_level(), c.level) << c.text;
  }
}

// The line before the cursor line is its hard line: a soft break is a blank there.
TEST(BracketsTest, BlockLevelSeesHardLines) {
  View v("if (x) and more\ny");
  v.soft_break(6);
  // The soft break at 6 stands for the blank after "if (x)". The level is 1 because the line
  // before the cursor's line is read as the whole hard line, which begins with the if.
  v.go(16);
  EXPECT_EQ(v.w.block_level(), 1);
  // a line comment runs to its hard newline, over soft breaks
  View c("(a // comment ) more\nb)");
  // The soft break inside the comment does not end it. The ")" after it stays hidden, and the scan
  // back from 23 reaches the "(" at 0.
  c.soft_break(13);
  c.go(23);
  EXPECT_TRUE(c.w.find_open('(', ')', true));
  EXPECT_EQ(c.at(), 0);
  View d("f(a // x ) y\nb)");
  d.soft_break(8);
  d.go(0);
  // The ")" just after the soft break at 8 is still inside the comment, so the match is the final
  // ")", and the cursor lands after it at 15.
  EXPECT_TRUE(d.w.find_close('(', ')', true));
  EXPECT_EQ(d.at(), 15);
}
