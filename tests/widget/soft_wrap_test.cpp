#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/raw_text.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// No display is open here: every character measures 8 px, an emoji code 14 px.

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

NuvWidget* make_view(int width = 300, NuvWidget* twin = nullptr) {
  return new NuvWidget(0, 0, width, 400, false, twin);
}

void set_text(NuvWidget& w, const std::string& text) {
  w.clear_buffer();
  w.insert_string(U(text.data()), (int)text.size());
  mark_sequences_raw(w);
  w.make_lines(false);
}

void go(NuvWidget& w, int offset) {
  w.point = w.buf_start + offset;
  w.attr_point = w.attr_start + offset;
  w.set_cur_line();
}

std::string raw_text(NuvWidget& w) { return buffer_text(w.buffer); }

// The text as the file writer and the kill and copy code read it: a newline whose attribute
// is a soft break stands for a blank.
std::string file_text(NuvWidget& w, const unsigned char* from, const unsigned char* to) {
  std::string s;
  for (const unsigned char* p = from; p < to; p++)
    s += *p == '\n' && w.attr_start[p - w.buf_start] == NuvWidget::kSoftBreak ? ' ' : (char)*p;
  return s;
}
std::string file_text(NuvWidget& w) { return file_text(w, w.buf_start, w.buf_end); }

std::vector<int> soft_breaks(NuvWidget& w) {
  std::vector<int> out;
  for (unsigned char* p = w.buf_start; p < w.buf_end; p++)
    if (w.is_soft_break(p)) out.push_back((int)(p - w.buf_start));
  return out;
}

int newlines_before(NuvWidget& w, const unsigned char* p) {
  int n = 0;
  for (const unsigned char* q = w.buf_start; q < p; q++) n += *q == '\n';
  return n;
}

// Both views' cursor lines are right, and the shared table once rebuilt.
void expect_lines_right(NuvWidget& w, const char* where) {
  for (NuvWidget* v : {&w, w.twin}) {
    if (!v) continue;
    EXPECT_EQ(v->cur_line, newlines_before(w, v->point)) << where << (v == &w ? "" : " (twin)");
    EXPECT_EQ(v->attr_point - v->attr_start, v->point - v->buf_start) << where;
  }
  w.make_lines(false);
  int n = 1;
  for (unsigned char* p = w.buf_start; p < w.buf_end; p++)
    if (*p == '\n') {
      ASSERT_EQ(w.line_start[n], p + 1) << where;
      n++;
    }
  EXPECT_EQ(w.n_lines, n) << where;
}

// Every screen line of [from, to) narrower than `width` (their words all are).
void expect_fits(NuvWidget& w, const unsigned char* from, const unsigned char* to, int width) {
  for (const unsigned char* p = from; p < to;) {
    const unsigned char* e = (const unsigned char*)memchr(p, '\n', (size_t)(w.buf_end - p));
    if (!e) e = w.buf_end;
    EXPECT_LT(w.get_column(p, e), width) << std::string((const char*)p, e - p);
    p = e + 1;
  }
}

std::string paragraph(int words, int seed) {
  static const char* const pool[] = {"alpha", "be", "gamma", "delta", "\x80", "epsilon", "z\xE9ta",
                                     "\xE4\xB8\xAD\xE6\x96\x87", "eta", "iota-mu", "kappa,"};
  std::string s;
  for (int i = 0; i < words; i++) {
    if (i) s += (i * 7 + seed) % 13 == 0 ? "  " : " ";
    s += pool[(i * 5 + seed) % 11];
  }
  return s;
}

}  // namespace

TEST(SoftWrapTest, WrapWidth) {
  NuvWidget* w = make_view(300);
  EXPECT_EQ(w->wrap_width(), 288);
  w->with_line_number = true;
  EXPECT_EQ(w->wrap_width(), 300 - 18 - w->number_width() - 4);
  w->with_line_number = false;
  draw_options.lift_always_visible = true;
  EXPECT_EQ(w->wrap_width(), 300 - 8 - draw_options.lift_width);
  draw_options.lift_always_visible = false;
  delete w;
  NuvWidget* narrow = make_view(50);
  EXPECT_EQ(narrow->wrap_width(), 60);
  delete narrow;
}

TEST(SoftWrapTest, FoldLineBreaksAtBlanks) {
  std::string word400(400, 'x');
  struct Case {
    const char* what;
    std::string text;
    int width;
    std::vector<int> breaks;
  } cases[] = {
      {"fits", "aaa bbb", 60, {}},
      {"empty line", "", 60, {}},
      // the second screen line starts with an emoji (14 px): x restarts at its width, so the
      // c does not fit after the b's
      {"x restarts at the first character", "aaaa \x80" "bbbb c dddd", 60, {4, 10}},
      {"two blanks: the first breaks", "aaaaaaa  bbbbbbbb", 60, {7}},
      {"a blank at the end: no empty screen line", "aaaaaaa ", 60, {}},
      {"a 400-character word is never broken", word400, 288, {}},
      {"nor after its indentation", "    " + word400, 288, {}},
      {"the word gets a screen line of its own", "intro " + word400 + " tail", 288, {5, 406}},
      {"a tab measures from the screen line start", "aaaaaa bb\tc", 60, {6}},
      {"narrow raw UTF-8: one column each", "\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB \xCE\xBB", 60, {}},
      {"narrow raw UTF-8 wider than the width",
       "\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB \xCE\xBB\xCE\xBB\xCE\xBB", 60, {12}},
      // East Asian wide characters take two columns
      {"wide characters: two columns each", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD \xE4\xB8\xAD", 60, {9}},
      {"a word of wide characters is never broken",
       "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 60, {}},
  };
  for (auto& c : cases) {
    NuvWidget* w = make_view();
    set_text(*w, c.text + "\nnext line");
    go(*w, 0);
    EXPECT_EQ(w->fold_line(c.width), (int)c.breaks.size() + 1) << c.what;
    EXPECT_EQ(soft_breaks(*w), c.breaks) << c.what;
    EXPECT_EQ(w->point - w->buf_start, (long)c.text.size()) << c.what << ": at the hard newline";
    EXPECT_EQ(file_text(*w), c.text + "\nnext line") << c.what;
    expect_lines_right(*w, c.what);
    delete w;
  }
}

TEST(SoftWrapTest, NoBreakInFrontOfALineComment) {
  const std::string text = "aa bb // cccccccc";
  NuvWidget* w = make_view();
  set_text(*w, text);
  go(*w, 0);
  w->fold_line(60);
  EXPECT_EQ(soft_breaks(*w), (std::vector<int>{5, 8}));    // "aa bb" "//" "cccccccc"

  NuvWidget::mode_line_comment = [](NuvMode*, const unsigned char* p) { return p[0] == '/' && p[1] == '/' ? 2 : 0; };
  set_text(*w, text);
  go(*w, 0);
  w->fold_line(60);
  EXPECT_EQ(soft_breaks(*w), (std::vector<int>{2, 8}));    // "aa" "bb //" "cccccccc"
  NuvWidget::mode_line_comment = nullptr;
  delete w;
}

// A refold rewrites only the bytes whose state changes: folding again at the same width keeps
// the line table; a wider pane takes the breaks back; the old blanks get their style back.
TEST(SoftWrapTest, RefoldingMovesBreaks) {
  NuvWidget* w = make_view();
  std::string text = paragraph(40, 1);
  set_text(*w, text);
  for (unsigned char* a = w->attr_start; a < w->attr_end; a++) *a = 5;
  go(*w, 17);
  int lines = w->fold_line(60);
  ASSERT_GT(lines, 5);
  std::vector<int> at60 = soft_breaks(*w);
  expect_fits(*w, w->buf_start, w->buf_end, 60);
  expect_lines_right(*w, "first fold");

  go(*w, 3);
  ASSERT_TRUE(w->table_current());
  EXPECT_EQ(w->fold_line(60), lines);
  EXPECT_TRUE(w->table_current()) << "nothing changed";
  EXPECT_EQ(soft_breaks(*w), at60);

  go(*w, 3);
  int wide = w->fold_line(200);
  EXPECT_LT(wide, lines);
  expect_fits(*w, w->buf_start, w->buf_end, 200);
  for (int b : at60) {
    if (w->buf_start[b] == ' ') {
      EXPECT_EQ(w->attr_start[b], 5) << b;
    }
  }
  expect_lines_right(*w, "wider");

  go(*w, 0);
  EXPECT_EQ(w->fold_line(60), lines);
  EXPECT_EQ(soft_breaks(*w), at60);
  EXPECT_EQ(file_text(*w), text);
  delete w;
}

// The pass over the page folds the hard lines from the one holding the top line until the pane
// is full, and leaves the cursor where it was.
TEST(SoftWrapTest, FoldPageFoldsWhatIsShown) {
  NuvWidget* w = make_view(300);
  w->n_visible = 5;
  std::string text;
  std::vector<int> starts;
  for (int i = 0; i < 20; i++) {
    starts.push_back((int)text.size());
    text += paragraph(14, i) + "\n";
  }
  set_text(*w, text);
  int cursor = starts[12] + 9;
  go(*w, cursor);
  w->h_scroll = 50;
  int x = w->fold_page();
  EXPECT_EQ(w->point - w->buf_start, cursor);
  EXPECT_EQ(x, w->get_column(w->buf_start + starts[12], w->point));
  EXPECT_EQ(w->h_scroll, 0);
  expect_lines_right(*w, "top");
  auto breaks_in = [&](int line) {
    int n = 0;
    int end = line + 1 < 20 ? starts[line + 1] : (int)text.size();
    for (int b : soft_breaks(*w)) n += b >= starts[line] && b < end;
    return n;
  };
  ASSERT_GT(breaks_in(0), 0);
  int shown = breaks_in(0) + 1;
  int line = 1;
  for (; shown < 5; line++) {
    EXPECT_GT(breaks_in(line), 0) << line;
    shown += breaks_in(line) + 1;
  }
  for (int i = line; i < 20; i++) EXPECT_EQ(breaks_in(i), 0) << "hard line " << i << " is not shown";

  // scrolled to hard line 9, then into its middle in a narrower pane: that line is folded
  // again from its start
  w->make_lines(false);
  int nine = newlines_before(*w, w->buf_start + starts[9]);
  w->top_line = nine;
  w->fold_page();
  EXPECT_EQ(breaks_in(8), 0);
  EXPECT_GT(breaks_in(9), 0);
  w->with_line_number = true;
  ASSERT_LT(w->wrap_width(), 288);
  w->make_lines(false);
  w->top_line = nine + 1;
  w->fold_page();
  EXPECT_EQ(breaks_in(8), 0);
  expect_fits(*w, w->buf_start + starts[9], w->buf_start + starts[11], w->wrap_width());
  EXPECT_EQ(w->point - w->buf_start, cursor);
  expect_lines_right(*w, "scrolled");
  EXPECT_EQ(file_text(*w), text);
  delete w;
}

// Wrapped, scrolled and edited in the middle (across a soft break too), a buffer holds for the
// file exactly what the same edits give without wrapping.
TEST(SoftWrapTest, EditingAWrappedParagraphSavesTheSameText) {
  NuvWidget* wrapped = make_view(300);
  NuvWidget* plain = make_view(300);
  wrapped->n_visible = 6;
  wrapped->soft_wrap = true;
  std::string text;
  for (int i = 0; i < 12; i++) text += paragraph(30 + i, i) + (i % 4 == 3 ? "\n\n" : "\n");
  set_text(*wrapped, text);
  set_text(*plain, text);

  for (int top : {0, 7, 15, 3}) {
    wrapped->make_lines(false);
    wrapped->top_line = top;
    wrapped->fold_page();
    ASSERT_EQ(file_text(*wrapped), text);
  }
  go(*wrapped, 0);
  wrapped->top_line = 0;
  wrapped->fold_page();
  ASSERT_GT(soft_breaks(*wrapped).size(), 6u);

  struct Edit { int at; int del; const char* ins; } edits[] = {
      {soft_breaks(*wrapped)[2] - 3, 8, ""},          // a deletion over a soft break
      {soft_breaks(*wrapped)[4] + 1, 0, "inserted words that make the line longer "},
      {soft_breaks(*wrapped)[1], 1, "\n"},            // the soft break itself becomes a newline
      {40, 0, "a new\nhard line "},
      {soft_breaks(*wrapped)[5], 1, ""},              // joins two words
  };
  int step = 0;
  for (const Edit& e : edits) {
    std::string where = "edit " + std::to_string(step++);
    for (NuvWidget* v : {wrapped, plain}) {
      go(*v, e.at);
      if (e.del) {
        ASSERT_TRUE(v->delete_char(e.del));
      }
      ASSERT_TRUE(v->insert_string(U(e.ins), (int)strlen(e.ins)));
    }
    wrapped->fold_page();
    EXPECT_EQ(wrapped->point - wrapped->buf_start, plain->point - plain->buf_start) << where;
    EXPECT_EQ(file_text(*wrapped), raw_text(*plain)) << where;
    expect_lines_right(*wrapped, where.c_str());
  }
  expect_fits(*wrapped, wrapped->buf_start, wrapped->line_start[wrapped->n_visible], wrapped->wrap_width());

  EXPECT_GT(wrapped->unfold_buffer(), 0);
  EXPECT_TRUE(soft_breaks(*wrapped).empty());
  EXPECT_EQ(raw_text(*wrapped), raw_text(*plain));
  expect_lines_right(*wrapped, "unfolded");
  delete wrapped;
  delete plain;
}

// What a copy or a kill of a wrapped hard line reads: its bytes and attributes, in which every
// newline is a soft break and so a blank.
TEST(SoftWrapTest, CopyingAWrappedLineGivesBlanks) {
  NuvWidget* w = make_view(300);
  std::string line = paragraph(60, 3);
  set_text(*w, "first\n" + line + "\nlast");
  go(*w, 6 + 100);
  w->fold_line(w->wrap_width());
  ASSERT_GT(soft_breaks(*w).size(), 2u);
  unsigned char* from = w->beginning_of_line(w->buf_start + 6 + 100);
  unsigned char* to = w->end_of_line(from);
  EXPECT_EQ(from - w->buf_start, 6);
  EXPECT_EQ(to - w->buf_start, 6 + (long)line.size());
  int newlines = 0;
  for (unsigned char* p = from; p < to; p++)
    if (*p == '\n') {
      newlines++;
      EXPECT_EQ(w->attr_start[p - w->buf_start], NuvWidget::kSoftBreak);
    }
  EXPECT_EQ(newlines, (int)soft_breaks(*w).size());
  EXPECT_EQ(file_text(*w, from, to), line);
  delete w;
}

// Folding and unfolding change the line count of the table the twin shares: both views go
// stale, and the twin's cursor and top lines follow the breaks made before them.
TEST(SoftWrapTest, BothViewsFollowFolding) {
  NuvWidget* a = make_view(300);
  std::string text;
  for (int i = 0; i < 10; i++) text += paragraph(25, i) + "\n";
  set_text(*a, text);
  NuvWidget* b = make_view(300, a);
  a->soft_wrap = b->soft_wrap = true;
  a->n_visible = 8;
  int b_at = (int)text.size() - 20;
  go(*b, b_at);
  int b_top_at = (int)(a->line_start[6] - a->buf_start);
  b->top_line = 6;
  go(*a, 0);

  a->fold_page();
  EXPECT_TRUE(a->lines_stale);
  EXPECT_TRUE(b->lines_stale);
  expect_lines_right(*a, "fold");
  EXPECT_EQ(b->point - b->buf_start, b_at);
  EXPECT_EQ(a->line_start[b->top_line] - a->buf_start, b_top_at) << "the twin shows the same text";

  // the twin folds its own page
  b->fold_page();
  expect_lines_right(*b, "twin fold");
  EXPECT_EQ(a->line_start[b->top_line] - a->buf_start, b_top_at);

  int breaks = (int)soft_breaks(*a).size();
  ASSERT_GT(breaks, 0);
  a->make_lines(false);
  EXPECT_EQ(b->unfold_buffer(), breaks);
  EXPECT_TRUE(a->lines_stale);
  EXPECT_TRUE(b->lines_stale);
  EXPECT_TRUE(b->col_stale);
  EXPECT_TRUE(a->col_stale);
  expect_lines_right(*a, "unfold");
  EXPECT_EQ(a->line_start[b->top_line] - a->buf_start, b_top_at);
  EXPECT_EQ(raw_text(*a), text);
  for (unsigned char* p = a->buf_start; p < a->buf_end; p++) {
    if (*p == ' ') {
      ASSERT_EQ(a->attr_start[p - a->buf_start], 0);
    }
  }
  EXPECT_EQ(b->unfold_buffer(), 0);
  delete b;
  delete a;
}

TEST(SoftWrapTest, ToggleWrap) {
  NuvWidget* a = make_view(300);
  set_text(*a, paragraph(50, 2));
  NuvWidget* b = make_view(300, a);
  ASSERT_TRUE(a->toggle_wrap());
  EXPECT_TRUE(a->soft_wrap);
  EXPECT_TRUE(b->soft_wrap);
  a->fold_page();
  ASSERT_FALSE(soft_breaks(*a).empty());
  a->h_scroll = b->h_scroll = 30;
  a->toggle_wrap();
  EXPECT_FALSE(a->soft_wrap);
  EXPECT_FALSE(b->soft_wrap);
  EXPECT_TRUE(soft_breaks(*a).empty());
  EXPECT_EQ(a->h_scroll, 0);
  EXPECT_EQ(b->h_scroll, 0);
  expect_lines_right(*a, "toggled off");
  delete b;
  delete a;
}

// A hard line folded before and unchanged since is passed over: edits, a narrower pane and a
// scroll give the very breaks, cursor and lines that folding every line again gives.
TEST(SoftWrapTest, FoldingPassesOverLinesFoldedBefore) {
  NuvWidget* kept = make_view(300);
  NuvWidget* fresh = make_view(300);
  std::string text;
  for (int i = 0; i < 16; i++) text += paragraph(20 + i, i) + (i % 5 == 4 ? "\n\n" : "\n");
  struct Step {
    const char* what;
    int at, del;
    const char* ins;
    int width;
    int top;
  } steps[] = {
      {"folded first", 0, 0, "", 300, 0},
      {"a word typed", 30, 0, "inserted ", 300, 0},
      {"a break removed", -2, 1, "", 300, 0},
      {"a newline typed", 70, 0, "\n", 300, 0},
      {"a narrower pane", 10, 0, "", 220, 0},
      {"scrolled down", 10, 0, "x", 220, 12},
      {"wider again", 10, 1, "", 300, 12},
  };
  for (NuvWidget* v : {kept, fresh}) {
    v->n_visible = 10;
    v->soft_wrap = true;
    set_text(*v, text);
  }
  for (const Step& s : steps) {
    int at = s.at >= 0 ? s.at : soft_breaks(*kept)[(size_t)-s.at];
    for (NuvWidget* v : {kept, fresh}) {
      v->resize(0, 0, s.width, 400);
      go(*v, at);
      if (s.del) ASSERT_TRUE(v->delete_char(s.del)) << s.what;
      ASSERT_TRUE(v->insert_string(U(s.ins), (int)strlen(s.ins))) << s.what;
      v->make_lines(false);
      v->top_line = s.top;
      v->n_visible = 10;
      if (v == fresh) v->forget_folded_lines();
      v->fold_page();
    }
    EXPECT_EQ(raw_text(*kept), raw_text(*fresh)) << s.what;
    EXPECT_EQ(soft_breaks(*kept), soft_breaks(*fresh)) << s.what;
    EXPECT_EQ(kept->point - kept->buf_start, fresh->point - fresh->buf_start) << s.what;
    EXPECT_EQ(kept->cur_line, fresh->cur_line) << s.what;
    expect_lines_right(*kept, s.what);
  }
  EXPECT_FALSE(kept->folded_line_count() == 0);
  delete kept;
  delete fresh;
}

// Folding changes newlines in place: the table is made again only where they changed, the
// entries after shifted, for changes far apart, breaks added and breaks taken away, and not when
// something else made the whole table stale meanwhile.
TEST(SoftWrapTest, FoldedLinesRemakeOnlyTheirPartOfTheTable) {
  NuvWidget* w = make_view();
  std::string text;
  std::vector<int> starts;
  for (int i = 0; i < 12; i++) {
    starts.push_back((int)text.size());
    text += paragraph(14, i) + "\n";
  }
  set_text(*w, text);
  struct Step { const char* what; int line; int width; };
  const Step steps[] = {{"line 2", 2, 60}, {"line 9", 9, 60}, {"line 2 wider", 2, 200},
                        {"line 0 narrower", 0, 40}, {"line 11", 11, 80}};
  for (const Step& s : steps) {
    go(*w, starts[s.line]);
    w->fold_line(s.width);
    EXPECT_FALSE(w->table_current()) << s.what;
  }
  expect_lines_right(*w, "after five folds");
  go(*w, starts[5]);
  w->fold_line(60);
  w->mark_lines_stale();   // as an edit that moves bytes does
  go(*w, starts[9]);
  w->fold_line(300);
  expect_lines_right(*w, "after a stale table");
  EXPECT_EQ(file_text(*w), text);
  delete w;
}
