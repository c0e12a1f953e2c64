#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>

#include "../support/temp_home.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

std::string text_of(NuvWidget& w) { return buffer_text(w.buffer); }

void go(NuvWidget& w, int offset) { w.move_point_to(w.buf_start + offset); }

void set_text(NuvWidget& w, const std::string& s, int cursor) {
  w.value(U(s.c_str()));
  go(w, cursor);
}

int64_t file_size(FILE* fp) {
  struct stat st;
  return fstat(fileno(fp), &st) == 0 ? (int64_t)st.st_size : -1;
}

std::string file_bytes(FILE* fp) {
  int64_t n = file_size(fp);
  std::string s((size_t)n, '\0');
  if (n > 0 && pread(fileno(fp), &s[0], (size_t)n, 0) != n) s.clear();
  return s;
}

// Each test starts from an empty stack, in a home directory of its own (for the undo logs),
// with the status-line messages logged to a file.
class KillStackTest : public testing::Test, public TempHome {
protected:
  void SetUp() override {
    ASSERT_TRUE(enter_home("nuvk-kill-test"));
    kill_options.also_clipboard = false;
    ASSERT_TRUE(NuvWidget::open_kill_stack());
    NuvWidget::cur_killed_blk = 0;
  }
  void TearDown() override {
    for (NuvWidget* w : made) delete w;
    NuvWidget::cur_killed_blk = 0;
    leave_home();
  }

  NuvWidget* make(bool monoline = false, NuvWidget* twin = nullptr) {
    NuvWidget* w = new NuvWidget(0, 0, 600, 400, monoline, twin);
    made.insert(made.begin(), w);   // twins are deleted before their first view
    return w;
  }

  // What yank(n) inserts into an empty widget, and its result.
  std::string yanked(int n, int* result = nullptr) {
    NuvWidget* w = make();
    int r = w->yank(n);
    if (result) *result = r;
    return text_of(*w);
  }

  void push(const char* s) {
    NuvWidget* w = make();
    ASSERT_TRUE(w->write_killed_block(U(s), (int)strlen(s), nullptr));
  }

  std::vector<NuvWidget*> made;
};

TEST_F(KillStackTest, YankCountsFromTheTopAndLeavesTheTop) {
  NuvWidget* w = make();
  set_text(*w, "alpha beta\ngamma\n", 6);
  EXPECT_EQ(w->kill_line(0), 10);   // "beta": the offset of the line's end
  go(*w, 7);
  EXPECT_EQ(w->kill_line(0), 12);   // "gamma"
  EXPECT_EQ(text_of(*w), "alpha \n\n");

  int r;
  EXPECT_EQ(yanked(1, &r), "gamma");
  EXPECT_EQ(r, 5);
  EXPECT_EQ(yanked(2, &r), "beta");
  EXPECT_EQ(r, 4);
  EXPECT_EQ(yanked(3, &r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(yanked(1), "gamma");    // yanking never moves the top
  EXPECT_EQ(yanked(0, &r), "");
  EXPECT_EQ(r, 0);

  // the yank lands at the cursor, which ends after it, and is logged like any insertion
  go(*w, 0);
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  EXPECT_EQ(w->yank(2), 4);
  EXPECT_EQ(text_of(*w), "betaalpha \n\n");
  EXPECT_EQ(w->point - w->buf_start, 4);
  bool file_event;
  EXPECT_TRUE(w->undo_block(file_event));
  EXPECT_EQ(text_of(*w), "alpha \n\n");
}

TEST_F(KillStackTest, KillLineForms) {
  struct Case {
    const char* text;
    int cursor, n;
    int result;
    const char* left;
    const char* record;   // "" when nothing is pushed
    int cursor_after;
  } cases[] = {
      {"one two\nthree\n", 4, 0, 7, "one \nthree\n", "two", 4},            // to the line end
      {"one\nthree\n", 3, 0, -1, "onethree\n", "\n", 3},                  // only the newline
      {"one", 3, 0, 3, "one", "", 3},                                      // the buffer end
      {"one two\nthree\n", 4, -1, 4, "one three\n", "two\n", 4},          // with its newline
      {"one\nlast", 5, -1, 3, "one\nl", "ast", 5},                         // clamped to the end
      {"one\ntwo\nthree\nfour", 5, 2, 10, "one\nfour", "two\nthree\n", 4}, // whole lines
      {"one\ntwo", 6, 5, 3, "one\n", "two", 4},                            // fewer remain
      {"one\n", 4, 1, 0, "one\n", "", 4},                                  // the last, empty line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
    NuvWidget::cur_killed_blk = 0;
    NuvWidget* w = make();
    set_text(*w, c.text, c.cursor);
    w->cur_col = 40;
    EXPECT_EQ(w->kill_line(c.n), c.result);
    EXPECT_EQ(text_of(*w), c.left);
    EXPECT_EQ(yanked(1), c.record);
    EXPECT_EQ(w->point - w->buf_start, c.cursor_after);
    EXPECT_EQ(w->attr_point - w->attr_start, w->point - w->buf_start);
    if (c.n >= 1) {
      EXPECT_EQ(w->cur_col, 0);
    }
  }
}

TEST_F(KillStackTest, WordKills) {
  // Fundamental's delimiters: blank, tab, newline and punctuation
  struct Case {
    bool forward;
    const char* text;
    int cursor, n;
    const char* left;
    const char* record;
    int cursor_after;
  } cases[] = {
      {true, "foo bar baz", 1, 1, "f bar baz", "oo", 1},
      {true, "foo bar baz", 3, 1, "foo baz", " bar", 3},
      {true, "foo bar baz", 3, 2, "foo", " bar baz", 3},
      {true, "foo, bar", 3, 5, "foo", ", bar", 3},           // past the end: up to it
      {true, "foo  \n", 3, 1, "foo", "  \n", 3},             // only delimiters left
      {false, "foo bar baz", 11, 1, "foo bar ", "baz", 8},
      {false, "foo bar baz", 8, 1, "foo baz", "bar ", 4},
      {false, "foo bar baz", 9, 2, "foo az", "bar b", 4},
      {false, "foo bar", 2, 4, "o bar", "fo", 0},             // stops at the buffer start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forward ? "delete_word " : "rubout_word ") + c.text + " @" +
                 std::to_string(c.cursor) + " n=" + std::to_string(c.n));
    NuvWidget::cur_killed_blk = 0;
    NuvWidget* w = make();
    set_text(*w, c.text, c.cursor);
    if (c.forward)
      EXPECT_TRUE(w->delete_word(c.n));
    else
      EXPECT_EQ(w->rubout_word(c.n), (int)strlen(c.record));
    EXPECT_EQ(text_of(*w), c.left);
    EXPECT_EQ(yanked(1), c.record);
    EXPECT_EQ(w->point - w->buf_start, c.cursor_after);
  }

  // nothing to kill: the end, or the start, of the buffer
  NuvWidget* w = make();
  set_text(*w, "foo", 3);
  EXPECT_FALSE(w->delete_word(1));
  go(*w, 0);
  EXPECT_EQ(w->rubout_word(1), 0);
  EXPECT_EQ(text_of(*w), "foo");
}

TEST_F(KillStackTest, FieldsThatRefuseNewlines) {
  NuvWidget* w = make();
  w->no_newline = true;
  set_text(*w, "foo\nbar", 3);
  EXPECT_FALSE(w->delete_word(1));        // a newline among the delimiters skipped
  go(*w, 4);
  EXPECT_EQ(w->rubout_word(1), 0);
  w->mark() = w->buf_start;
  go(*w, 5);
  EXPECT_EQ(w->wipe_point_mark(), 0);
  EXPECT_EQ(text_of(*w), "foo\nbar");
  EXPECT_EQ(NuvWidget::cur_killed_blk, 0);

  // a one-line entry: rubbing out the last word works at the end of the field
  NuvWidget* entry = make(true);
  entry->no_newline = true;
  set_text(*entry, "find this", 9);
  EXPECT_EQ(entry->rubout_word(1), 4);
  EXPECT_EQ(text_of(*entry), "find ");

  // a record holding a newline is not yanked there, and the yank says so
  push("two\nlines");
  EXPECT_EQ(entry->yank(1), 0);
  EXPECT_EQ(text_of(*entry), "find ");
  EXPECT_EQ(entry->yank(2), 4);           // "this" is below it
  EXPECT_EQ(text_of(*entry), "find this");
}

TEST_F(KillStackTest, RegionKillsAndCopies) {
  NuvWidget* w = make();
  set_text(*w, "one two three", 4);
  w->mark() = w->buf_start + 8;
  EXPECT_EQ(w->copy_point_mark(), 4);      // the buffer keeps the region
  EXPECT_EQ(text_of(*w), "one two three");
  EXPECT_EQ(yanked(1), "two ");
  EXPECT_EQ(w->copy_line(), 13);           // from the cursor to the line end
  EXPECT_EQ(yanked(1), "two three");

  // mark before the cursor: the cursor goes back to the mark
  go(*w, 8);
  w->mark() = w->buf_start + 3;
  EXPECT_EQ(w->wipe_point_mark(), 5);
  EXPECT_EQ(text_of(*w), "onethree");
  EXPECT_EQ(w->point - w->buf_start, 3);
  EXPECT_EQ(yanked(1), " two ");

  EXPECT_EQ(w->wipe_point_mark(), 0);      // the mark is at the cursor now
  EXPECT_EQ(w->copy_point_mark(), 0);
  go(*w, 8);
  EXPECT_EQ(w->copy_line(), 0);            // at the line end
  EXPECT_EQ(yanked(1), " two ");
}

TEST_F(KillStackTest, SoftBreaksAreKilledAsBlanks) {
  NuvWidget* w = make();
  set_text(*w, "soft\nbreak\nhard", 0);
  w->attr_start[4] = 2;                    // the first newline is a soft break
  w->soft_wrap = true;
  w->mark() = w->buf_start + 15;
  EXPECT_EQ(w->copy_point_mark(), 15);
  EXPECT_EQ(yanked(1), "soft break\nhard");
  EXPECT_EQ(text_of(*w), "soft\nbreak\nhard");   // the buffer keeps its soft break

  EXPECT_EQ(w->kill_line(-1), 5);          // the line and its soft break
  EXPECT_EQ(yanked(1), "soft ");
}

TEST_F(KillStackTest, KillAgainMergesIntoOneRecord) {
  push("older");
  NuvWidget* w = make();
  set_text(*w, "abc def\nnext\n", 4);

  // emacs-kill-line twice: the second puts the first kill back and kills the whole line
  EXPECT_EQ(w->kill_line(0), 7);
  EXPECT_TRUE(w->kill_on_top());
  EXPECT_EQ(w->take_back_kill(), 3);
  EXPECT_EQ(w->kill_line(1), 8);
  EXPECT_EQ(text_of(*w), "next\n");
  EXPECT_EQ(yanked(1), "abc def\n");
  EXPECT_EQ(yanked(2), "older");           // the first kill is no record of its own

  // kill-end-of-line twice: the line's end and its newline in one record
  set_text(*w, "abc def\nnext\n", 4);
  EXPECT_EQ(w->kill_line(0), 7);
  int len = w->take_back_kill();
  EXPECT_EQ(len, 3);
  go(*w, (int)(w->point - w->buf_start) - len);
  EXPECT_EQ(w->kill_line(-1), 4);
  EXPECT_EQ(text_of(*w), "abc next\n");
  EXPECT_EQ(yanked(1), "def\n");
  EXPECT_EQ(yanked(2), "abc def\n");
}

TEST_F(KillStackTest, MergeOnlyIntoARecordStillOnTop) {
  NuvWidget* a = make();
  NuvWidget* b = make();
  set_text(*a, "first line\n", 6);
  set_text(*b, "other text\n", 6);
  a->kill_line(0);                         // "line"
  b->kill_line(0);                         // "text", now on top of the shared stack
  EXPECT_FALSE(a->kill_on_top());
  EXPECT_TRUE(b->kill_on_top());
  EXPECT_EQ(a->take_back_kill(), -1);      // b's text must not land in a
  EXPECT_EQ(text_of(*a), "first \n");
  EXPECT_EQ(yanked(1), "text");
  EXPECT_EQ(yanked(2), "line");

  // a drop anywhere ends the merge too
  a->kill_line(-1);
  EXPECT_TRUE(a->kill_on_top());
  EXPECT_TRUE(b->up_kill_stack(1));
  EXPECT_FALSE(a->kill_on_top());
  EXPECT_EQ(a->take_back_kill(), -1);
}

TEST_F(KillStackTest, DroppedRecordsAreGone) {
  push("A-record");
  push("B-record");
  push("C-record");
  int64_t below_c = 0;
  {
    NuvWidget* w = make();
    EXPECT_FALSE(w->up_kill_stack(4));     // fewer than 4 records: the top stays
    EXPECT_EQ(yanked(1), "C-record");
    EXPECT_TRUE(w->up_kill_stack(0));
    EXPECT_TRUE(w->up_kill_stack(1));
    below_c = NuvWidget::cur_killed_blk;
  }
  EXPECT_EQ(yanked(1), "B-record");
  EXPECT_EQ(file_size(NuvWidget::kstack_fp), below_c);

  push("D-record");
  EXPECT_EQ(yanked(1), "D-record");
  EXPECT_EQ(yanked(2), "B-record");        // not the dropped C
  EXPECT_EQ(yanked(3), "A-record");
  EXPECT_EQ(yanked(4), "");
  EXPECT_EQ(file_bytes(NuvWidget::kstack_fp).find("C-record"), std::string::npos);

  NuvWidget* w = make();
  EXPECT_TRUE(w->up_kill_stack(3));
  EXPECT_EQ(NuvWidget::cur_killed_blk, 0);
  EXPECT_FALSE(w->up_kill_stack(1));
  EXPECT_EQ(w->yank(1), 0);
}

TEST_F(KillStackTest, AKillInOneWidgetIsYankedInAnother) {
  NuvWidget* a = make();
  NuvWidget* b = make();
  NuvWidget* b_twin = make(false, b);
  NuvWidget* field = make(true);
  set_text(*a, "shared words\n", 0);
  set_text(*b, "[]", 1);
  EXPECT_TRUE(a->delete_word(1));
  EXPECT_EQ(b->yank(1), 6);
  EXPECT_EQ(text_of(*b), "[shared]");
  EXPECT_EQ(text_of(*b_twin), "[shared]");
  EXPECT_EQ(field->yank(1), 6);
  EXPECT_EQ(text_of(*field), "shared");
  b_twin->mark() = b_twin->buf_start;
  go(*b_twin, 1);
  EXPECT_EQ(b_twin->wipe_point_mark(), 1);
  EXPECT_EQ(a->yank(1), 1);
  EXPECT_EQ(text_of(*a), "[ words\n");
}

TEST_F(KillStackTest, YankPreviousCyclesThroughOlderRecords) {
  push("first");
  push("second");
  push("third");
  NuvWidget* w = make();
  set_text(*w, "<>", 1);
  w->modify_buffer(false);
  int64_t log_size = file_size(w->undo_fp);

  const char* shown[] = {"<third>", "<second>", "<first>", "<>", "<third>"};
  for (const char* s : shown) {
    EXPECT_TRUE(w->yank_previous_());
    EXPECT_EQ(text_of(*w), s);
    EXPECT_EQ(w->point - w->buf_start, (int)strlen(s) - 1);   // the cursor is after the yank
    EXPECT_FALSE(w->undo_suspended);
  }
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "<second>");
  // the steps log nothing and leave the buffer unmodified
  EXPECT_EQ(file_size(w->undo_fp), log_size);
  EXPECT_FALSE(w->modified);
  EXPECT_EQ(yanked(1), "third");           // the top never moved

  // the next command logs the text left as one insertion, which undo removes whole
  w->end_yank_cycle();
  EXPECT_EQ(w->yank_cycle.yank_len, 0);
  EXPECT_TRUE(w->modified);
  EXPECT_GT(file_size(w->undo_fp), log_size);
  bool file_event;
  EXPECT_TRUE(w->undo_block(file_event));
  EXPECT_EQ(text_of(*w), "<>");
  EXPECT_FALSE(w->modified);
}

TEST_F(KillStackTest, CycleSkipsRecordsWithANewlineInAField) {
  push("one");
  push("two\nlines");
  push("three");
  NuvWidget* field = make(true);
  field->no_newline = true;
  const char* shown[] = {"three", "one", "", "three"};
  for (const char* s : shown) {
    EXPECT_TRUE(field->yank_previous_());
    EXPECT_EQ(text_of(*field), s);
  }
}

TEST_F(KillStackTest, CycleEndsWhenSomethingElseMovesTheCursor) {
  push("older");
  push("newest");
  NuvWidget* w = make();
  set_text(*w, "hello ", 6);
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "hello newest");

  // a click elsewhere: the next step starts a new cycle there and leaves "newest" alone
  go(*w, 0);
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "newesthello newest");
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "olderhello newest");

  // a paste before the yank, then a click back to where the cycle had left the cursor: the
  // bytes before it are no longer the yank's, so none of them are deleted
  set_text(*w, "hello ", 6);
  w->end_yank_cycle();
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "hello newest");
  go(*w, 0);
  w->insert_string(U("xyz"), 3);
  go(*w, 12);
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "xyzhello newnewestest");

  // an edit by the twin pane ends it as well
  NuvWidget* twin = make(false, w);
  set_text(*w, "ab", 2);
  w->end_yank_cycle();
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "abnewest");
  twin->move_point_to(twin->buf_end);
  twin->insert_string(U("!"), 1);
  w->move_point_to(w->buf_start + 8);
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "abnewestnewest!");
}

TEST_F(KillStackTest, ACycleLeftByAClickIsStillLoggedInPlace) {
  push("yanked");
  NuvWidget* w = make();
  set_text(*w, "ab", 1);
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "ayankedb");
  go(*w, 0);                                // a click; then the next command ends the cycle
  w->end_yank_cycle();
  bool file_event;
  EXPECT_TRUE(w->undo_block(file_event));
  EXPECT_EQ(text_of(*w), "ab");
}

// A record as large as a big buffer goes through heap buffers: the yanks run on a thread
// whose whole stack is far smaller than the record.
struct LargeYank {
  NuvWidget* to;
  NuvWidget* field;
  int yanked = 0, cycled = 0;
  bool to_clipboard = true;
};

void* large_yank(void* arg) {
  LargeYank* y = (LargeYank*)arg;
  y->yanked = y->to->yank(1);
  if (y->field->yank_previous_()) y->cycled = y->field->yank_cycle.yank_len;
  y->to_clipboard = y->to->top_ks_to_clipb();
  return nullptr;
}

TEST_F(KillStackTest, LargeRecordsAreReadIntoTheHeap) {
  const int n = 20 << 20;
  std::string big(n, 'x');
  for (int i = 0; i < n; i += 4096) big[i] = (char)('a' + i % 26);
  NuvWidget* from = make();
  set_text(*from, big + "\ntail", 0);
  ASSERT_EQ(from->kill_line(0), n);
  EXPECT_EQ(text_of(*from), "\ntail");

  LargeYank y{make(), make(true)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, large_yank, &y), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);

  EXPECT_EQ(y.yanked, n);
  EXPECT_TRUE(text_of(*y.to) == big);
  EXPECT_EQ(y.cycled, n);
  EXPECT_EQ(y.field->length(), n);
  if (!fl_display) {
    EXPECT_FALSE(y.to_clipboard);   // read whole, but no clipboard to take it
  }
}

TEST_F(KillStackTest, AFailedPushKillsNothingAndLeavesTheTop) {
  push(std::string(2000, 'p').c_str());
  NuvWidget* w = make();
  set_text(*w, std::string(100, 'k') + "\n", 0);
  int64_t top = NuvWidget::cur_killed_blk;
  uint64_t serial = NuvWidget::kill_serial;

  // the file may grow by 20 bytes only: the record's head and part of its text get written
  struct rlimit old_limit, limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  limit = old_limit;
  limit.rlim_cur = (rlim_t)(top + 20);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int killed = w->kill_line(0);
  int copied = w->copy_line();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(killed, 0);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(text_of(*w), std::string(100, 'k') + "\n");   // the text stays where it was
  EXPECT_EQ(NuvWidget::cur_killed_blk, top);
  EXPECT_EQ(NuvWidget::kill_serial, serial);
  EXPECT_EQ(file_size(NuvWidget::kstack_fp), top);
  EXPECT_EQ(last_message(), "Cannot write to the kill stack: File too large");
  EXPECT_EQ(yanked(1), std::string(2000, 'p'));

  EXPECT_EQ(w->kill_line(0), 100);
  EXPECT_EQ(yanked(1), std::string(100, 'k'));
  EXPECT_EQ(yanked(2), std::string(2000, 'p'));
}

TEST_F(KillStackTest, ADamagedRecordIsReportedNotFollowed) {
  push("bottom");
  push("top");
  // break the top record's back link
  int64_t bad = NuvWidget::cur_killed_blk + 1000;
  ASSERT_EQ(pwrite(fileno(NuvWidget::kstack_fp), &bad, 8, NuvWidget::cur_killed_blk - 8), 8);
  int r = -1;
  EXPECT_EQ(yanked(1, &r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(last_message(), "The kill stack is damaged");
  NuvWidget* w = make();
  EXPECT_FALSE(w->up_kill_stack(1));
  EXPECT_TRUE(w->yank_previous_() == false);
  EXPECT_EQ(text_of(*w), "");
}

TEST_F(KillStackTest, ClipboardRequestsWithoutADisplay) {
  if (fl_display) GTEST_SKIP() << "a display is open";
  NuvWidget* w = make();
  EXPECT_FALSE(w->top_ks_to_clipb());      // empty stack
  set_text(*w, "copy me", 0);
  w->kill_to_clipboard = true;
  EXPECT_EQ(w->copy_line(), 7);
  EXPECT_FALSE(w->kill_to_clipboard);      // for the next kill only
  kill_options.also_clipboard = true;
  EXPECT_EQ(w->kill_line(0), 7);
  kill_options.also_clipboard = false;
  EXPECT_EQ(yanked(1), "copy me");
  EXPECT_FALSE(w->top_ks_to_clipb());      // no clipboard to put it on
}

// Receives what Fl::paste hands over.
class PasteTarget : public Fl_Widget {
public:
  PasteTarget() : Fl_Widget(0, 0, 1, 1) {}
  void draw() override {}
  int handle(int e) override {
    if (e != FL_PASTE) return 0;
    text.assign(Fl::event_text(), Fl::event_length());
    return 1;
  }
  std::string text;
};

// In a child process: the display opened there must not change the other tests' geometry.
int clipboard_round_trip() {
  fl_open_display();
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.value(U("caf\xe9 ok"));                // internal Latin-1
  w.move_point_to(w.buf_start);
  w.kill_to_clipboard = true;
  if (w.kill_line(0) != 7) return 2;
  PasteTarget t;
  Fl::paste(t, 1);
  if (t.text != "caf\xc3\xa9 ok") return 3;
  Fl::copy("", 0, 1);
  if (!w.yank(1) || !w.top_ks_to_clipb()) return 4;
  Fl::paste(t, 1);
  return t.text == "caf\xc3\xa9 ok" ? 0 : 5;
}

TEST_F(KillStackTest, KillsReachTheClipboardAsUtf8) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "the display cannot be opened";
  XCloseDisplay(d);
  EXPECT_EXIT(_exit(clipboard_round_trip()), testing::ExitedWithCode(0), "");
}

}  // namespace

// Text killed in a ciphered buffer, or in hidden input, stays in memory: the stack's file
// holds no byte of it, yet it yanks anywhere and keeps its place among the other records.
TEST_F(KillStackTest, KillsOfSecretTextStayInMemory) {
  NuvWidget* secret = make();
  NuvWidget* field = make(true);
  push("plain-below");
  set_text(*secret, "SECRET-MARKER-one\nrest\n", 0);
  secret->file_flags |= NuvWidget::kFileCiphered;
  EXPECT_EQ(secret->kill_line(1), 18);
  set_text(*field, "HIDDEN-PHRASE", 13);
  field->password = true;
  field->mark() = field->buf_start;
  EXPECT_EQ(field->wipe_point_mark(), 13);
  push("plain-above");

  const std::string on_disk = file_bytes(NuvWidget::kstack_fp);
  EXPECT_EQ(on_disk.find("SECRET-MARKER"), std::string::npos);
  EXPECT_EQ(on_disk.find("HIDDEN-PHRASE"), std::string::npos);
  EXPECT_NE(on_disk.find("plain-below"), std::string::npos);
  EXPECT_EQ(yanked(1), "plain-above");
  EXPECT_EQ(yanked(2), "HIDDEN-PHRASE");
  EXPECT_EQ(yanked(3), "SECRET-MARKER-one\n");
  EXPECT_EQ(yanked(4), "plain-below");

  // the yank-previous cycle walks through them like any record
  NuvWidget* w = make();
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "HIDDEN-PHRASE");
  EXPECT_TRUE(w->yank_previous_());
  EXPECT_EQ(text_of(*w), "SECRET-MARKER-one\n");
  w->end_yank_cycle();

  // Dropped, they are gone from memory too: a record pushed in their place is the one read.
  EXPECT_TRUE(w->up_kill_stack(2));
  push("after");
  EXPECT_EQ(yanked(1), "after");
  EXPECT_EQ(yanked(2), "SECRET-MARKER-one\n");
  EXPECT_EQ(yanked(3), "plain-below");
  EXPECT_EQ(yanked(4), "");
}
