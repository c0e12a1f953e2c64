// The comparison commands on two linked panes of a comparison window without a display:
// walking the differences, taking a line from the other side, undoing and redoing both sides,
// comparing again.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "../commands/command_fixture.h"
#include "../commands/editor_window_stub.h"
#include "compare/comparison_link.h"
#include "core/compare/side_by_side.h"
#include "core/text/text_buffer.h"
#include "widget/nuv_widget.h"

namespace {

// A comparison window: not an editor window, and its two panes.
class ComparisonStub : public EditorWindowStub {
public:
  bool is_editor() const override { return false; }
  int pane_count() const override { return 2; }
  NuvWidget* pane_at(int i) const override { return i == 0 ? left : i == 1 ? right : nullptr; }
  NuvWidget* left = nullptr;
  NuvWidget* right = nullptr;
};

class DiffCommandsTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    l = w;
    r = make();
    window.left = l;
    window.right = r;
    for (NuvWidget* p : {l, r}) {
      p->edit = &window;
      p->no_newline = true;
      p->no_recolour = true;
      p->block_no = &blocks;
    }
    link_panes(l, r);
  }
  void TearDown() override {
    for (NuvWidget* p : {l, r}) {
      p->block_no = &p->own_block_no;
      unlink_pane(p);
    }
    CommandTest::TearDown();
  }
  // Both panes hold their file's text (logged as a load is not: no history) and are compared.
  void compare(const std::string& left, const std::string& right) {
    for (NuvWidget* p : {l, r}) {
      p->undo_suspended = true;
      set_text(p == l ? left : right, 0, p);
      p->undo_suspended = false;
      p->modify_buffer(false);
    }
    l->diff(r);
  }
  // Both panes read their files as the comparison window does (line ends detected), compared.
  void compare_files(const std::string& left, const std::string& right) {
    for (NuvWidget* p : {l, r}) {
      const std::string path = home + (p == l ? "/left" : "/right");
      std::ofstream(path, std::ios::binary) << (p == l ? left : right);
      p->undo_suspended = true;
      ASSERT_TRUE(p->load_file(path.c_str()));
      p->undo_suspended = false;
      if (p->undo_fp) fseeko(p->undo_fp, 0, SEEK_SET);   // a fresh window: no history
      p->redo_limit = 0;
      p->no_newline = true;
      p->no_recolour = true;
      p->modify_buffer(false);
    }
    l->diff(r);
  }
  // The text and its attributes, fillers and colours included.
  static std::string state(NuvWidget* v) {
    v->buffer->make_whole();
    const size_t n = (size_t)v->length();
    return std::string((const char*)v->buf_start, n) + "|" +
           std::string((const char*)v->attr_start, n);
  }
  // The lines marked on either side.
  std::vector<int> marked() {
    std::vector<int> m;
    for (int k = 0; k < l->n_lines; k++)
      if (l->is_difference(k) || r->is_difference(k)) m.push_back(k);
    return m;
  }
  // One line, or every marked line from the top (line -1), taken by `taker`.
  void take(NuvWidget* taker, int line) {
    for (int steps = 0; steps < 20; steps++) {
      const std::vector<int> m = marked();
      if (line < 0 && m.empty()) return;
      const int k = line >= 0 ? line : m.front();
      put_cursor(taker, k);
      ASSERT_TRUE(taker->apply_line_change(1, nullptr)) << k << ": " << styles(l) << " " << styles(r);
      ASSERT_EQ(l->n_lines, r->n_lines) << "the sides no longer face each other";
      if (line >= 0) return;
    }
    FAIL() << "the marks do not run out";
  }
  // One character per line: '.' unchanged, 'F' filler, else the style digit.
  static std::string styles(NuvWidget* v) {
    v->make_lines(false);
    std::string s;
    for (int k = 0; k < v->n_lines; k++) {
      const unsigned char* p = v->line_start[k];
      unsigned char a = p < v->buf_end ? v->attr_start[p - v->buf_start] : 0;
      s += a == 0 ? '.' : a == kFillerLine ? 'F' : (char)('0' + a);
    }
    return s;
  }
  void put_cursor(NuvWidget* v, int line) {
    v->make_lines(false);
    v->move_point_to(v->line_start[line]);
  }
  int line_of(NuvWidget* v) {
    v->make_lines(false);
    v->set_cur_line();
    return v->cur_line;
  }
  std::string saved(NuvWidget* v, const std::string& name) {
    std::string path = home + "/" + name;
    EXPECT_TRUE(v->save_file(path.c_str()));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  ComparisonStub window;
  uint32_t blocks = 0;
  NuvWidget* l = nullptr;
  NuvWidget* r = nullptr;
};

// Runs of differing lines: at lines 2 and 5-6 (short lines differ outright).
TEST_F(DiffCommandsTest, NextAndPreviousWalkTheRuns) {
  compare("1\n2\nX\n4\n5\nY\nZ\n8\n", "1\n2\n3\n4\n5\n6\n7\n8\n");
  ASSERT_EQ(styles(l), "..3..33..");
  struct Step {
    bool next;
    int from, to;
    bool ok;
    const char* message;   // "" none
  } steps[] = {
      {true, 0, 2, true, ""},
      {true, 2, 5, true, ""},
      {true, 6, 6, false, "Last difference"},     // inside the last run: nothing after it
      {true, 7, 7, false, "No next difference"},
      {false, 6, 2, true, ""},                   // back to the start of the run before
      {false, 7, 5, true, ""},
      {false, 2, 2, false, "First difference"},
      {false, 1, 1, false, "No previous difference"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.next ? "next from " : "prev from ") + std::to_string(s.from));
    put_cursor(l, s.from);
    clear_messages();
    EXPECT_EQ(s.next ? l->next_diff(1, nullptr) : l->prev_diff(1, nullptr), s.ok);
    EXPECT_EQ(line_of(l), s.to);
    EXPECT_EQ(all_messages(), *s.message ? std::string(s.message) + "\n" : "");
  }
  // Outside a comparison window they do nothing and say nothing.
  NuvWidget* lone = make();
  set_text("1\n", 0, lone);
  clear_messages();
  EXPECT_FALSE(lone->next_diff(1, nullptr));
  EXPECT_FALSE(lone->prev_diff(1, nullptr));
  EXPECT_FALSE(lone->apply_line_change(1, nullptr));
  EXPECT_FALSE(lone->diff_undo(1, nullptr));
  EXPECT_FALSE(lone->make_diff(1, nullptr));
  EXPECT_EQ(all_messages(), "");
}

// A deleted line facing a filler goes on both sides; one diff-undo brings both back, one
// diff-redo takes them again; saving drops the filler lines.
TEST_F(DiffCommandsTest, DeletedLineFacingAFillerGoesOnBothSides) {
  compare("a\nb\nc\nd\n", "a\nc\nd\ne\n");
  ASSERT_EQ(styles(l), ".5..F.");
  ASSERT_EQ(styles(r), ".F..4.");
  const std::string left_before = text_of(l), right_before = text_of(r);
  put_cursor(l, 1);
  ASSERT_TRUE(l->apply_line_change(1, nullptr));
  EXPECT_EQ(styles(l), "...F.");
  EXPECT_EQ(styles(r), "...4.");
  EXPECT_EQ(l->n_lines, r->n_lines);
  EXPECT_TRUE(l->modified);
  EXPECT_TRUE(r->modified);

  ASSERT_TRUE(l->diff_undo(1, nullptr));
  EXPECT_EQ(text_of(l), left_before);
  EXPECT_EQ(text_of(r), right_before);
  EXPECT_EQ(styles(l), ".5..F.");
  EXPECT_EQ(styles(r), ".F..4.");
  ASSERT_TRUE(r->diff_redo(1, nullptr));
  EXPECT_EQ(styles(l), "...F.");
  EXPECT_EQ(styles(r), "...4.");
  EXPECT_EQ(saved(l, "l"), "a\nc\nd\n");
}

// A filler facing an inserted line takes the line; a changed line takes the other's text;
// either way the other side's line loses its colour and the sides stay aligned.
TEST_F(DiffCommandsTest, TakesTheOtherSidesLine) {
  struct Case {
    const char* left;
    const char* right;
    int line;
    const char* left_after;    // saved
    const char* left_styles;
    const char* right_styles;
  } cases[] = {
      {"a\nb\nc\nd\n", "a\nc\nd\ne\n", 4, "a\nb\nc\nd\ne\n", ".5....", ".F...."},
      {"1\nX\n3\n", "1\nY\n3\n", 1, "1\nY\n3\n", "....", "...."},
      // a last line without newline gets none
      {"1\nX\nq", "1\nX\nz", 2, "1\nX\nz", "...", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    compare(c.left, c.right);
    ASSERT_TRUE(l->is_difference(c.line)) << styles(l) << " " << styles(r);
    put_cursor(l, c.line);
    ASSERT_TRUE(l->apply_line_change(1, nullptr));
    EXPECT_EQ(saved(l, "l"), c.left_after);
    EXPECT_EQ(styles(l), c.left_styles);
    EXPECT_EQ(styles(r), c.right_styles);
  }
  // An unchanged line has nothing to take.
  compare("same\n", "same\n");
  clear_messages();
  EXPECT_FALSE(l->apply_line_change(1, nullptr));
  EXPECT_EQ(all_messages(), "No difference on this line\n");
  EXPECT_FALSE(l->modified);
}

// diff-undo takes the newest step of either pane: a line typed into one pane alone, then the
// shared step on both.
TEST_F(DiffCommandsTest, UndoFollowsTheNewestStepOfEitherPane) {
  compare("a\nb\nc\nd\n", "a\nc\nd\ne\n");
  put_cursor(l, 1);
  ASSERT_TRUE(l->apply_line_change(1, nullptr));
  const std::string left_applied = text_of(l);
  put_cursor(r, 0);
  type({'z'}, r);
  ASSERT_EQ(text_of(r).substr(0, 3), "za\n");
  ASSERT_TRUE(l->diff_undo(1, nullptr));   // the typing only
  EXPECT_EQ(text_of(r).substr(0, 2), "a\n");
  EXPECT_EQ(text_of(l), left_applied);
  ASSERT_TRUE(l->diff_undo(1, nullptr));   // both sides of the shared step
  EXPECT_EQ(styles(l), ".5..F.");
  EXPECT_EQ(styles(r), ".F..4.");
  EXPECT_FALSE(l->diff_undo(1, nullptr));
  ASSERT_TRUE(l->diff_redo(1, nullptr));   // the oldest undone: the shared step
  EXPECT_EQ(styles(l), "...F.");
  ASSERT_TRUE(l->diff_redo(1, nullptr));
  EXPECT_EQ(text_of(r).substr(0, 3), "za\n");

  // A shared step whose other half can no longer be redone is not redone on one side.
  ASSERT_TRUE(l->diff_undo(1, nullptr));
  ASSERT_TRUE(l->diff_undo(1, nullptr));
  put_cursor(l, 0);
  type({'y'}, l);                          // cuts the left's redo history
  const std::string left = text_of(l), right = text_of(r);
  clear_messages();
  EXPECT_FALSE(r->diff_redo(1, nullptr));
  EXPECT_EQ(text_of(l), left);
  EXPECT_EQ(text_of(r), right);
  EXPECT_EQ(all_messages(), "The other side's half of this step is gone: nothing redone\n");
}

// make-diff compares the buffers as they are now and forgets a history whose offsets counted
// the old filler lines: an undo afterwards would put text in the wrong places.
TEST_F(DiffCommandsTest, MakeDiffRealignsAndForgetsTheHistory) {
  compare("a\nb\nc\nd\n", "a\nc\nd\ne\n");
  put_cursor(l, 1);
  ASSERT_TRUE(l->apply_line_change(1, nullptr));
  ASSERT_TRUE(r->make_diff(1, nullptr));
  EXPECT_EQ(text_of(l), "a\nc\nd\n\n");
  EXPECT_EQ(styles(l), "...F.");
  EXPECT_EQ(styles(r), "...4.");
  EXPECT_EQ(l->get_undo_block_num(true), 0u);
  EXPECT_EQ(r->get_undo_block_num(true), 0u);
  const std::string left = text_of(l), right = text_of(r);
  EXPECT_FALSE(l->diff_undo(1, nullptr));
  EXPECT_EQ(text_of(l), left);
  EXPECT_EQ(text_of(r), right);
}

// Every line end written as `end` (the files made here hold no lone CR).
std::string with_ends(const std::string& s, const char* end) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == '\n') out += end;
    else out += s[i];
  }
  return out;
}

// What the taking side's file becomes once it took every line: the giver's file, written with
// the taker's line ends when its lines all end one way (a file that mixes them keeps the
// giver's).
std::string taken_file(const std::string& giver_file, const NuvWidget* giver,
                       const NuvWidget* taker) {
  if (taker->write_crlf) return with_ends(giver_file, "\r\n");
  if (giver->write_crlf && !taker->buffer->cr_line_ends) return with_ends(giver_file, "\n");
  return giver_file;
}

// A CR-LF file holds its lines without the CR, a file mixing both ends keeps it: between the
// two the comparison sees "b" CR-LF and "b" LF alike and marks neither.
bool ends_compared_apart(const NuvWidget* a, const NuvWidget* b) {
  return (a->write_crlf && b->buffer->cr_line_ends) || (b->write_crlf && a->buffer->cr_line_ends);
}

// A last line with and without its newline, one side or both, an empty file, CR-LF and LF: the
// side that takes a line ends as the other does where it takes the other's last line, line
// ends cross as the same bytes on disk into a file that keeps its CRs in the text and in the
// taker's way into a file whose lines all end one way, and the giver's file is not touched.
TEST_F(DiffCommandsTest, TakenLinesTakeTheirEnds) {
  struct Case {
    const char* left;
    const char* right;
    int line;                  // the one line taken; -1 every marked line, from the top
    const char* left_taken;    // the file after the left took; null: the right's
    const char* right_taken;   // after the right took; null: the left's
  } cases[] = {
      {"x\n", "x", 0, nullptr, nullptr},
      {"a\nx\n", "a\nx", 1, nullptr, nullptr},
      {"a\nx", "a\n", 1, nullptr, nullptr},
      {"", "x", 0, nullptr, nullptr},
      {"", "x\n", 0, nullptr, nullptr},
      {"x\ny", "x\n", 1, nullptr, nullptr},
      {"a\nx", "a\nb\nc\n", -1, nullptr, nullptr},
      {"a\nb", "c\nd\n", -1, nullptr, nullptr},
      // Above the taker's last line its end stays; at its last line it takes the giver's.
      // (a x against a b c faces a filler with b, x with c.)
      {"a\nb\n", "c\nd", 0, "c\nb\n", "a\nd"},
      {"a\nx", "a\nb\nc\n", 1, "a\nb\nx", "a\nc\n"},
      {"a\nx", "a\nb\nc\n", 2, "a\nc\n", "a\nb\nx"},
      {"a\r\nb\r\n", "a\nc\n", -1, "a\r\nc\r\n", "a\nb\n"},            // CR-LF against LF
      {"a\r\nb\r\n", "a\r\nc\n", -1, "a\r\nc\r\n", "a\r\nb\r\n"},      // against both
      {"a\r\nb\n", "a\nc\r\nd", -1, nullptr, nullptr},                 // both against both
      {"x\r\n", "y", -1, nullptr, "x\n"},
      {"a\r\nb\r\n", "a\r\nbb\nz\n", -1, "a\r\nbb\r\nz\r\n", nullptr},
      // x CR-LF and x LF compare alike there: unmarked, x keeps its end
      {"a\r\nx\r\n", "a\r\nx\nb", -1, "a\r\nx\r\nb", "a\r\nx\n"},
  };
  for (const Case& c : cases) {
    for (bool left_takes : {true, false}) {
      SCOPED_TRACE(testing::PrintToString(c.left) + " " + testing::PrintToString(c.right) +
                   (left_takes ? " left takes" : " right takes"));
      compare_files(c.left, c.right);
      NuvWidget* taker = left_takes ? l : r;
      take(taker, c.line);
      ASSERT_FALSE(HasFatalFailure());
      const char* giver_file = left_takes ? c.right : c.left;
      const char* taken = left_takes ? c.left_taken : c.right_taken;
      EXPECT_EQ(saved(taker, "taker"), taken ? taken : giver_file);
      EXPECT_EQ(saved(left_takes ? r : l, "giver"), giver_file);
    }
  }
}

// Over random pairs of small files (LF, CR-LF or both; with or without a final newline, empty),
// taking every marked line from one side, one at a time in any order, turns the taker's file
// into the giver's and leaves the giver's as it was; diff-undo then gives back both panes as
// compared, and diff-redo the taken state again.
TEST_F(DiffCommandsTest, TakingEveryLineMakesTheFilesAlike) {
  std::mt19937 rng(60);
  const char* words[] = {"a", "b", "c", "", "a b", "ab", "x"};
  auto file = [&]() {
    const int ends = (int)(rng() % 3);   // LF, CR-LF, both
    const int n = (int)(rng() % 5);
    std::string s;
    for (int i = 0; i < n; i++) {
      s += words[rng() % 7];
      if (i + 1 < n || rng() % 2) s += ends == 1 || (ends == 2 && rng() % 2) ? "\r\n" : "\n";
    }
    return s;
  };
  for (int trial = 0; trial < 150; trial++) {
    const std::string files[2] = {file(), file()};
    for (int taker_side = 0; taker_side < 2; taker_side++) {
      SCOPED_TRACE(testing::PrintToString(files[0]) + " " + testing::PrintToString(files[1]) +
                   (taker_side == 0 ? " left takes" : " right takes"));
      compare_files(files[0], files[1]);
      NuvWidget* taker = taker_side == 0 ? l : r;
      NuvWidget* giver = taker_side == 0 ? r : l;
      const std::string compared[2] = {state(l), state(r)};
      int steps = 0;
      for (std::vector<int> m = marked(); !m.empty(); m = marked(), steps++) {
        ASSERT_LT(steps, 20) << "the marks do not run out";
        take(taker, m[rng() % m.size()]);
        ASSERT_FALSE(HasFatalFailure());
      }
      const std::string taken[2] = {state(l), state(r)};
      for (int i = 0; i < steps; i++) ASSERT_TRUE(taker->diff_undo(1, nullptr));
      EXPECT_FALSE(giver->diff_undo(1, nullptr));
      EXPECT_EQ(state(l), compared[0]);
      EXPECT_EQ(state(r), compared[1]);
      for (int i = 0; i < steps; i++) ASSERT_TRUE(giver->diff_redo(1, nullptr));
      EXPECT_EQ(state(l), taken[0]);
      EXPECT_EQ(state(r), taken[1]);
      const std::string& giver_file = files[1 - taker_side];
      if (ends_compared_apart(l, r))
        EXPECT_EQ(with_ends(saved(taker, "taker"), "\n"), with_ends(giver_file, "\n"));
      else
        EXPECT_EQ(saved(taker, "taker"), taken_file(giver_file, giver, taker));
      EXPECT_EQ(saved(giver, "giver"), giver_file);
    }
  }
}

}  // namespace
