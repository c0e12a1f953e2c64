// The arrays of a large buffer closed are kept for the next large one: the next buffer must
// still start from its own text only, and a small buffer must never hold the large arrays.
// Built without the toolkit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text/buffer_arrays.h"
#include "core/text/buffer_view.h"

namespace {

const int64_t kLarge = 24 << 20;

// Which requests get the set released just before, and which get new arrays.
TEST(BufferArraysTest, AKeptSetServesOnlyRequestsOfItsOrder) {
  struct Case {
    int64_t request;
    bool reused;
  };
  const Case cases[] = {
      {kLarge, true},            // the same size again (a file reopened)
      {kLarge * 2 / 3, true},    // a somewhat smaller file
      {kLarge / 2 - 1, false},   // much smaller: it would hold twice its memory
      {4096, false},             // a new window's empty buffer
      {kLarge + 1, false},       // larger than what is kept
  };
  for (const Case& c : cases) {
    BufferArrays a;
    ASSERT_TRUE(take_buffer_arrays(kLarge, a));
    ASSERT_GE(a.size, kLarge);
    memset(a.text, 'x', (size_t)a.size);
    unsigned char* kept_text = a.text;
    release_buffer_arrays(a);
    EXPECT_EQ(a.text, nullptr);

    BufferArrays b;
    ASSERT_TRUE(take_buffer_arrays(c.request, b)) << c.request;
    EXPECT_EQ(b.text == kept_text, c.reused) << c.request;
    EXPECT_GE(b.size, c.request);
    EXPECT_TRUE(b.text && b.attr && b.lines);
    if (!c.reused) {
      EXPECT_EQ(b.size, c.request);
    }
    // Every byte is ours to write, whether kept or new.
    memset(b.text, 'y', (size_t)b.size);
    memset(b.attr, 1, (size_t)b.size);
    memset(b.lines, 0, (size_t)(b.size / 8) * sizeof(unsigned char*));
    release_buffer_arrays(b);
  }
}

int64_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  int n = fscanf(f, "%ld %ld", &pages, &resident);
  fclose(f);
  return n == 2 ? (int64_t)resident * sysconf(_SC_PAGESIZE) : -1;
}

// Buffers below the kept size, opened and closed one after another with small allocations
// between them, give their memory back: what stays resident is about one buffer's, not the sum.
TEST(BufferArraysTest, ClosedBuffersGiveTheirMemoryBack) {
  const int64_t ten = 10 << 20;
  int64_t before = resident_bytes();
  ASSERT_GT(before, 0);
  std::vector<void*> small;
  for (int i = 0; i < 40; i++) {
    BufferArrays a;
    ASSERT_TRUE(take_buffer_arrays(ten + i * 65536, a));
    memset(a.text, 'x', (size_t)a.size);
    memset(a.attr, 0, (size_t)a.size);
    memset(a.lines, 0, (size_t)(a.size / 8) * sizeof(unsigned char*));
    small.push_back(malloc(100000));
    memset(small.back(), 1, 100000);
    release_buffer_arrays(a);
  }
  int64_t after = resident_bytes();
  for (void* p : small) free(p);
  EXPECT_LT(after - before, 4 * ten) << "resident before " << before << ", after " << after;
}

class BufferArraysViewTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-arrays-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(home.c_str());
    BufferView::undo_dir[0] = 0;   // made again under this home
  }
  void TearDown() override {
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    std::filesystem::remove_all(home);
  }
  std::string home;
  char* saved_home = nullptr;
};

// A large text with attributes is closed; a shorter one loaded next into a new view takes its
// arrays and shows none of the old bytes, attributes or lines.
TEST_F(BufferArraysViewTest, ANewBufferInKeptArraysHoldsOnlyItsOwnText) {
  std::string old_text(20 << 20, 'a');
  for (size_t i = 79; i < old_text.size(); i += 80) old_text[i] = '\n';
  std::string old_attrs(old_text.size(), '\x05');
  int old_capacity;
  {
    BufferView v(false, nullptr);
    ASSERT_TRUE(v.insert_string((const unsigned char*)old_text.data(), (int)old_text.size(),
                                (const unsigned char*)old_attrs.data()));
    v.make_lines(false);
    old_capacity = v.capacity;
  }
  std::string text;
  for (int i = 0; (int64_t)text.size() < (15 << 20); i++)
    text += "line " + std::to_string(i) + " of the second text\n";
  text += "no newline at the end";
  BufferView v(false, nullptr);
  unsigned char* room = v.reserve_insertion((int64_t)text.size());
  ASSERT_NE(room, nullptr);
  memcpy(room, text.data(), text.size());
  ASSERT_TRUE(v.commit_insertion((int64_t)text.size()));
  v.make_lines(false);

  EXPECT_EQ(v.capacity, old_capacity);   // the kept arrays were taken
  ASSERT_EQ(v.length(), (int64_t)text.size());
  EXPECT_TRUE(memcmp(v.buf_start, text.data(), text.size()) == 0);
  EXPECT_EQ(v.buf_start[-1], '\n');
  EXPECT_EQ(*v.buf_end, '\n');
  int64_t nonzero = 0;
  for (const unsigned char* a = v.attr_start - 1; a <= v.attr_end; a++) nonzero += *a != 0;
  EXPECT_EQ(nonzero, 0);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  ASSERT_EQ(v.n_lines, lines);
  EXPECT_EQ(v.line_start[0], v.buf_start);
  for (int i = 1; i < v.n_lines; i++) ASSERT_EQ(v.line_start[i][-1], '\n') << i;
  EXPECT_EQ(v.line_start[v.n_lines], v.buf_end + 1);
}

}  // namespace
