// The colours of a pane on one very long line of C: its first page is coloured without the
// rest of the line, a page at the line's far end is shown as it is until the slices between
// events reach it, and once they are done every attribute is what colouring the text in one
// go makes. A file of that one line shows its start coloured while the rest is still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../core/startup_fixture.h"
#include "core/modes/colouring.h"
#include "core/modes/mode_keys.h"
#include "core/text/long_load.h"
#include "widget/nuv_widget.h"

namespace {

class LongLineColours : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    ASSERT_TRUE(load_path(nullptr)) << err;
    colouring::forget_last();
  }
  void TearDown() override {
    colouring::forget_last();
    StartupFixture::TearDown();
  }
  int st(const char* name) { return ModeKeys::string2style(name); }
};

// The styles of the first row as laid out.
std::set<int> row_styles(const NuvWidget& w) {
  std::set<int> styles;
  const NuvWidget::PaneLayout& L = w.layout;
  if (L.n_rows == 0) return styles;
  for (int i = L.rows[0].first_item; i < L.rows[0].first_item + L.rows[0].n_items; i++)
    if (L.items[i].kind != NuvWidget::DrawItem::kLongLineMark) styles.insert(L.items[i].attr & 31);
  return styles;
}

std::vector<unsigned char> styles_of(const NuvWidget& w) {
  std::vector<unsigned char> a(w.attr_start, w.attr_start + w.length());
  for (unsigned char& x : a) x &= 31;
  return a;
}

TEST_F(LongLineColours, ShownFirstTheRestInSlicesAsInOneGo) {
  NuvMode* c = mode("C");
  ASSERT_TRUE(c);
  std::string text;
  while (text.size() < (6u << 20)) text += "/* a comment */ int x = 1; char* s = \"str\"; ";
  text += "\n";
  auto open = [&](NuvWidget& w, int64_t at_once) {
    colouring::forget_last();
    int64_t saved = colouring::opened_at_once;
    colouring::opened_at_once = at_once;
    w.value((const unsigned char*)text.c_str());
    w.make_lines(false);
    w.mode = w.eff_mode = c;
    filter_buffer(c, &w, w.buf_start, w.attr_start, w.buf_end);
    colouring::opened_at_once = saved;
  };
  // The styles a pane coloured in one go shows with the cursor at `at`.
  NuvWidget one_go(0, 0, 400, 200, false, nullptr);
  open(one_go, INT64_MAX);
  ASSERT_LT(one_go.buffer->colour_pending, 0);
  auto shown_in_one_go = [&](int64_t at) {
    one_go.move_point_to(one_go.buf_start + at);
    one_go.drawing.follow_cursor = true;
    one_go.layout_pane();
    return row_styles(one_go);
  };
  const std::set<int> at_start = shown_in_one_go(0), at_end = shown_in_one_go((int64_t)text.size() - 1);
  ASSERT_TRUE(at_start.count(st("BlockCommentStyle")) && at_start.count(st("StringStyle")));
  ASSERT_TRUE(at_end.count(st("BlockCommentStyle")) && at_end.count(st("StringStyle")));

  NuvWidget w(0, 0, 400, 200, false, nullptr);
  open(w, colouring::opened_at_once);
  TextBuffer* b = w.buffer;
  const int64_t start_only = colouring::opened_at_once + colouring::kLineShown + 4096;
  ASSERT_GE(b->colour_pending, 0);
  EXPECT_LE(b->colour_pending, start_only);
  // The first page: coloured, the line not.
  w.move_point_to(w.buf_start);
  w.drawing.follow_cursor = true;
  w.layout_pane();
  EXPECT_GE(b->colour_pending, 0);
  EXPECT_LE(b->colour_pending, start_only);
  EXPECT_EQ(row_styles(w), at_start);
  // The line's far end: shown as it is, nothing coloured for it.
  w.move_point_to(w.buf_end - 1);
  w.layout_pane();
  EXPECT_GE(b->colour_pending, 0);
  EXPECT_LE(b->colour_pending, start_only);
  EXPECT_EQ(row_styles(w), std::set<int>{0});
  // The slices: the end is coloured, as the whole line is in one go.
  while (colouring::colour_slice(1 << 20)) {
  }
  EXPECT_LT(b->colour_pending, 0);
  w.layout_pane();
  EXPECT_EQ(row_styles(w), at_end);
  EXPECT_TRUE(styles_of(w) == styles_of(one_go));
}

// The start of the line, in the buffer while the rest of the file is read, is coloured as the
// whole line colours it; the colours made once the load is done are those of one go.
TEST_F(LongLineColours, StartOfAFileOfOneLineColouredWhileTheRestIsRead) {
  NuvMode* c = mode("C");
  ASSERT_TRUE(c);
  std::string text;
  while (text.size() < (3u << 20)) text += "/* a comment */ int x = 1; char* s = \"str\"; ";
  const std::string path = write("line.c", text + "\n");
  NuvWidget one_go(0, 0, 400, 200, false, nullptr);
  one_go.mode = one_go.eff_mode = c;
  ASSERT_TRUE(one_go.load_file(path.c_str()));
  colouring::forget_last();
  filter_buffer(c, &one_go, one_go.buf_start, one_go.attr_start, one_go.buf_end);
  while (colouring::colour_slice(1 << 20)) {
  }
  ASSERT_LT(one_go.buffer->colour_pending, 0);

  const int64_t slice = LongLoad::slice;
  bool (*const hook)(BufferView&, double) = LongLoad::hook;
  static std::vector<unsigned char> while_reading;
  while_reading.clear();
  LongLoad::slice = 1 << 20;
  LongLoad::hook = [](BufferView& v, double done) {
    if (done > 0 && done < 0.2 && while_reading.empty())
      while_reading = styles_of(static_cast<NuvWidget&>(v));
    return true;
  };
  NuvWidget w(0, 0, 400, 200, false, nullptr);
  w.mode = w.eff_mode = c;
  FILE* fp = fopen(path.c_str(), "rb");
  const bool loaded = fp && w.load_file(fp, path.c_str(), false);
  if (fp) fclose(fp);
  LongLoad::slice = slice;
  LongLoad::hook = hook;
  ASSERT_TRUE(loaded);
  ASSERT_GT(while_reading.size(), 1000u);
  ASSERT_LT(while_reading.size(), text.size());
  // (the last word may be cut: a keyword's start is no keyword)
  const std::vector<unsigned char> whole = styles_of(one_go);
  const size_t n = while_reading.size() - 16;
  EXPECT_TRUE(std::equal(while_reading.begin(), while_reading.begin() + (long)n, whole.begin()));
  EXPECT_TRUE(std::set<unsigned char>(while_reading.begin(), while_reading.end()).count(
      (unsigned char)st("BlockCommentStyle")));
  colouring::forget_last();
  filter_buffer(c, &w, w.buf_start, w.attr_start, w.buf_end);
  while (colouring::colour_slice(1 << 20)) {
  }
  EXPECT_TRUE(styles_of(w) == whole);
}

}  // namespace
