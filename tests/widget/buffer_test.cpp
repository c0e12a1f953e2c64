/*
 * Tests of NuvWidget's text buffer: the byte text framed by newline sentinels, its parallel
 * attribute array, the line table and line hashes, growth and relocation, clearing, and the value
 * conversions in and out. Views made with a twin share one buffer, so many tests set positions in
 * both views and check both after an operation on one. The tests read and set public fields
 * directly, so each one calls make_lines or mark_lines_stale before relying on the line table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace {

// Casts text literals to the unsigned byte pointers that value and insert_string take.
const unsigned char* U(const char* s) { return (const unsigned char*)s; }

std::string text_of(NuvWidget& w) { return buffer_text(w.buffer); }

// Views are made on the heap so a test can delete twins in the order it needs; a non-null twin
// makes the new view share that view's buffer.
NuvWidget* make_view(NuvWidget* twin = nullptr) { return new NuvWidget(0, 0, 600, 400, false, twin); }

}  // namespace

TEST(BufferTest, NewWidgetHoldsAnEmptyFramedText) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  EXPECT_EQ(w.buf_start, w.buf_end);
  EXPECT_EQ(w.point, w.buf_start);
  EXPECT_EQ(w.buf_start[-1], '\n');
  EXPECT_EQ(w.buf_end[0], '\n');
  EXPECT_EQ(w.attr_start[-1], 0);
  EXPECT_EQ(w.attr_end[0], 0);
  // The capacity is one less than the size given to new_buffer, as the relocation test shows with
  // c.to - 1.
  EXPECT_EQ(w.capacity, 4095);
  w.make_lines(false);
  EXPECT_EQ(w.n_lines, 1);
  EXPECT_EQ(w.line_start[0], w.buf_start);
  // The end entry is one past the closing sentinel, so every line, the last included, ends one
  // byte before the next entry.
  EXPECT_EQ(w.line_start[1], w.buf_end + 1);
  EXPECT_EQ(w.style_map[1][1], 2);
  EXPECT_EQ(w.style_map[2][1], 1);
  EXPECT_EQ(w.style_map[5][1], 5);
  EXPECT_GE(w.tab_equiv, 1);
  EXPECT_GE(w.tab_width_px, 1);
  EXPECT_GE(w.n_visible, 1);
}

// The table holds at most capacity / 8 - 10 lines; the 501st newline of a 4096-byte buffer
// grows it by half.
TEST(BufferTest, LineTableGrowsTheBufferWhenItRunsOutOfEntries) {
  struct Case { int newlines; int capacity; };
  // 500 newlines make 501 lines and keep the default capacity; the 501st needs one more table
  // entry and grows the buffer to 6141, and 600 newlines still fit the grown table.
  for (Case c : {Case{500, 4095}, Case{501, 6141}, Case{600, 6141}}) {
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    std::string s(c.newlines, '\n');
    ASSERT_TRUE(w.insert_string(U(s.data()), (int)s.size()));
    w.make_lines(false);
    EXPECT_EQ(w.capacity, c.capacity) << c.newlines;
    EXPECT_EQ(w.n_lines, c.newlines + 1);
    // Every line here is a lone newline, so line i starts exactly i bytes into the buffer, up to
    // and including the end entry.
    for (int i = 0; i <= w.n_lines; i++) ASSERT_EQ(w.line_start[i], w.buf_start + i) << i;
    EXPECT_EQ(w.buf_start[-1], '\n');
    EXPECT_EQ(*w.buf_end, '\n');
  }
}

// A buffer grows into new arrays (a small one, copied) or by moving the pages of its mapped
// arrays (a large one): either way every offset of both views, the attributes and a current
// line table are kept.
TEST(BufferTest, RelocationKeepsEveryOffsetInBothViews) {
  // The first case grows the default buffer to 100000 bytes; the second grows a 4 MiB buffer to 64
  // MiB, so both growth paths are covered.
  struct Case { int64_t from, to; } cases[] = {{0, 100000}, {4 << 20, 64 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    NuvWidget* a = make_view();
    if (c.from) {
      ASSERT_TRUE(a->new_buffer(c.from));
    }
    a->value(U("one\ntwo\nthree\nfour"));
    NuvWidget* b = make_view(a);
    // Slot i holds offset i, so a slot that is lost or shifted shows up as a mismatch.
    for (int i = 0; i < NuvWidget::kNumSlots; i++) a->pos_slot[i] = a->buf_start + i;
    b->pos_slot[3] = b->buf_start + 12;
    a->point = a->buf_start + 5;
    a->attr_point = a->attr_start + 5;
    b->point = b->buf_start + 9;
    b->attr_point = b->attr_start + 9;
    a->sel_start = a->buf_start + 2;
    a->sel_end = a->buf_start + 7;
    a->hl_start = a->buf_start + 4;
    a->hl_end = a->buf_start + 8;
    // One marked attribute byte checks that the attributes move with the text.
    a->attr_start[3] = 7;
    a->make_lines(false);

    ASSERT_TRUE(a->new_buffer(c.to));
    EXPECT_EQ(a->capacity, c.to - 1);
    // The twin sees the new start and capacity because the two views share one buffer.
    EXPECT_EQ(b->buf_start, a->buf_start);
    EXPECT_EQ(b->capacity, c.to - 1);
    EXPECT_EQ(text_of(*a), "one\ntwo\nthree\nfour");
    EXPECT_EQ(a->attr_start[3], 7);
    EXPECT_EQ(a->buf_start[-1], '\n');
    EXPECT_EQ(*a->buf_end, '\n');
    for (int i = 0; i < NuvWidget::kNumSlots; i++) EXPECT_EQ(a->pos_slot[i] - a->buf_start, i);
    EXPECT_EQ(b->pos_slot[3] - b->buf_start, 12);
    EXPECT_EQ(a->point - a->buf_start, 5);
    EXPECT_EQ(a->attr_point - a->attr_start, 5);
    EXPECT_EQ(b->point - b->buf_start, 9);
    EXPECT_EQ(b->attr_point - b->attr_start, 9);
    EXPECT_EQ(a->sel_start - a->buf_start, 2);
    EXPECT_EQ(a->sel_end - a->buf_start, 7);
    EXPECT_EQ(a->hl_start - a->buf_start, 4);
    EXPECT_EQ(a->hl_end - a->buf_start, 8);
    ASSERT_TRUE(a->table_current());
    EXPECT_EQ(a->n_lines, 4);
    EXPECT_EQ(a->line_start[3], a->buf_start + 14);
    EXPECT_EQ(a->line_start[4], a->buf_end + 1);
    // the room grown into takes text
    std::string more(c.to / 2, 'x');
    a->move_point_to(a->buf_end);
    // Filling half the new size checks that the added room really takes text.
    ASSERT_TRUE(a->insert_string(U(more.data()), (int)more.size()));
    EXPECT_EQ(text_of(*a), "one\ntwo\nthree\nfour" + more);
    delete b;
    delete a;
  }
}

TEST(BufferTest, TooLargeABufferIsRefusedWithoutTouchingTheText) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abc"));
  EXPECT_FALSE(w.new_buffer(NuvWidget::kMaxBufferSize + 1));
  // (capacity + len) * 6 / 5 overflows 32 bits here; the size must not wrap to a small one.
  static const unsigned char byte = 'x';
  // A length of 0x7fffffff with only one readable byte: the call must fail before it copies
  // anything, and the unchanged text and capacity show that nothing was reallocated.
  EXPECT_FALSE(w.insert_string(&byte, 0x7fffffff));
  EXPECT_EQ(text_of(w), "abc");
  EXPECT_EQ(w.capacity, 4095);
}

TEST(BufferTest, SetCurLineFindsTheLineOfPoint) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("ab\ncd\n"));
  struct Case { int offset; int line; };
  // Each case runs with a stale table and with a current one; both ways of finding the line must
  // agree.
  for (bool current : {false, true}) {
    if (current) w.make_lines(false);
    else w.mark_lines_stale();
    for (Case c : {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{5, 1}, Case{6, 2}}) {
      w.point = w.buf_start + c.offset;
      EXPECT_EQ(w.set_cur_line(), c.line) << c.offset << (current ? " current" : " stale");
    }
  }
}

TEST(BufferTest, LineHashes) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("\n \t \nab\n"));
  ASSERT_TRUE(w.make_lines(true));
  ASSERT_EQ(w.n_lines, 4);
  EXPECT_EQ(w.line_hash[0], 11u);
  EXPECT_EQ(w.line_hash_nb[1], 11u);
  EXPECT_NE(w.line_hash[1], 11u);
  uint64_t h = 11;
  h = (19u * 'a') ^ (h * 12347);
  h = (19u * 'b') ^ (h * 12347);
  EXPECT_EQ(w.line_hash[2], h);
  EXPECT_EQ(w.line_hash[3], 11u);   // the empty last line
  // Entries past the end entry are zero.
  for (int i = 4; i <= 8; i++) EXPECT_EQ(w.line_hash[i], 0u);

  // An edit makes the hashes stale even though the table itself is kept up to date.
  w.point = w.buf_start + 7;
  w.attr_point = w.attr_start + 7;
  w.insert_string(U("c"), 1);
  ASSERT_TRUE(w.make_lines(true));
  h = (19u * 'c') ^ (h * 12347);
  EXPECT_EQ(w.line_hash[2], h);
}

TEST(BufferTest, ClearBufferEmptiesBothViews) {
  NuvWidget* a = make_view();
  // Clearing an empty buffer reports no change.
  EXPECT_FALSE(a->clear_buffer());
  a->value(U("hello\nworld\n"));
  NuvWidget* b = make_view(a);
  for (int i = 0; i < NuvWidget::kNumSlots; i++) {
    a->pos_slot[i] = a->buf_start + 10;
    b->pos_slot[i] = a->buf_start + 11;
  }
  b->point = b->buf_start + 8;
  b->top_line = 1;
  b->sel_start = b->buf_start + 1;
  b->sel_end = b->buf_start + 4;
  // modified is reset first so that the hook counts the one change clear_buffer makes.
  a->modified = b->modified = false;
  int calls = 0;
  a->modified_cb = [](NuvWidget* w, bool m) { (*(int*)w->user_data())++; };
  a->user_data(&calls);

  EXPECT_TRUE(a->clear_buffer());
  EXPECT_EQ(calls, 1);
  for (NuvWidget* v : {a, b}) {
    EXPECT_EQ(v->buf_end, v->buf_start);
    EXPECT_EQ(v->point, v->buf_start);
    EXPECT_EQ(v->attr_point, v->attr_start);
    for (int i = 0; i < NuvWidget::kNumSlots; i++) EXPECT_EQ(v->pos_slot[i], v->buf_start) << i;
    EXPECT_EQ(v->top_line, 0);
    EXPECT_EQ(v->sel_start, nullptr);
    EXPECT_TRUE(v->modified);
  }
  EXPECT_EQ(*a->buf_end, '\n');
  a->make_lines(false);
  EXPECT_EQ(a->n_lines, 1);
  EXPECT_EQ(b->n_lines, 1);
  delete b;
  delete a;
}

TEST(BufferTest, ValueOut) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcd"));
  char out[8];
  // The output needs room for the terminating zero: 4 bytes cannot hold "abcd", 5 can.
  EXPECT_FALSE(w.value(out, 4));   // refused rather than cut
  EXPECT_TRUE(w.value(out, 5));
  EXPECT_STREQ(out, "abcd");

  // A one-line entry (the true argument) stores a newline as 0xA0, and value out turns it back
  // into a newline.
  NuvWidget f(0, 0, 200, 20, true, nullptr);
  f.value(U("a\nb"));
  EXPECT_EQ(f.buf_start[1], 0xA0);
  EXPECT_TRUE(f.value(out, sizeof out));
  EXPECT_STREQ(out, "a\nb");
}

TEST(BufferTest, ValueInLeavesTheGivenTextAlone) {
  NuvWidget f(0, 0, 200, 20, true, nullptr);
  const char* literal = "x\ny";   // read-only memory: writing to it would crash
  EXPECT_TRUE(f.value(U(literal)));
  EXPECT_STREQ(literal, "x\ny");

  // a text taken from the buffer itself
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("hello world"));
  // Writing 0 over the trailing sentinel makes the text overlap the buffer it is copied into; the
  // sentinel must be back afterwards.
  w.buf_end[0] = 0;   // make it a string in place
  EXPECT_TRUE(w.value(w.buf_start + 6));
  EXPECT_EQ(text_of(w), "world");
  EXPECT_EQ(*w.buf_end, '\n');
}

TEST(BufferTest, TabEquivalentStaysWithinBounds) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  struct Case { int in, out; };
  // Values are clamped to the range 1 to 32.
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{4, 4}, Case{32, 32}, Case{40, 32}}) {
    w.set_tab_equiv(c.in);
    EXPECT_EQ(w.tab_equiv, c.out) << c.in;
    EXPECT_GE(w.tab_width_px, c.out) << c.in;
  }
}

TEST(BufferTest, ModifyBufferCallsTheHookOnlyOnChange) {
  NuvWidget* a = make_view();
  NuvWidget* b = make_view(a);
  int calls = 0;
  a->user_data(&calls);
  a->modified_cb = [](NuvWidget* w, bool) { (*(int*)w->user_data())++; };
  // The hook fires only when the flag changes: two true calls make one call, and the false call
  // makes the second.
  a->modify_buffer(true);
  a->modify_buffer(true);
  EXPECT_TRUE(b->modified);
  EXPECT_TRUE(a->words_changed);
  a->modify_buffer(false);
  EXPECT_FALSE(b->modified);
  EXPECT_EQ(calls, 2);
  delete b;
  delete a;
}

TEST(BufferTest, BeginningOfBufferAndSelection) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("a\nb\nc"));
  // value leaves the cursor at the end, on the third line of three.
  EXPECT_EQ(w.cur_line, 2);
  w.top_line = 1;
  w.h_scroll = 30;
  w.beginning_of_buffer();
  EXPECT_EQ(w.point, w.buf_start);
  EXPECT_EQ(w.attr_point, w.attr_start);
  EXPECT_EQ(w.cur_line, 0);
  EXPECT_EQ(w.top_line, 0);
  EXPECT_EQ(w.h_scroll, 0);
  w.sel_start = w.buf_start;
  w.sel_end = w.buf_start + 2;
  w.sel_shown = 1;
  w.clear_selection();
  EXPECT_EQ(w.sel_start, nullptr);
  EXPECT_EQ(w.sel_shown, 0);
}

TEST(BufferTest, TwinViewsShareOneBufferUntilTheLastGoes) {
  NuvWidget* a = make_view();
  a->value(U("shared\ntext"));
  NuvWidget* b = make_view(a);
  EXPECT_TRUE(b->is_twin);
  EXPECT_EQ(a->twin, b);
  EXPECT_EQ(b->twin, a);
  EXPECT_EQ(a->n_views, 2);
  EXPECT_EQ(b->n_views, 2);
  EXPECT_EQ(b->buf_start, a->buf_start);
  // The twins share one line table as well as the text.
  EXPECT_EQ(b->line_start.in_one_piece(), a->line_start.in_one_piece());
  EXPECT_EQ(b->cur_line, a->cur_line);

  // Deleting a must unlink it from b, which keeps the buffer with a view count of 1.
  delete a;   // the first view goes: the buffer stays with the second
  EXPECT_EQ(b->twin, nullptr);
  EXPECT_EQ(b->n_views, 1);
  EXPECT_EQ(text_of(*b), "shared\ntext");
  b->insert_string(U("!"), 1);   // no stale pointer to the destroyed view is followed
  EXPECT_EQ(text_of(*b), "shared\ntext!");
  delete b;
}

TEST(BufferTest, CurrentTimeIncreases) {
  uint64_t t1 = NuvWidget::current_time();
  struct timespec ts = {0, 2000};
  // A 2 µs sleep, so a clock counting in microseconds must have moved on.
  nanosleep(&ts, nullptr);
  uint64_t t2 = NuvWidget::current_time();
  EXPECT_GT(t2, t1);
  // microseconds since 1999-12-31 23:00 UTC: after 2020, before 2100
  EXPECT_GT(t1, 20ull * 365 * 86400 * 1000000);
  EXPECT_LT(t1, 100ull * 366 * 86400 * 1000000);
}
