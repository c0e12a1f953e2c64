/*
 * Checks the editing primitives of NuvWidget: insertion, deletion, overwriting and replacing,
 * deleting the selection, keeping the line table right, line lookups and indentation. An edit made
 * in one view must also move the cursor, mark and position slots of its twin, and the tests check
 * both views. expect_consistent checks the newline sentinels, the parallel attribute cursor, each
 * view's cursor line against counted newlines, the range of every slot and, when the table is
 * current, every line start. undo_records reads the undo log file back, so the tests can check
 * what each edit logged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace {

// Casts a char string to the unsigned char form that the widget's text calls take.
const unsigned char* U(const char* s) { return (const unsigned char*)s; }

std::string text_of(NuvWidget& w) { return buffer_text(w.buffer); }

// Built on the heap and given an optional twin that shares its text; the tests delete the twin
// before the view it was made from.
NuvWidget* make_view(NuvWidget* twin = nullptr) { return new NuvWidget(0, 0, 600, 400, false, twin); }

void go(NuvWidget& w, int offset) {
  w.point = w.buf_start + offset;
  w.attr_point = w.attr_start + offset;
  // cur_line is cleared first, so the value checked afterwards comes from set_cur_line and not
  // from whatever the view held before.
  w.cur_line = -1;
  w.set_cur_line();
}

int newlines_before(NuvWidget& w, const unsigned char* p) {
  int n = 0;
  for (const unsigned char* q = w.buf_start; q < p; q++) n += *q == '\n';
  return n;
}

// The line table (when current) and every view's cursor line agree with the text.
void expect_consistent(NuvWidget& w, const char* where) {
  // The text is bounded by a newline on each side, at buf_start[-1] and at *buf_end, and the
  // attribute cursor runs at the same offset as the text cursor.
  ASSERT_EQ(*w.buf_end, '\n') << where;
  ASSERT_EQ(w.buf_start[-1], '\n') << where;
  ASSERT_EQ(w.attr_point - w.attr_start, w.point - w.buf_start) << where;
  for (NuvWidget* v : {&w, w.twin}) {
    if (!v) continue;
    ASSERT_GE(v->point, v->buf_start) << where;
    ASSERT_LE(v->point, v->buf_end) << where;
    ASSERT_EQ(v->cur_line, newlines_before(w, v->point)) << where << (v == &w ? " view" : " twin");
    // Each position slot is either unset or inside the text, buf_end included.
    for (unsigned char* s : v->pos_slot) {
      ASSERT_TRUE(!s || (s >= v->buf_start && s <= v->buf_end)) << where;
    }
  }
  // A stale table is allowed; only a current one must match the text.
  if (!w.table_current()) return;
  // line_start[0] is buf_start, each newline at p gives an entry p + 1, and line_start[n_lines] is
  // buf_end + 1, one past the sentinel. For "ab\ncd" the entries are offsets 0, 3 and 6, and
  // n_lines is 2.
  int n = 1;
  ASSERT_EQ(w.line_start[0], w.buf_start) << where;
  for (unsigned char* p = w.buf_start; p < w.buf_end; p++) {
    if (*p != '\n') continue;
    ASSERT_EQ(w.line_start[n], p + 1) << where << " line " << n;
    n++;
  }
  ASSERT_EQ(w.n_lines, n) << where;
  ASSERT_EQ(w.line_start[n], w.buf_end + 1) << where;
  if (w.twin) {
    // The twin shares the text, so its line count must match.
    ASSERT_EQ(w.twin->n_lines, n) << where;
  }
}

// Undo records as written to the log: kind and data. Empty when there is no log yet.
struct Record { int kind; std::string data; };

std::vector<Record> undo_records(NuvWidget& w) {
  std::vector<Record> out;
  if (!w.undo_fp) return out;
  // Buffered writes are flushed before reading, and the file position is saved and put back
  // afterwards, so the widget's next record goes where it would have gone.
  fflush(w.undo_fp);
  long here = ftell(w.undo_fp);
  long pos = 0;
  // Each record has a 33-byte head read here, with the kind in bytes 0–3 and the data length in
  // bytes 29–32, both little-endian. A record takes 41 bytes plus its data, plus an attribute
  // stretch of the same length unless bit 0x100 of the kind is set. An insert of "abc" with
  // attributes takes 41 + 2 × 3 = 47 bytes. Reading stops at redo_limit or on a short read.
  while (pos < w.redo_limit) {
    unsigned char head[33];
    fseek(w.undo_fp, pos, SEEK_SET);
    if (fread(head, 1, 33, w.undo_fp) != 33) break;
    int kind = head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24;
    int len = head[29] | head[30] << 8 | head[31] << 16 | head[32] << 24;
    const bool no_attrs = kind & 0x100;   // the attribute stretch is left out
    kind &= ~0x100;
    std::string data(len, '\0');
    if (len && fread(&data[0], 1, len, w.undo_fp) != (size_t)len) break;
    out.push_back({kind, data});
    pos += 41 + (no_attrs ? 1L : 2L) * len;
  }
  fseek(w.undo_fp, here, SEEK_SET);
  return out;
}

}  // namespace

TEST(PrimitivesTest, InsertMovesSlotsAtOrAfterTheCursor) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcdef"));
  go(w, 3);
  // The mark at the insertion point moves with the text, to 5. The slot before it stays, and the
  // slot after it shifts by the two inserted bytes.
  w.mark() = w.buf_start + 3;          // at the cursor: ends behind the insertion
  w.pos_slot[1] = w.buf_start + 2;     // before: stays
  w.pos_slot[2] = w.buf_start + 5;     // after: moves
  ASSERT_TRUE(w.insert_string(U("XY"), 2));
  EXPECT_EQ(text_of(w), "abcXYdef");
  EXPECT_EQ(w.point - w.buf_start, 5);
  EXPECT_EQ(w.mark() - w.buf_start, 5);
  EXPECT_EQ(w.pos_slot[1] - w.buf_start, 2);
  EXPECT_EQ(w.pos_slot[2] - w.buf_start, 7);
}

TEST(PrimitivesTest, DeleteMovesSlotsInsideTheStretchToTheCursor) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcdefgh"));
  go(w, 2);
  struct Case { int slot_at; int after; };
  // Three bytes go from offset 2, [2, 5). Slots inside it or at its end go to 2, and slots past it
  // move back by 3: 6 to 3, 8 to 5.
  const Case cases[] = {{1, 1}, {2, 2}, {3, 2}, {5, 2}, {6, 3}, {8, 5}};
  for (int i = 0; i < 6; i++) w.pos_slot[i] = w.buf_start + cases[i].slot_at;
  ASSERT_TRUE(w.delete_char(3));
  EXPECT_EQ(text_of(w), "abfgh");
  EXPECT_EQ(w.point - w.buf_start, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(w.pos_slot[i] - w.buf_start, cases[i].after) << cases[i].slot_at;
}

TEST(PrimitivesTest, BothViewsFollowAnEdit) {
  NuvWidget* a = make_view();
  a->value(U("l0\nl1\nl2\nl3\n"));
  NuvWidget* b = make_view(a);
  go(*a, 3);
  // Unlike the editing view's own mark, a twin cursor exactly at the insertion point stays in
  // front of the new text, while a twin slot there moves behind it to 7.
  go(*b, 3);                             // twin cursor exactly at this cursor: it stays
  b->pos_slot[0] = b->buf_start + 3;     // a twin slot there moves behind the text
  b->pos_slot[1] = b->buf_start + 9;
  ASSERT_TRUE(a->insert_string(U("new\n"), 4));
  EXPECT_EQ(b->point - b->buf_start, 3);
  EXPECT_EQ(b->pos_slot[0] - b->buf_start, 7);
  EXPECT_EQ(b->pos_slot[1] - b->buf_start, 13);
  EXPECT_EQ(b->buf_end, a->buf_end);
  expect_consistent(*a, "insert");

  go(*a, 3);
  // b's cursor at 11 is inside the nine bytes a deletes from 3, so it ends at a's cursor. The slot
  // at 13 moves back by nine, to 4.
  go(*b, 11);                            // inside the stretch a deletes: goes to a's cursor
  ASSERT_TRUE(a->delete_char(9));        // "new\nl1\nl2"
  EXPECT_EQ(text_of(*a), "l0\n\nl3\n");
  EXPECT_EQ(b->point, a->point);
  EXPECT_EQ(b->pos_slot[0], a->point);
  EXPECT_EQ(b->pos_slot[1] - b->buf_start, 4);
  expect_consistent(*a, "delete");
  delete b;
  delete a;
}

TEST(PrimitivesTest, DeletePastTheEndChangesNothing) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcde"));
  go(w, 3);
  w.modified = false;
  // A count that would run past the text fails, and it leaves both the text and the modified flag
  // alone.
  EXPECT_FALSE(w.delete_char(-3));
  EXPECT_FALSE(w.delete_char(3));
  EXPECT_EQ(text_of(w), "abcde");
  EXPECT_FALSE(w.modified);
  EXPECT_TRUE(w.delete_char(-2));
  EXPECT_EQ(text_of(w), "abc");
}

TEST(PrimitivesTest, OneLineFieldStoresNewlinesAsA0) {
  NuvWidget f(0, 0, 200, 20, true, nullptr);
  int line = f.cur_line;
  // In a one-line field the newline is stored as 0xA0, so the cursor line does not change and the
  // table holds one line.
  ASSERT_TRUE(f.insert_string(U("a\nb"), 3));
  EXPECT_EQ(text_of(f), "a\xA0" "b");
  EXPECT_EQ(f.cur_line, line);
  f.make_lines(false);
  EXPECT_EQ(f.n_lines, 1);
}

// Random edits in both views against a table rebuilt from scratch and counted cursor lines.
TEST(PrimitivesTest, LineTableStaysRightThroughEditsInBothViews) {
  NuvWidget* a = make_view();
  NuvWidget* b = make_view(a);
  // A fixed seed makes every run make the same 3000 edits. View a gets two edits in three.
  srand(7);
  const char* pieces[] = {"x", "\n", "ab\ncd", "\n\n\n", "long line without newline ", "q\n"};
  char where[64];
  for (int step = 0; step < 3000; step++) {
    NuvWidget* v = rand() % 3 ? a : b;
    int len = (int)v->length();
    go(*v, len ? rand() % (len + 1) : 0);
    // The table is rebuilt before some edits only, so edits run on both current and stale tables.
    if (rand() % 5 == 0) v->make_lines(false);
    snprintf(where, sizeof where, "step %d", step);
    if (rand() % 2) {
      const char* p = pieces[rand() % 6];
      ASSERT_TRUE(v->insert_string(U(p), (int)strlen(p)));
    } else {
      int left = (int)(v->buf_end - v->point);
      // Deletes 1 to 12 bytes, never past buf_end. At the end of the text it asks for 0 bytes.
      v->delete_char(left ? 1 + rand() % (left < 12 ? left : 12) : 0);
    }
    expect_consistent(*a, where);
    // Stops at the first failed ASSERT instead of piling up thousands of messages.
    if (testing::Test::HasFatalFailure()) return;
  }
  // a long run of newlines overflows the table's room: it is rebuilt, and still right
  std::string many(3000, '\n');
  // Thousands of newlines at once, far more lines than the table had, to check that it is still
  // right afterwards.
  ASSERT_TRUE(a->insert_string(U(many.c_str()), (int)many.size()));
  a->make_lines(false);
  expect_consistent(*a, "after growth");
  delete b;
  delete a;
}

TEST(PrimitivesTest, ReplaceStringOverwritesWithinALine) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcdef\nxyz"));
  w.make_lines(false);
  go(w, 1);
  w.attr_start[2] = 5;
  ASSERT_TRUE(w.replace_string(U("QR"), 2));
  EXPECT_EQ(text_of(w), "aQRdef\nxyz");
  EXPECT_EQ(w.point - w.buf_start, 3);
  // Overwriting keeps the old attribute of each byte it replaces.
  EXPECT_EQ(w.attr_start[2], 5);   // old attributes stay
  expect_consistent(w, "overwrite");
}

TEST(PrimitivesTest, ReplaceStringInsertsAtALineEnd) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abc\nxyz"));
  go(w, 2);
  // QR would cover the c and the newline after it, so the whole string is inserted before the c
  // instead.
  ASSERT_TRUE(w.replace_string(U("QR"), 2));   // would overwrite the newline
  EXPECT_EQ(text_of(w), "abQRc\nxyz");
  go(w, 8);
  ASSERT_TRUE(w.replace_string(U("12"), 2));   // would overwrite the end sentinel
  EXPECT_EQ(text_of(w), "abQRc\nxy12z");
  expect_consistent(w, "insert instead");
}

TEST(PrimitivesTest, ReplaceStringWithANewlineKeepsTheLinesRight) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abcdef\nxyz"));
  w.make_lines(false);
  go(w, 1);
  // The new text holds a newline. The replaced "bcd" is logged as a delete, followed by an insert
  // of the new bytes; those records are checked only when the log holds at least two.
  ASSERT_TRUE(w.replace_string(U("1\n2"), 3));
  EXPECT_EQ(text_of(w), "a1\n2ef\nxyz");
  EXPECT_EQ(w.point - w.buf_start, 4);
  expect_consistent(w, "newline in new text");
  std::vector<Record> r = undo_records(w);
  if (r.size() >= 2) {
    EXPECT_EQ(r[r.size() - 2].kind, NuvWidget::kUndoDelete);
    EXPECT_EQ(r[r.size() - 2].data, "bcd");
    EXPECT_EQ(r.back().kind, NuvWidget::kUndoInsert);
    EXPECT_EQ(r.back().data, "1\n2");
  }
}

TEST(PrimitivesTest, ReplaceAStretch) {
  struct Case { const char* text; int at, old_len; const char* with; const char* after; int point; };
  // The cursor starts at the end of the text and ends just after the new text: 6 + 5 = 11, 6 + 2 =
  // 8, 0 + 7 = 7, 2 + 1 = 3 and 1 + 2 = 3.
  const Case cases[] = {
      {"hello world", 6, 5, "there", "hello there", 11},
      {"hello world", 6, 5, "me", "hello me", 8},
      {"hello world", 0, 5, "goodbye", "goodbye world", 7},
      {"one\ntwo\nthree", 2, 3, "E", "onEwo\nthree", 3},
      {"a b", 1, 1, "\n\n", "a\n\nb", 3},
  };
  for (const Case& c : cases) {
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    w.value(U(c.text));
    w.make_lines(false);
    go(w, (int)strlen(c.text));
    w.modified = false;
    ASSERT_TRUE(w.replace(w.buf_start + c.at, c.old_len, U(c.with), (int)strlen(c.with))) << c.text;
    EXPECT_EQ(text_of(w), c.after);
    EXPECT_EQ(w.point - w.buf_start, c.point) << c.after;
    EXPECT_TRUE(w.modified) << c.after;
    expect_consistent(w, c.after);
  }
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("abc"));
  // A stretch that runs past the end fails and changes nothing.
  EXPECT_FALSE(w.replace(w.buf_start + 2, 5, U("x"), 1));   // past the end
  EXPECT_EQ(text_of(w), "abc");
}

// The callers log the whole change; the tail edit of replace must not log again.
TEST(PrimitivesTest, ReplaceLogsNothingItself) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("hello world"));
  // Without an undo log there is nothing to count, so the test is skipped.
  if (!w.undo_fp) GTEST_SKIP() << "no undo log";
  size_t before = undo_records(w).size();
  w.replace(w.buf_start + 6, 5, U("me"), 2);
  w.replace(w.buf_start + 6, 2, U("everyone"), 8);
  EXPECT_EQ(undo_records(w).size(), before);
}

TEST(PrimitivesTest, EditsAreLogged) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  if (!w.undo_fp) GTEST_SKIP() << "no undo log";
  w.insert_string(U("abc"), 3);
  go(w, 1);
  w.delete_char(1);
  std::vector<Record> r = undo_records(w);
  ASSERT_GE(r.size(), 2u);
  // The insert logs its bytes, and the delete logs the byte it removed.
  EXPECT_EQ(r[r.size() - 2].kind, NuvWidget::kUndoInsert);
  EXPECT_EQ(r[r.size() - 2].data, "abc");
  EXPECT_EQ(r.back().kind, NuvWidget::kUndoDelete);
  EXPECT_EQ(r.back().data, "b");
}

TEST(PrimitivesTest, DeleteSelection) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("one\ntwo\nthree"));
  // With no selection nothing is deleted and 0 is returned.
  EXPECT_EQ(w.delete_selection(), 0);
  w.sel_start = w.buf_start + 9;   // ends given in either order
  w.sel_end = w.buf_start + 2;
  int seen = -1;
  w.user_data(&seen);
  w.after_paste_cb = [](NuvWidget* v, int, int count, int) { *(int*)v->user_data() = count; };
  // [2, 9) is removed, seven bytes, whichever end was given first. The callback receives that
  // count, the cursor goes to the start of the stretch, and the selection is cleared.
  EXPECT_EQ(w.delete_selection(), 7);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(text_of(w), "onhree");
  EXPECT_EQ(w.point - w.buf_start, 2);
  EXPECT_EQ(w.cur_line, 0);
  EXPECT_EQ(w.sel_start, nullptr);
}

TEST(PrimitivesTest, LineLookups) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("ab\ncd\nef"));
  w.make_lines(false);
  // line_bsearch(p, first, count) gives the index of the line holding p. buf_end lies on the last
  // line, 2.
  EXPECT_EQ(w.line_bsearch(w.buf_start + 4, 0, w.n_lines), 1);
  EXPECT_EQ(w.line_bsearch(w.buf_end, 0, w.n_lines), 2);
  EXPECT_EQ(w.line_bsearch(w.buf_start + 4, 0, 0), -1);
  EXPECT_EQ(w.line_bsearch(w.buf_start + 4, 2, 1), -1);    // not in the range asked
  EXPECT_EQ(w.line_bsearch(w.buf_start + 4, 0, 99), 1);    // count beyond the table

  // a soft break (attribute 2 on a newline) does not start a new numbered line
  w.attr_start[2] = 2;
  EXPECT_EQ(w.num_line(w.buf_start + 1), 1);
  EXPECT_EQ(w.num_line(w.buf_start + 4), 1);
  EXPECT_EQ(w.num_line(w.buf_start + 7), 2);
}

TEST(PrimitivesTest, Indentation) {
  struct Case { const char* line; bool braces; int indent; };
  const Case cases[] = {
      {"    x = 1;", false, 4},
      {"    if (x) {", false, 4},
      {"    while (x) {", true, 12},
      {"    f(x) {", true, 12},
      {"    do", true, 12},
      {"    done", true, 4},
      {"    if (x)", true, 12},
      {"    plain", true, 4},
      // braces the line closes again open no level; a closer before an opener keeps it
      {"    { a; }", true, 4},
      {"    } else {", true, 12},
      {"    { { a; }", true, 12},
      {"    }", true, 4},
      {"\t  x", false, 10},
      {"", true, 0},
  };
  for (const Case& c : cases) {
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    // Tab stops are eight columns here, so "\t  x" measures 8 + 2 = 10.
    w.set_tab_equiv(8);
    std::string text = std::string("first\n") + c.line;
    w.value(U(text.c_str()));
    bool tabs = true;
    // The indent of the last line, in columns. With brace rules on, a line ending in an opener, or
    // an unbraced if, while or do, adds one tab stop: 4 + 8 = 12. Every case here sets tabs to
    // false.
    EXPECT_EQ(w.get_indent(c.braces, &tabs, nullptr), c.indent) << c.line;
    EXPECT_FALSE(tabs);
  }
}
