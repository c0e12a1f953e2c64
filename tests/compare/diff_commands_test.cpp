// The comparison commands on two linked panes of a comparison window without a display:
// walking the differences, taking a line from the other side, undoing and redoing both sides,
// comparing again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../commands/command_fixture.h"
#include "../commands/editor_window_stub.h"
#include "compare/comparison_link.h"
#include "core/compare/side_by_side.h"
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

}  // namespace
