// Two views made to face each other after a comparison: filler lines, colours, the identity
// score, and the way back to the files' bytes. Built without the toolkit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/compare/side_by_side.h"
#include "core/text/buffer_view.h"

namespace {

struct Pane : BufferView {
  Pane() : BufferView(false, nullptr) {}
  std::string said;
  void show_message(const char* text) override { said = text ? text : ""; }
};

class SideBySideTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-sbs-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(home.c_str());
    BufferView::undo_dir[0] = 0;
    left = std::make_unique<Pane>();
    right = std::make_unique<Pane>();
  }
  void TearDown() override {
    left.reset();
    right.reset();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    std::filesystem::remove_all(home);
  }
  void load(const std::string& l, const std::string& r) {
    ASSERT_TRUE(left->value((const unsigned char*)l.c_str()));
    ASSERT_TRUE(right->value((const unsigned char*)r.c_str()));
    left->modify_buffer(false);
    right->modify_buffer(false);
  }
  // One character per line: the attribute of its first byte ('.' for 0, 'F' for a filler
  // line, the style digit otherwise).
  static std::string styles(BufferView& v) {
    v.make_lines(false);
    std::string s;
    for (int k = 0; k < v.n_lines; k++) {
      unsigned char a = v.attr_start[v.line_start[k] - v.buf_start];
      s += a == 0 ? '.' : a == kFillerLine ? 'F' : (char)('0' + a);
    }
    return s;
  }
  static std::string text(BufferView& v) { return std::string((char*)v.buf_start, v.length()); }
  std::string home;
  char* saved_home = nullptr;
  std::unique_ptr<Pane> left, right;
};

TEST_F(SideBySideTest, DeletedAndInsertedLinesFaceFillers) {
  load("a\nb\nc\nd\n", "a\nc\nd\ne\n");
  SideBySide r = show_differences(*left, *right);
  EXPECT_EQ(styles(*left), ".5..F.");
  EXPECT_EQ(styles(*right), ".F..4.");
  EXPECT_EQ(text(*left), "a\nb\nc\nd\n\n");
  EXPECT_EQ(text(*right), "a\n\nc\nd\ne\n");
  EXPECT_EQ(r.score, 4 * 100 / 6);
  EXPECT_FALSE(left->modified);
  EXPECT_EQ(left->point, left->buf_start);
  // Every byte of a coloured line carries its style, its newline too.
  EXPECT_EQ(left->attr_start[2], 5);
  EXPECT_EQ(left->attr_start[3], 5);
  clear_diff(*left);
  clear_diff(*right);
  EXPECT_EQ(text(*left), "a\nb\nc\nd\n");
  EXPECT_EQ(text(*right), "a\nc\nd\ne\n");
  EXPECT_EQ(styles(*left), ".....");
  EXPECT_EQ(styles(*right), ".....");
}

TEST_F(SideBySideTest, IdenticalFilesScoreFullIdentity) {
  load("one\n\ntwo\n", "one\n\ntwo\n");
  SideBySide r = show_differences(*left, *right);
  EXPECT_EQ(r.score, 100);
  EXPECT_EQ(styles(*left), "....");
  EXPECT_EQ(left->said.rfind("Identity score: 100% (", 0), 0u) << left->said;
}

// 100% is said only of equal bytes: an added last line and a final newline that only one file
// has both count, and the line without its newline is marked on both sides.
TEST_F(SideBySideTest, OnlyEqualBytesScoreFullIdentity) {
  struct Case {
    const char *l, *r;
    const char *left_styles, *right_styles;
    int score;
  } cases[] = {
      // a last line added after a last line without a newline: that line gains one, so it
      // changes too (paired, as changes are, with the last added line)
      {"one\ntwo\nthree", "one\ntwo\nthree\nfour", "..F3", "..43", 50},
      {"one\ntwo\nthree", "one\ntwo\nthree\nfour\n", "..F3.", "..43.", 60},
      {"one\ntwo\nthree\n", "one\ntwo\nthree\nfour\n", "...F.", "...4.", 80},
      // only the final newline differs: the last line is marked on both sides
      {"one\ntwo\nthree", "one\ntwo\nthree\n", "..3.", "..3.", 75},
      {"one\ntwo\nthree\n", "one\ntwo\nthree", "..3.", "..3.", 75},
      // one line: one mark a side, no more
      {"x\n", "x", "3.", "3.", 50},
      {"x", "x\n", "3.", "3.", 50},
      {"one\ntwo\nthree\n", "one\ntwo\nthree\n", "....", "....", 100},
      {"one\ntwo\nthree", "one\ntwo\nthree", "...", "...", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.l) + " | " + c.r);
    load(c.l, c.r);
    SideBySide r = show_differences(*left, *right);
    EXPECT_EQ(styles(*left), c.left_styles);
    EXPECT_EQ(styles(*right), c.right_styles);
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(left->said.rfind("Identity score: " + std::to_string(c.score) + "% (", 0), 0u)
        << left->said;
    clear_diff(*left);
    clear_diff(*right);
    EXPECT_EQ(text(*left), c.l);
    EXPECT_EQ(text(*right), c.r);
  }
}

TEST_F(SideBySideTest, SlightlyEditedLongLineIsSame) {
  std::string l = "a\n" + std::string(40, 'x') + "\nz\n", r = "a\n" + std::string(39, 'x') + "y\nz\n";
  load(l, r);
  show_differences(*left, *right);
  EXPECT_EQ(styles(*left), ".6..");
  EXPECT_EQ(styles(*right), ".6..");
}

TEST_F(SideBySideTest, ChangedLinesAndLongRunsOfFillers) {
  std::string l = "k\n", r = "k\n";
  for (int i = 0; i < 40; i++) l += "gone " + std::to_string(i) + "\n";
  l += "old\nz\n";
  r += "new\nz\n";
  load(l, r);
  show_differences(*left, *right);
  std::string sl = styles(*left), sr = styles(*right);
  ASSERT_EQ(sl.size(), sr.size());
  EXPECT_EQ(sl.size(), 44u);
  int fillers = 0, changed = 0;
  for (size_t k = 0; k < sr.size(); k++) {
    fillers += sr[k] == 'F';
    changed += sr[k] == '3';
    if (sr[k] == 'F') EXPECT_EQ(sl[k], '5') << k;
    if (sr[k] == '3') EXPECT_EQ(sl[k], '3') << k;
  }
  EXPECT_EQ(fillers, 40);
  EXPECT_EQ(changed, 1);
}

// In a long file, a re-indented block and lines with one word edited face their old lines in
// the colour of lines equal but for details; lines replaced by unrelated ones are changed; an inserted
// block faces fillers; everything else is plain.
TEST_F(SideBySideTest, SimilarLinesFaceEachOtherInALongFile) {
  std::string l, r;
  for (int i = 0; i < 3000; i++) {
    std::string line = "statement_" + std::to_string(i) + " = compute(value, " + std::to_string(i * 7) + ");";
    l += line + "\n";
    if (i >= 1000 && i < 1200) r += "    " + line + "\n";                 // re-indented
    else if (i >= 2100 && i < 2110) r += line.replace(line.find("value"), 5, "vaLue") + "\n";
    else if (i >= 2500 && i < 2510) r += "x" + std::to_string(i) + "\n";  // unrelated
    else r += line + "\n";
    if (i == 2800)
      for (int k = 0; k < 5; k++) r += "inserted " + std::to_string(k) + "\n";
  }
  load(l, r);
  SideBySide res = show_differences(*left, *right);
  EXPECT_FALSE(res.stopped);
  const std::string sl = styles(*left), sr = styles(*right);
  ASSERT_EQ(sl.size(), sr.size());
  ASSERT_EQ(sl.size(), 3000u + 5 + 1);
  auto count = [](const std::string& s, size_t from, size_t to, char c) {
    return (size_t)std::count(s.begin() + (long)from, s.begin() + (long)to, c);
  };
  EXPECT_EQ(count(sl, 1000, 1200, '6'), 200u);
  EXPECT_EQ(count(sr, 1000, 1200, '6'), 200u);
  EXPECT_EQ(count(sl, 2100, 2110, '6'), 10u);
  EXPECT_EQ(count(sr, 2100, 2110, '6'), 10u);
  EXPECT_EQ(count(sl, 2500, 2510, '3'), 10u);
  EXPECT_EQ(count(sr, 2500, 2510, '3'), 10u);
  EXPECT_EQ(count(sl, 2801, 2806, 'F'), 5u);
  EXPECT_EQ(count(sr, 2801, 2806, '4'), 5u);
  EXPECT_EQ(count(sl, 0, sl.size(), '.'), 3000u - 200 - 10 - 10 + 1);
}

// Saving a padded pane writes the file's bytes: no filler line.
TEST_F(SideBySideTest, SavingDropsFillers) {
  load("a\nc\n", "a\nb\nc\n");
  show_differences(*left, *right);
  ASSERT_EQ(text(*left), "a\n\nc\n");
  std::string path = home + "/left.txt";
  ASSERT_TRUE(left->save_file(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "a\nc\n");
}

}  // namespace

namespace {

// The text without its filler lines.
std::string without_fillers(BufferView& v) {
  std::string s;
  for (const unsigned char *p = v.buf_start, *a = v.attr_start; p < v.buf_end; p++, a++)
    if (!(*p == '\n' && *a == kFillerLine)) s += (char)*p;
  return s;
}

std::string random_text(std::mt19937& rng, bool final_newline) {
  static const char* const lines[] = {"a", "b", "c", "", "alpha beta gamma", "alpha beta gamme"};
  std::string s;
  int n = (int)(rng() % 9);
  for (int i = 0; i < n; i++) s += std::string(lines[rng() % 6]) + "\n";
  if (!final_newline && !s.empty()) s.pop_back();
  return s;
}

}  // namespace

namespace {

// The file's lines of a text: a final newline ends the last line, it starts none.
std::vector<std::string> file_lines(const std::string& t) {
  std::vector<std::string> v;
  size_t p = 0;
  while (p < t.size()) {
    size_t q = t.find('\n', p);
    q = q == std::string::npos ? t.size() : q + 1;
    v.push_back(t.substr(p, q - p));
    p = q;
  }
  return v;
}

// The fewest lines any alignment marks: those outside a longest common subsequence, where a last
// line without its newline differs from the same line with it.
size_t fewest_marked(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<int>> l(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
  return a.size() + b.size() - 2 * (size_t)l[0][0];
}

// Row k of a padded pane as file text: its bytes and its own newline, none for a filler line.
std::string row_text(BufferView& v, int k) {
  std::string s;
  for (const unsigned char* p = v.line_start[k]; p < v.buf_end; p++) {
    if (*p == '\n') {
      if (v.attr_start[p - v.buf_start] != kFillerLine) s += '\n';
      break;
    }
    s += (char)*p;
  }
  return s;
}

}  // namespace

// Random pairs of short lines (too short to be alike but not equal), with and without a final
// newline, from a few lines to nearly 2,000: the window marks no more lines than a longest
// common subsequence leaves, and an unmarked row faces the same file line on both sides.
TEST_F(SideBySideTest, MarksTheFewestLines) {
  std::mt19937 rng(11);
  struct Size {
    int rounds, lines, kinds;
  } sizes[] = {{1500, 6, 3}, {300, 40, 6}, {4, 1999, 40}};
  for (const Size& z : sizes) {
    for (int round = 0; round < z.rounds; round++) {
      auto text = [&](const std::vector<std::string>* base) {
        std::string s;
        int n = base ? (int)base->size() : (int)(rng() % (unsigned)(z.lines + 1));
        for (int i = 0; i < n; i++) {
          // the larger texts are edited copies of the first one
          if (base && rng() % 8) s += (*base)[(size_t)i];
          else s += std::to_string(rng() % (unsigned)z.kinds) + "\n";
          if (base && rng() % 40 == 0) s += "new\n";
        }
        if (!s.empty() && rng() % 2) s.pop_back();
        if (rng() % 7 == 0) s += "\n";   // an empty last line
        return s;
      };
      std::string l = text(nullptr);
      std::vector<std::string> ll = file_lines(l);
      if (z.lines > 100)
        for (std::string& x : ll)
          if (x.back() != '\n') x += '\n';
      std::string r = text(z.lines > 100 ? &ll : nullptr);
      SCOPED_TRACE("left \"" + l.substr(0, 200) + "\" right \"" + r.substr(0, 200) + "\"");
      load(l, r);
      show_differences(*left, *right);
      std::string sl = styles(*left), sr = styles(*right);
      ASSERT_EQ(sl.size(), sr.size());
      size_t marked = 0;
      for (size_t k = 0; k < sl.size(); k++) {
        marked += (sl[k] != '.' && sl[k] != 'F') + (sr[k] != '.' && sr[k] != 'F');
        if (sl[k] == '.' || sr[k] == '.')
          ASSERT_EQ(row_text(*left, (int)k), row_text(*right, (int)k)) << "row " << k;
      }
      ASSERT_EQ(marked, fewest_marked(file_lines(l), file_lines(r)));
      EXPECT_EQ(without_fillers(*left), l);
      EXPECT_EQ(without_fillers(*right), r);
    }
  }
}

// Random pairs, with and without a last newline: both sides end with as many lines, unchanged
// lines face equal lines, each side is still its file without the filler lines (and again after
// clear_diff), and a mark stays on its text.
TEST_F(SideBySideTest, PaddingAlignsAndKeepsEachFile) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::string l = random_text(rng, rng() % 2), r = random_text(rng, rng() % 2);
    SCOPED_TRACE("left \"" + l + "\" right \"" + r + "\"");
    load(l, r);
    left->mark() = left->buf_start + l.size() / 2;
    show_differences(*left, *right);
    std::string sl = styles(*left), sr = styles(*right);
    ASSERT_EQ(sl.size(), sr.size());
    for (size_t k = 0; k < sl.size(); k++) {
      if (sl[k] != '.' || sr[k] != '.') continue;
      const unsigned char *a = left->line_start[k], *b = right->line_start[k];
      while (a < left->buf_end && *a != '\n' && b < right->buf_end && *a == *b) a++, b++;
      EXPECT_TRUE((a >= left->buf_end || *a == '\n') && (b >= right->buf_end || *b == '\n'))
          << "line " << k;
    }
    EXPECT_EQ(without_fillers(*left), l);
    EXPECT_EQ(without_fillers(*right), r);
    size_t before_mark = 0;   // bytes of the file before the mark
    for (const unsigned char* p = left->buf_start; p < left->mark(); p++)
      before_mark += !(*p == '\n' && left->attr_start[p - left->buf_start] == kFillerLine);
    EXPECT_EQ(before_mark, l.size() / 2);
    clear_diff(*left);
    clear_diff(*right);
    EXPECT_EQ(text(*left), l);
    EXPECT_EQ(text(*right), r);
  }
}
