// Several views of one buffer: every edit made through one of them is seen by all the others
// with their cursors, marks and cursor lines kept right. Built without the toolkit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text/buffer_view.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

std::string text_of(BufferView& v) { return std::string((char*)v.buf_start, v.length()); }

int64_t off(BufferView& v, const unsigned char* p) { return p ? p - v.buf_start : -1; }

// A view that counts how often it was asked to draw itself again.
struct CountingView : BufferView {
  CountingView(BufferView* other) : BufferView(false, other) {}
  int refreshed = 0;
  std::vector<bool> modified_seen;
  void refresh() override { refreshed++; }
  void modified_changed(bool m) override { modified_seen.push_back(m); }
};

class BufferViewsTest : public testing::TestWithParam<int> {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-views-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(home.c_str());
    BufferView::undo_dir[0] = 0;   // made again under this home
    views.emplace_back(new CountingView(nullptr));
    for (int i = 1; i < GetParam(); i++) views.emplace_back(new CountingView(views[0].get()));
    std::string text;
    for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(a().value(U(text.c_str())));
    a().make_lines(false);
  }
  void TearDown() override {
    views.clear();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    std::filesystem::remove_all(home);
  }
  CountingView& a() { return *views[0]; }
  CountingView& v(int i) { return *views[i]; }
  unsigned char* at_line(int line) {
    a().make_lines(false);
    return a().line_start[line];
  }
  // Puts view i's cursor at the start of `line`, with its mark `mark_line` lines further.
  void place(int i, int line, int mark_line, int top) {
    BufferView& w = v(i);
    w.move_point_to(at_line(line));
    w.mark() = at_line(mark_line);
    w.top_line = top;
    w.n_visible = 5;
  }
  // Every view: positions inside the text, attr_point in step, cur_line the cursor's line.
  void check_consistent() {
    a().make_lines(false);
    for (size_t i = 0; i < views.size(); i++) {
      BufferView& w = *views[i];
      SCOPED_TRACE("view " + std::to_string(i));
      ASSERT_GE(w.point, w.buf_start);
      ASSERT_LE(w.point, w.buf_end);
      EXPECT_EQ(w.attr_point - w.attr_start, w.point - w.buf_start);
      EXPECT_EQ(w.cur_line, w.line_bsearch(w.point, 0, w.n_lines));
      for (unsigned char* s : w.pos_slot)
        if (s) {
          EXPECT_GE(s, w.buf_start);
          EXPECT_LE(s, w.buf_end);
        }
      EXPECT_EQ(w.n_lines, a().n_lines);
      EXPECT_EQ(w.length(), a().length());
    }
  }
  // The line view i's cursor is on, as text.
  std::string cursor_line(int i) {
    BufferView& w = v(i);
    unsigned char* s = w.point;
    while (s[-1] != '\n') s--;
    unsigned char* e = (unsigned char*)memchr(s, '\n', (size_t)(w.buf_end - s) + 1);
    return std::string((char*)s, e - s);
  }
  std::string home;
  char* saved_home = nullptr;
  std::vector<std::unique_ptr<CountingView>> views;
};

TEST_P(BufferViewsTest, EditsThroughOneViewMoveTheOthers) {
  for (int i = 1; i < GetParam(); i++) place(i, 10 + i, 20 + i, 8);
  a().move_point_to(at_line(2));

  // insertion of two lines before the other views' lines
  ASSERT_TRUE(a().insert_string(U("new\nlines\n"), 10));
  check_consistent();
  for (int i = 1; i < GetParam(); i++) {
    EXPECT_EQ(cursor_line(i), "line " + std::to_string(10 + i));
    EXPECT_EQ(std::string((char*)v(i).mark(), 7), "line " + std::to_string(20 + i));
    EXPECT_EQ(v(i).top_line, 10) << "the shown lines keep their text";
  }

  // deletion from view 0 across the cursor of view 1: that cursor lands at the cut
  a().move_point_to(at_line(9));
  unsigned char* cut_end = at_line(15);
  ASSERT_TRUE(a().delete_char((int)(cut_end - a().point)));
  check_consistent();
  if (GetParam() > 1) {
    EXPECT_EQ(v(1).point, a().point);
    EXPECT_EQ(cursor_line(1), "line 13");
  }
  if (GetParam() > 2) EXPECT_EQ(v(2).point, a().point) << "view 2's cursor was inside the cut too";

  // overwrite and replacement keep every cursor where its text is
  for (int i = 1; i < GetParam(); i++) place(i, 20, 25, 18);
  a().move_point_to(at_line(3));
  ASSERT_TRUE(a().replace_string(U("LINE"), 4));
  ASSERT_TRUE(a().replace(at_line(4), 4, U("a\nb\nc"), 5));
  check_consistent();
  for (int i = 1; i < GetParam(); i++) EXPECT_EQ(cursor_line(i), "line 24");

  // undo everything: the others follow the replayed edits
  std::string before_undo = text_of(a());
  bool file_event = false;
  while (a().undo_block(file_event)) {
  }
  check_consistent();
  EXPECT_NE(text_of(a()), before_undo);
  for (int i = 1; i < GetParam(); i++) EXPECT_EQ(text_of(v(i)), text_of(a()));
}

TEST_P(BufferViewsTest, TheBufferIsSharedNotCopied) {
  ASSERT_TRUE(a().insert_string(U("x"), 1));
  for (int i = 1; i < GetParam(); i++) {
    EXPECT_EQ(v(i).buffer, a().buffer);
    EXPECT_TRUE(v(i).modified);
    EXPECT_EQ(v(i).edit_count, a().edit_count);
    EXPECT_EQ(v(i).modified_seen, std::vector<bool>{true}) << "each view hears of the change once";
  }
  EXPECT_EQ(a().n_views, GetParam());
  // growth relocates the text: every view's positions follow it
  for (int i = 1; i < GetParam(); i++) place(i, 30, 31, 28);
  std::string big(100000, 'z');
  a().move_point_to(at_line(1));
  ASSERT_TRUE(a().insert_string(U(big.c_str()), (int)big.size()));
  check_consistent();
  for (int i = 1; i < GetParam(); i++) EXPECT_EQ(cursor_line(i), "line 30");
}

// Of three views, the one showing the edited lines is drawn again, the one far below is not.
TEST_P(BufferViewsTest, OnlyViewsShowingTheChangeAreDrawnAgain) {
  while ((int)views.size() < 3) views.emplace_back(new CountingView(views[0].get()));
  place(1, 0, 1, 0);     // shows lines 0-5
  place(2, 30, 31, 30);  // shows lines 30-35
  for (auto& p : views) p->refreshed = 0;
  a().move_point_to(at_line(2));
  ASSERT_TRUE(a().insert_string(U("abc"), 3));
  EXPECT_GT(v(1).refreshed, 0);
  EXPECT_EQ(v(2).refreshed, 0);
  ASSERT_TRUE(a().insert_string(U("\n"), 1));   // a new line before view 2's: it shifts, unseen
  EXPECT_EQ(v(2).top_line, 31);
  EXPECT_EQ(v(2).refreshed, 0);
}

TEST_P(BufferViewsTest, ALoadResetsEveryView) {
  std::string path = home + "/loaded.txt";
  std::ofstream(path) << "first\nsecond\nthird\n";
  for (int i = 1; i < GetParam(); i++) place(i, 30, 35, 28);
  ASSERT_TRUE(a().load_file(path.c_str()));
  check_consistent();
  for (int i = 0; i < GetParam(); i++) {
    EXPECT_EQ(text_of(v(i)), "first\nsecond\nthird\n");
    EXPECT_EQ(v(i).point, v(i).buf_start);
    EXPECT_EQ(v(i).mark(), v(i).buf_start);
    EXPECT_EQ(v(i).top_line, 0);
    EXPECT_STREQ(v(i).file_name, path.c_str());
  }
}

TEST_P(BufferViewsTest, TheLastViewKeepsTheBufferAlive) {
  a().move_point_to(a().buf_start);
  ASSERT_TRUE(a().insert_string(U("kept"), 4));
  if (GetParam() == 1) return;
  views.erase(views.begin());   // the first view goes; the others still show the text
  for (auto& p : views) {
    EXPECT_EQ(p->n_views, GetParam() - 1);
    EXPECT_EQ(std::string((char*)p->buf_start, 4), "kept");
  }
  ASSERT_TRUE(views[0]->insert_string(U("!"), 1));
  check_consistent();
}

INSTANTIATE_TEST_SUITE_P(Views, BufferViewsTest, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Views";
                         });

}  // namespace

namespace {

// Another view's selection and search highlight keep marking the same text across an edit.
TEST(BufferViewsSelection, OtherViewsSelectionFollowsTheText) {
  char tmpl[] = "/tmp/nuvk-views-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  char* saved_home = BufferView::home_dir;
  BufferView::home_dir = tmpl;
  BufferView::undo_dir[0] = 0;
  {
    BufferView a(false, nullptr);
    BufferView b(false, &a);
    ASSERT_TRUE(a.value(U("one two three\n")));
    b.sel_start = b.buf_start + 4;   // "two"
    b.sel_end = b.buf_start + 7;
    b.hl_start = b.buf_start + 8;    // "three"
    b.hl_end = b.buf_start + 13;
    a.move_point_to(a.buf_start);
    ASSERT_TRUE(a.insert_string(U(">> "), 3));
    EXPECT_EQ(std::string((char*)b.sel_start, b.sel_end - b.sel_start), "two");
    EXPECT_EQ(std::string((char*)b.hl_start, b.hl_end - b.hl_start), "three");
    a.move_point_to(a.buf_start + 3);
    ASSERT_TRUE(a.delete_char(4));   // "one "
    EXPECT_EQ(std::string((char*)b.sel_start, b.sel_end - b.sel_start), "two");
    EXPECT_EQ(a.sel_start, nullptr) << "the editing view's own selection is dropped";
  }
  BufferView::home_dir = saved_home;
  BufferView::undo_dir[0] = 0;
  std::filesystem::remove_all(tmpl);
}

}  // namespace
