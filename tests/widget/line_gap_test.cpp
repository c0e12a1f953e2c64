#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "core/text/buffer_arrays.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// The gap after the line typed in: the text, the line table, the tracked positions and the
// undo log come out as they do without it, and whatever is not typing sees no gap.

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

// The text as the user sees it, the gap left out.
std::string shown_text(NuvWidget& w) { return buffer_text(w.buffer); }

// Every line-table entry is where the text says, in the text's own offsets.
void expect_lines(NuvWidget& w, const std::string& text, const char* where) {
  ASSERT_TRUE(w.table_current()) << where;
  int n = 1;
  ASSERT_EQ(w.offset_of(w.line_start[0]), 0) << where;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\n') continue;
    ASSERT_EQ(w.offset_of(w.line_start[n]), (int64_t)i + 1) << where << " line " << n;
    ASSERT_EQ(w.line_start[n][-1], '\n') << where << " line " << n;
    n++;
  }
  ASSERT_EQ(w.n_lines, n) << where;
  ASSERT_EQ(w.length(), (int64_t)text.size()) << where;
}

// Edits made as typing keys make them: they may open the gap.
struct GapFrom {
  int64_t saved = GapProbe::gap_from();
  explicit GapFrom(int64_t v) {
    GapProbe::gap_from() = v;
    TextBuffer::typing = true;
  }
  ~GapFrom() {
    GapProbe::gap_from() = saved;
    TextBuffer::typing = false;
  }
};

std::string lines_of_text(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "line " + std::to_string(i) + " of the text\n";
  return s;
}

void put_cursor(NuvWidget& w, int64_t off) {
  w.move_point_to(w.at_offset(off));
  ASSERT_EQ(w.offset_of(w.point), off);
}

}  // namespace

// Random typing, deleting and moving in a text whose every edit may go through the gap, side
// by side with a plain string and with a buffer that has no gap: the same text, the same line
// table, the same marks, and undoing everything gives the start back. The last seeds type
// mostly new lines, so that the line table's gap fills up and is widened again and again.
TEST(LineGap, TypingThroughTheGapKeepsTextLinesAndMarks) {
  for (unsigned seed = 1; seed <= 16; seed++) {
    bool many_lines = seed > 12;
    std::mt19937 rng(seed);
    GapFrom all(0);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    std::string model = lines_of_text(40);
    ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
    ASSERT_TRUE(w.make_lines(false));
    w.beginning_of_buffer();
    int64_t mark = 100;   // a tracked position, in the model's offsets
    w.pos_slot[0] = w.at_offset(mark);
    bool went_through_gap = false, table_gap_used = false;
    for (int step = 0; step < (many_lines ? 1500 : 400); step++) {
      int64_t cur = w.offset_of(w.point);
      int op = (int)(rng() % 10);
      if (op < 5) {
        const char* words[] = {"x", "ab", "été", " ", "\t", "\n", "q\nr"};
        const char* lines[] = {"\n", "\n\n\n", "x\n", "\n\ny"};
        const char* t = many_lines ? lines[rng() % 4] : words[rng() % 7];
        ASSERT_TRUE(w.insert_string(U(t), (int)strlen(t)));
        model.insert((size_t)cur, t);
        if (mark > cur) mark += (int64_t)strlen(t);
        else if (mark == cur) mark += (int64_t)strlen(t);
      } else if (op < 8) {
        int64_t k = 1 + rng() % 3;
        if (cur + k > (int64_t)model.size()) continue;
        ASSERT_TRUE(w.delete_char(op == 7 ? -(int)k : (int)k));
        model.erase((size_t)cur, (size_t)k);
        if (mark > cur + k) mark -= k;
        else if (mark > cur) mark = cur;
      } else {
        put_cursor(w, (int64_t)(rng() % (model.size() + 1)));
      }
      went_through_gap |= GapProbe::gap(w.buffer) != nullptr;
      table_gap_used |= GapProbe::gap(w.buffer) && GapProbe::hole_n(w.line_start) > 0 && w.n_lines > 41;
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      ASSERT_EQ(shown_text(w), model) << where;
      expect_lines(w, model, where.c_str());
      ASSERT_EQ(w.offset_of(w.pos_slot[0]), mark) << where;
      ASSERT_EQ(w.cur_line, (int)std::count(model.begin(), model.begin() + w.offset_of(w.point), '\n'))
          << where;
      // the byte before any line start is a newline, the gap's last one included
      ASSERT_EQ(w.line_start[w.cur_line + 1][-1], '\n') << where;
    }
    EXPECT_TRUE(went_through_gap);
    EXPECT_TRUE(table_gap_used);
    TextBuffer::make_all_whole();
    EXPECT_EQ(GapProbe::hole_n(w.line_start), 0);
    EXPECT_EQ(GapProbe::gap(w.buffer), nullptr);
    EXPECT_EQ(std::string((char*)w.buf_start, (size_t)w.length()), model);
    expect_lines(w, model, "closed");
    // The log replays to the start: every record holds the offsets a gapless buffer has.
    bool file_event = false;
    while (w.undo_block(file_event)) {
    }
    EXPECT_EQ(std::string((char*)w.buf_start, (size_t)w.length()), "");
  }
}

// A key typed and taken back in the middle of a large text moves only its line: the bytes and
// the line table after the gap keep their addresses from one key to the next.
TEST(LineGap, AKeyMovesOnlyItsLine) {
  GapFrom all(0);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  std::string text = lines_of_text(2000);
  ASSERT_TRUE(w.insert_string(U(text.data()), (int)text.size()));
  ASSERT_TRUE(w.make_lines(false));
  put_cursor(w, (int64_t)text.size() / 2);
  ASSERT_TRUE(w.insert_string(U("x"), 1));
  ASSERT_NE(GapProbe::gap(w.buffer), nullptr);
  unsigned char* next_line = w.line_start[w.cur_line + 1];
  unsigned char* last_line = w.line_start[w.n_lines - 1];
  for (int i = 0; i < 50; i++) {
    ASSERT_TRUE(w.insert_string(U("y"), 1));
    w.move_point_to(w.point - 1);
    ASSERT_TRUE(w.delete_char(1));
  }
  EXPECT_EQ(w.line_start[w.cur_line + 1], next_line);
  EXPECT_EQ(w.line_start[w.n_lines - 1], last_line);
  // A new line typed takes a line-table entry; the text after the gap stays where it is, and
  // BackSpace at the new line's start joins the two again.
  // Nor do the line-table entries after it: each keeps its slot.
  int lines = w.n_lines;
  unsigned char** last_slot = &w.line_start[w.n_lines - 1];
  ASSERT_TRUE(w.insert_string(U("\n"), 1));
  EXPECT_NE(GapProbe::gap(w.buffer), nullptr);
  EXPECT_EQ(w.n_lines, lines + 1);
  EXPECT_EQ(w.line_start[w.n_lines - 1], last_line);
  EXPECT_EQ(&w.line_start[w.n_lines - 1], last_slot);
  std::string want = text;
  want.insert(text.size() / 2, "x\n");
  EXPECT_EQ(shown_text(w), want);
  w.move_point_to(w.point - 1);
  ASSERT_TRUE(w.delete_char(1));
  EXPECT_NE(GapProbe::gap(w.buffer), nullptr);
  EXPECT_EQ(w.n_lines, lines);
  EXPECT_EQ(w.line_start[w.n_lines - 1], last_line);
  EXPECT_EQ(&w.line_start[w.n_lines - 1], last_slot);
  want.erase(text.size() / 2 + 1, 1);
  EXPECT_EQ(shown_text(w), want);
  expect_lines(w, want, "joined");
}

// A second view of the buffer (a twin pane) made while keys have the text apart finds it whole:
// its own positions, line table and reads need no knowledge of the typing.
TEST(LineGap, ASecondViewFindsTheTextWhole) {
  GapFrom all(0);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  std::string text = lines_of_text(200);
  ASSERT_TRUE(w.insert_string(U(text.data()), (int)text.size()));
  ASSERT_TRUE(w.make_lines(false));
  put_cursor(w, 40);
  ASSERT_TRUE(w.insert_string(U("x"), 1));
  ASSERT_NE(GapProbe::gap(w.buffer), nullptr);
  std::string want = text;
  want.insert(40, "x");
  NuvWidget twin(0, 0, 600, 400, false, &w);
  ASSERT_EQ(GapProbe::gap(w.buffer), nullptr);
  EXPECT_EQ(std::string((const char*)twin.buf_start, (size_t)twin.length()), want);
  EXPECT_EQ(w.offset_of(w.point), 41);
  expect_lines(twin, want, "twin");
  // Typing goes on with both views told of each edit.
  ASSERT_TRUE(w.insert_string(U("y"), 1));
  want.insert(41, "y");
  EXPECT_EQ(buffer_text(twin.buffer), want);
}

// With lines folded at the window's edge (soft wrap, as Text mode has it), typing through the
// gap and folding the page after each key, as drawing does: the text with its soft breaks read
// as blanks is the model's, every line-table entry follows a newline (soft or hard), and a line
// folded again while the gap is open leaves the gap where it was.
TEST(LineGap, TypingInFoldedLinesKeepsTheGapAndTheTable) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::mt19937 rng(seed);
    GapFrom all(0);
    NuvWidget w(0, 0, 300, 400, false, nullptr);
    w.soft_wrap = true;
    w.n_visible = 20;
    std::string model;
    for (int i = 0; i < 60; i++)
      model += i % 5 == 2 ? "a long line of words that the window folds in two or three places " +
                                std::to_string(i) + "\n"
                          : "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
    w.beginning_of_buffer();
    ASSERT_TRUE(w.make_lines(false));
    w.fold_page();
    int steps_in_gap = 0, refolded_in_gap = 0;
    for (int step = 0; step < 500; step++) {
      int64_t cur = w.offset_of(w.point);
      int op = (int)(rng() % 10);
      if (op < 6) {
        const char* words[] = {"x", "word ", "été ", " ", "\n", "longer words typed in "};
        const char* t = words[rng() % 6];
        ASSERT_TRUE(w.insert_string(U(t), (int)strlen(t)));
        model.insert((size_t)cur, t);
      } else if (op < 8) {
        int64_t k = 1 + rng() % 3;
        if (cur + k > (int64_t)model.size()) continue;
        ASSERT_TRUE(w.delete_char(op == 7 ? -(int)k : (int)k));
        model.erase((size_t)cur, (size_t)k);
      } else {
        put_cursor(w, (int64_t)(rng() % (model.size() + 1)));
      }
      TextBuffer* b = w.buffer;
      unsigned char* gap = GapProbe::gap(b);
      int lines_before = w.n_lines;
      w.top_line = std::max(0, w.cur_line - 5);
      w.fold_page();
      ASSERT_TRUE(w.make_lines(false));
      if (gap) {
        steps_in_gap++;
        if (GapProbe::gap(b) == gap && w.n_lines != lines_before) refolded_in_gap++;
      }
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      std::string text = shown_text(w);
      int64_t newlines = 0;
      for (int64_t i = 0; i < (int64_t)text.size(); i++) {
        if (text[(size_t)i] != '\n') continue;
        newlines++;
        unsigned char* p = w.at_offset(i);
        ASSERT_EQ(w.offset_of(w.line_start[newlines]), i + 1) << where << " line " << newlines;
        if (w.attr_start[p - w.buf_start] == NuvWidget::kSoftBreak) text[(size_t)i] = ' ';
      }
      ASSERT_EQ(text, model) << where;
      ASSERT_EQ(w.n_lines, newlines + 1) << where;
      ASSERT_EQ(w.offset_of(w.line_start[0]), 0) << where;
      std::string raw = shown_text(w);
      int64_t at = w.offset_of(w.point);
      ASSERT_EQ(w.cur_line, (int)std::count(raw.begin(), raw.begin() + at, '\n')) << where;
    }
    EXPECT_GT(steps_in_gap, 100) << "seed " << seed;
    EXPECT_GT(refolded_in_gap, 0) << "seed " << seed;
    TextBuffer::make_all_whole();
    bool file_event = false;
    while (w.undo_block(file_event)) {
    }
    EXPECT_EQ(w.length(), 0);
  }
}

// A key on any screen line of a folded paragraph, a letter, a new line or a deletion, goes
// through the gap after the paragraph: the lines after it keep their bytes and their entries
// where they were, and the text and table read as the model's.
TEST(LineGap, AKeyInAFoldedParagraphMovesOnlyTheParagraph) {
  GapFrom all(0);
  std::string paragraph;
  for (int i = 0; i < 12; i++) paragraph += "words of a paragraph that folds ";
  paragraph += "end\n";
  const std::string tail = lines_of_text(500);
  struct Case {
    const char* what;
    int row;            // screen line of the paragraph; -1 its last
    int into;           // bytes into it
    const char* typed;  // null: the character at the cursor deleted
  } cases[] = {
      {"a letter on the first screen line", 0, 5, "x"},
      {"a letter on a middle screen line", 4, 5, "x"},
      {"a blank on a middle screen line", 4, 5, " "},
      {"a new line on a middle screen line", 4, 5, "\n"},
      {"a letter on the last screen line", -1, 2, "x"},
      {"a deletion on a middle screen line", 4, 5, nullptr},
      {"the break before a screen line deleted", 3, -1, nullptr},
  };
  for (const Case& c : cases) {
    NuvWidget w(0, 0, 300, 400, false, nullptr);
    w.soft_wrap = true;
    w.n_visible = 20;
    std::string model = "first line\n" + paragraph + tail;
    ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
    w.beginning_of_buffer();
    ASSERT_TRUE(w.make_lines(false));
    w.fold_page();
    ASSERT_TRUE(w.make_lines(false));
    const int rows = w.n_lines - 1 - (int)std::count(tail.begin(), tail.end(), '\n') - 1;
    ASSERT_GT(rows, 5) << "the paragraph is folded";
    const int row = 1 + (c.row < 0 ? rows - 1 : c.row);
    put_cursor(w, w.offset_of(w.line_start[row]) + c.into);
    int64_t at = w.offset_of(w.point);
    if (c.typed) {
      ASSERT_TRUE(w.insert_string(U(c.typed), (int)strlen(c.typed))) << c.what;
      model.insert((size_t)at, c.typed);
    } else {
      ASSERT_TRUE(w.delete_char(1)) << c.what;
      model.erase((size_t)at, 1);
    }
    ASSERT_NE(GapProbe::gap(w.buffer), nullptr) << c.what;
    unsigned char* last_line = w.line_start[w.n_lines - 1];
    unsigned char** last_slot = &w.line_start[w.n_lines - 1];
    w.fold_page();
    ASSERT_TRUE(w.make_lines(false));
    EXPECT_NE(GapProbe::gap(w.buffer), nullptr) << c.what;
    EXPECT_EQ(w.line_start[w.n_lines - 1], last_line) << c.what;
    EXPECT_EQ(&w.line_start[w.n_lines - 1], last_slot) << c.what;
    // soft breaks read as blanks, every entry after a newline
    std::string text = shown_text(w);
    int newlines = 0;
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] != '\n') continue;
      newlines++;
      ASSERT_EQ(w.offset_of(w.line_start[newlines]), (int64_t)i + 1) << c.what << " line " << newlines;
      if (w.attr_start[w.at_offset((int64_t)i) - w.buf_start] == NuvWidget::kSoftBreak) text[i] = ' ';
    }
    EXPECT_EQ(w.n_lines, newlines + 1) << c.what;
    EXPECT_TRUE(text == model) << c.what;
    TextBuffer::make_all_whole();
  }
}

// Small buffers, a second view and a one-line field keep the text in one piece.
TEST(LineGap, OnlyALargeBufferOfOneViewGetsAGap) {
  std::string text = lines_of_text(100);
  {
    GapFrom big((int64_t)text.size() + 1);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.insert_string(U(text.data()), (int)text.size()));
    ASSERT_TRUE(w.make_lines(false));
    put_cursor(w, 10);
    ASSERT_TRUE(w.insert_string(U("x"), 1));
    EXPECT_EQ(GapProbe::gap(w.buffer), nullptr);
  }
  {
    GapFrom all(0);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_TRUE(w.insert_string(U(text.data()), (int)text.size()));
    ASSERT_TRUE(w.make_lines(false));
    put_cursor(w, 10);
    ASSERT_TRUE(w.insert_string(U("x"), 1));
    ASSERT_NE(GapProbe::gap(w.buffer), nullptr);
    // a second view of the text closes it, and none opens while both show it
    NuvWidget* twin = new NuvWidget(0, 0, 600, 400, false, &w);
    TextBuffer::make_all_whole();
    ASSERT_TRUE(w.insert_string(U("y"), 1));
    EXPECT_EQ(GapProbe::gap(w.buffer), nullptr);
    delete twin;
  }
}

namespace {

// What runs between the slices of the gap's travel sees a whole text with a gap somewhere:
// the checks of one travel, and a close now and then, as a request served meanwhile would.
struct SliceWatch {
  NuvWidget* w = nullptr;
  const std::string* text = nullptr;   // the text before the edit under way
  std::mt19937* rng = nullptr;
  int slices = 0, closed = 0;
  std::string failed;
};
SliceWatch watch;

void between_slices(BufferView& v, double done) {
  if (done <= 0 || done >= 1 || !watch.w || &v != watch.w) return;
  watch.slices++;
  if (shown_text(*watch.w) != *watch.text && watch.failed.empty())
    watch.failed = "text between slices";
  if (!GapProbe::gap(watch.w->buffer) && watch.failed.empty()) watch.failed = "no gap between slices";
  if ((*watch.rng)() % 16 == 0) {
    watch.closed++;
    TextBuffer::make_all_whole();
  }
}

struct Slices {
  int64_t saved = GapProbe::gap_slice();
  explicit Slices(int64_t bytes) {
    GapProbe::gap_slice() = bytes;
    TextBuffer::between_slices = between_slices;
    TextBuffer::slice_events++;
  }
  ~Slices() {
    GapProbe::gap_slice() = saved;
    TextBuffer::between_slices = nullptr;
    TextBuffer::slice_events--;
    watch = SliceWatch();
  }
};

}  // namespace

// Far moves, typing, deletes and closes in a text whose gap travels in slices of a few lines:
// after every step the text, the line table and the cursor's line are the model's, every state
// between two slices is a whole text with its gap, a close made between slices leaves it whole,
// and the log undoes everything.
TEST(LineGap, TheGapTravelsFarInSlices) {
  for (unsigned seed = 1; seed <= 8; seed++) {
    std::mt19937 rng(seed);
    GapFrom all(0);
    Slices slices(40 + seed * 20);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    std::string model = lines_of_text(300);
    ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
    ASSERT_TRUE(w.make_lines(false));
    w.beginning_of_buffer();
    watch.w = &w;
    watch.text = &model;
    watch.rng = &rng;
    for (int step = 0; step < 400; step++) {
      int64_t cur = w.offset_of(w.point);
      int op = (int)(rng() % 12);
      std::string before = model;
      watch.text = &before;
      if (op < 5) {
        const char* words[] = {"x", "ab", "\n", "q\nr", "été"};
        const char* t = words[rng() % 5];
        ASSERT_TRUE(w.insert_string(U(t), (int)strlen(t)));
        model.insert((size_t)cur, t);
      } else if (op < 8) {
        int64_t k = 1 + rng() % 3;
        if (cur + k > (int64_t)model.size()) continue;
        ASSERT_TRUE(w.delete_char(op == 7 ? -(int)k : (int)k));
        model.erase((size_t)cur, (size_t)k);
      } else if (op < 11) {
        // the far ends most, where the travel is longest
        int64_t to = rng() % 3 == 0 ? (int64_t)(rng() % (model.size() + 1))
                                    : rng() % 2 ? 0 : (int64_t)model.size();
        put_cursor(w, to);
      } else {
        TextBuffer::make_all_whole();
        ASSERT_EQ(GapProbe::gap(w.buffer), nullptr);
      }
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      ASSERT_EQ(watch.failed, "") << where;
      ASSERT_EQ(shown_text(w), model) << where;
      expect_lines(w, model, where.c_str());
      ASSERT_EQ(w.cur_line, (int)std::count(model.begin(), model.begin() + w.offset_of(w.point), '\n'))
          << where;
    }
    EXPECT_GT(watch.slices, 50) << "seed " << seed;
    EXPECT_GT(watch.closed, 0) << "seed " << seed;
    TextBuffer::make_all_whole();
    EXPECT_EQ(std::string((char*)w.buf_start, (size_t)w.length()), model);
    watch.w = nullptr;
    bool file_event = false;
    while (w.undo_block(file_event)) {
    }
    EXPECT_EQ(w.length(), 0) << "seed " << seed;
  }
}

namespace {

// The text with its soft breaks read as the blanks they stand for; every line-table entry
// follows a newline, soft or hard.
void expect_folded(NuvWidget& w, const std::string& model, const std::string& where) {
  std::string text = shown_text(w);
  int64_t newlines = 0;
  for (int64_t i = 0; i < (int64_t)text.size(); i++) {
    if (text[(size_t)i] != '\n') continue;
    newlines++;
    ASSERT_EQ(w.offset_of(w.line_start[newlines]), i + 1) << where << " line " << newlines;
    if (w.attr_start[w.at_offset(i) - w.buf_start] == NuvWidget::kSoftBreak) text[(size_t)i] = ' ';
  }
  ASSERT_EQ(text, model) << where;
  ASSERT_EQ(w.n_lines, newlines + 1) << where;
}

NuvWidget* folding = nullptr;
std::mt19937* folding_rng = nullptr;
int folds_between_slices = 0;

// Drawing between two slices folds the page it shows, wherever the gap stands then.
void fold_between_slices(BufferView& v, double done) {
  if (done <= 0 || done >= 1 || &v != folding) return;
  folding->top_line = (int)((*folding_rng)() % (unsigned)folding->n_lines);
  folding->fold_page();
  folding->make_lines(false);
  folds_between_slices++;
}

}  // namespace

// With lines folded at the window's edge, the gap travelling in slices stands only after hard
// newlines: a page folded again between two slices leaves the text and the table whole.
TEST(LineGap, PagesFoldedBetweenSlicesKeepTheText) {
  for (unsigned seed = 1; seed <= 4; seed++) {
    std::mt19937 rng(seed);
    GapFrom all(0);
    Slices slices(30 + seed * 10);
    TextBuffer::between_slices = fold_between_slices;
    NuvWidget w(0, 0, 300, 400, false, nullptr);
    w.soft_wrap = true;
    w.n_visible = 20;
    std::string model;
    for (int i = 0; i < 120; i++)
      model += i % 3 ? "a long line of words that the window folds in two or three places " +
                           std::to_string(i) + "\n"
                     : "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
    w.beginning_of_buffer();
    ASSERT_TRUE(w.make_lines(false));
    folding = &w;
    folding_rng = &rng;
    folds_between_slices = 0;
    for (int step = 0; step < 200; step++) {
      int64_t cur = w.offset_of(w.point);
      int op = (int)(rng() % 8);
      if (op < 4) {
        const char* words[] = {"x", "word ", "\n", "longer words typed in "};
        const char* t = words[rng() % 4];
        ASSERT_TRUE(w.insert_string(U(t), (int)strlen(t)));
        model.insert((size_t)cur, t);
      } else if (op < 5) {
        if (cur + 1 > (int64_t)model.size()) continue;
        ASSERT_TRUE(w.delete_char(1));
        model.erase((size_t)cur, 1);
      } else {
        put_cursor(w, rng() % 2 ? 0 : (int64_t)model.size() - (int64_t)(rng() % 40));
      }
      w.top_line = std::max(0, w.cur_line - 5);
      w.fold_page();
      ASSERT_TRUE(w.make_lines(false));
      expect_folded(w, model, "seed " + std::to_string(seed) + " step " + std::to_string(step));
    }
    EXPECT_GT(folds_between_slices, 20) << "seed " << seed;
    folding = nullptr;
    TextBuffer::make_all_whole();
    bool file_event = false;
    while (w.undo_block(file_event)) {
    }
    EXPECT_EQ(w.length(), 0) << "seed " << seed;
  }
}

// Where two long texts part (-1: nowhere), rather than a diff of megabytes.
int64_t first_difference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return (int64_t)i;
  return a.size() == b.size() ? -1 : (int64_t)n;
}

// In a text of megabytes the tail after the cursor's line moves up by whole pages when the gap
// opens, the gap a whole number of page runs long: no slice of a travel is needed, and the
// text, the table and the undo log are those of the plain move, at the start, the middle and
// the end, a line or a piece of a page before the tail's end.
TEST(LineGap, ATailMovedByPagesKeepsTheText) {
  GapFrom all(0);
  Slices slices(64 << 10);
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  std::string model = lines_of_text(300000);
  ASSERT_TRUE(w.insert_string(U(model.data()), (int)model.size()));
  ASSERT_TRUE(w.make_lines(false));
  watch.w = &w;
  std::mt19937 rng(7);
  watch.rng = &rng;
  int64_t n = (int64_t)model.size();
  int64_t places[] = {0, 5, n / 2, n / 2 + 4097, n - (3 << 20), n - (70 << 10), 0, n / 3};
  int step = 0;
  for (int64_t at : places) {
    std::string where = "at " + std::to_string(at);
    watch.text = &model;
    TextBuffer::make_all_whole();
    put_cursor(w, at);
    std::string before = model;
    watch.text = &before;
    int slices_before = watch.slices;
    const char* t = step++ % 2 ? "x\n" : "y";
    ASSERT_TRUE(w.insert_string(U(t), (int)strlen(t)));
    model.insert((size_t)at, t);
    ASSERT_NE(GapProbe::gap(w.buffer), nullptr) << where;
    EXPECT_EQ(GapProbe::gap_len(w.buffer) % kPageShift, kPageShift - (int64_t)strlen(t)) << where;
    // a tail within one page run goes a slice at a time
    if (n - at > 2 * kPageShift) EXPECT_EQ(watch.slices, slices_before) << where << ": travelled";
    w.move_point_to(w.point - 1);
    ASSERT_TRUE(w.delete_char(1));
    model.erase((size_t)at + strlen(t) - 1, 1);
    ASSERT_EQ(first_difference(shown_text(w), model), -1) << where;
    expect_lines(w, model, where.c_str());
    ASSERT_EQ(w.line_start[w.cur_line + 1][-1], '\n') << where;
  }
  ASSERT_EQ(watch.failed, "");
  TextBuffer::make_all_whole();
  EXPECT_EQ(first_difference(std::string((char*)w.buf_start, (size_t)w.length()), model), -1);
  watch.w = nullptr;
  bool file_event = false;
  while (w.undo_block(file_event)) {
  }
  EXPECT_EQ(w.length(), 0);
}
