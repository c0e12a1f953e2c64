#include "core/text/raw_ranges.h"
#include "command_fixture.h"

#include <cstring>

using namespace keys;

namespace {

class MovementCommandsTest : public CommandTest {
protected:
  void TearDown() override {
    NuvWidget::mode_quote_regions = nullptr;
    NuvWidget::mode_jump_type = nullptr;
    CommandTest::TearDown();
  }
};

// Keys typed into the default keymap: where the cursor ends and what the status line says.
TEST_F(MovementCommandsTest, KeysMoveTheCursor) {
  const struct {
    const char* what;
    std::string text;
    int cursor;
    std::vector<int> keys;
    int point;
    const char* message;   // the last one shown, or null
  } cases[] = {
      // (counts given to ^F, then typing, are key cases in tests/keys)
      {"Esc 3 ^F two bytes before the end", "abcde", 3, {kEsc, '3', kCtrlF}, 3, "End of Buffer"},
      {"^B at the start", "abc", 0, {kCtrlB}, 0, "Beginning of Buffer"},
      {"^U ^B", "abcdef", 6, {kCtrlU, kCtrlB}, 2, nullptr},
      {"Esc f", "one two three", 0, {kEsc, 'f'}, 4, nullptr},
      {"Esc 2 Esc f", "one two three", 0, {kEsc, '2', kEsc, 'f'}, 8, nullptr},
      {"Esc e", "one two", 0, {kEsc, 'e'}, 3, nullptr},
      {"Esc b", "one two", 7, {kEsc, 'b'}, 4, nullptr},
      {"Esc b at the start", "one", 0, {kEsc, 'b'}, 0, "Beginning of Buffer"},
      {"^E", "one\ntwo", 0, {kCtrlE}, 3, nullptr},
      {"^A", "one\ntwo", 6, {kCtrlA}, 4, nullptr},
      {"^N to a shorter line", "abcdef\nab\nabcdef", 4, {kCtrlN}, 9, nullptr},
      {"^N ^N keeps the goal column", "abcdef\nab\nabcdef", 4, {kCtrlN, kCtrlN}, 14, nullptr},
      {"Esc 2 ^P", "abcdef\nab\nabcdef", 14, {kEsc, '2', kCtrlP}, 4, nullptr},
      {"^P on the first line", "ab\ncd", 1, {kCtrlP}, 1, "Top of Buffer"},
      {"^N on the last line", "ab\ncd", 4, {kCtrlN}, 4, "Bottom of Buffer"},
      {"Esc >", "ab\ncd", 1, {kEsc, '>'}, 5, nullptr},
      {"Esc <", "ab\ncd", 4, {kEsc, '<'}, 0, nullptr},
      {"^X^X with the mark", "abcdef", 1, {kCtrlAt, kCtrlF, kCtrlF, kCtrlX, kCtrlX}, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text(c.text, c.cursor);
    clear_messages();
    type(c.keys);
    EXPECT_EQ(at(), c.point);
    EXPECT_EQ(text(), c.text);
    if (c.message) {
      EXPECT_EQ(last_message(), c.message);
    }
    EXPECT_EQ(w->dispatch->numarg, 1);
  }
}

// Movement works in a read-only buffer, where editing refuses.
TEST_F(MovementCommandsTest, ReadOnlyBufferStillMoves) {
  set_text("abc def", 0);
  w->read_only = true;
  type({kEsc, 'f', kCtrlF, kCtrlE});
  EXPECT_EQ(at(), 7);
  type({kCtrlD, kCtrlH, 'x'});
  EXPECT_EQ(text(), "abc def");
}

// A raw UTF-8 sequence (here the euro sign) is one character; the same bytes when they are not
// raw are three Latin-1 characters (a-circumflex and two codes), whatever the file's encoding.
TEST_F(MovementCommandsTest, Utf8CharactersAreWhole) {
  set_text("a\xe2\x82\xac" "b", 1);
  w->utf8_file = true;
  type({kCtrlF});
  EXPECT_EQ(at(), 4);
  type({kCtrlB});
  EXPECT_EQ(at(), 1);
  type({kEsc, '2', kCtrlF});
  EXPECT_EQ(at(), 5);
  set_text("a\xe2\x82\xac" "b", 1);
  w->raw->clear();
  type({kCtrlF});
  EXPECT_EQ(at(), 2);
}

TEST_F(MovementCommandsTest, SelectionArgumentExtendsTheSelection) {
  bind("^A forward-char(selection)\n^B backward-char( \"selection\")\n^N next-line(selection)\n");
  set_text("abcdef\nghij", 0);
  type({kEsc, '5', kCtrlA, kCtrlA});   // the count is not used
  EXPECT_EQ(w->sel_start, w->buf_start);
  EXPECT_EQ(w->sel_end, w->buf_start + 2);
  EXPECT_TRUE(w->sel_shown);
  type({kCtrlB});
  EXPECT_EQ(w->sel_end, w->buf_start + 1);
  type({kCtrlN});
  EXPECT_EQ(w->sel_start, w->buf_start);
  EXPECT_EQ(w->sel_end, w->buf_start + 8);

  // another command hides it: the next selection starts afresh
  type({kCtrlE});
  EXPECT_FALSE(w->sel_shown);
  type({kCtrlB});
  EXPECT_EQ(w->sel_start, w->buf_end);
  EXPECT_EQ(w->sel_end, w->buf_end - 1);

  // a failed step leaves no half-made selection behind
  type({kEsc, '>'});
  clear_messages();
  type({kCtrlA});
  EXPECT_EQ(last_message(), "End of Buffer");
  EXPECT_EQ(w->sel_start, nullptr);
}

TEST_F(MovementCommandsTest, GotoLine) {
  const std::string t = "one\ntwo\nthree\n";
  const struct {
    const char* what;
    int cursor;
    std::vector<int> keys;
    int point;
  } cases[] = {
      {"Esc 3 ^G", 0, {kEsc, '3', kCtrlG}, 8},
      {"Esc 1 ^G goes to the start", 5, {kEsc, '1', kCtrlG}, 0},
      {"^U ^G: line 4", 0, {kCtrlU, kCtrlG}, 14},
      {"^G alone needs a typed number", 5, {kCtrlG}, 5},
      {"past the end: no move", 5, {kEsc, '5', kCtrlG}, 5},
      {"far past the end", 5, {kEsc, '9', '9', '9', '9', '9', '9', '9', '9', kCtrlG}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text(t, c.cursor);
    type(c.keys);
    EXPECT_EQ(at(), c.point);
  }
  NuvWidget::Command go = &NuvWidget::goto_line;
  set_text(t, 5);
  EXPECT_FALSE(run(go, 9, NuvWidget::key_arg(kCtrlG)));
  EXPECT_EQ(at(), 5);

  // With soft wrap on, a soft break is no line end.
  set_text("aa bb\ncc\ndd", 0);
  w->soft_wrap = true;
  w->buf_start[2] = '\n';
  w->attr_start[2] = NuvWidget::kSoftBreak;
  w->lines_stale = 1;
  type({kEsc, '2', kCtrlG});
  EXPECT_EQ(at(), 6);
  type({kEsc, '1', kCtrlG});
  EXPECT_EQ(at(), 0);
  type({kEsc, '4', kCtrlG});
  EXPECT_EQ(at(), 0);
  type({kShiftControlBase + kCtrlE});   // end of the hard line, over the soft break
  EXPECT_EQ(at(), 5);
  type({kShiftCtrlA});
  EXPECT_EQ(at(), 0);
  type({kCtrlE});   // end of the screen line
  EXPECT_EQ(at(), 2);
}

TEST_F(MovementCommandsTest, EmptyLines) {
  bind("^S^E next-empty-line\n^S^A prev-empty-line\n");
  const std::string t = "a\n\nb\n\nc";
  const struct {
    const char* what;
    std::string text;
    int cursor;
    int key;
    int point;
  } cases[] = {
      {"next from the first line", t, 0, 'E', 2},
      {"next from an empty line", t, 2, 'E', 5},
      {"next after the last one", t, 5, 'E', 7},
      {"no empty line: the end", "ab\ncd", 0, 'E', 5},
      {"prev from the end", t, 7, 'A', 5},
      {"prev from an empty line", t, 5, 'A', 2},
      {"prev before the first one", t, 2, 'A', 0},
      {"an empty first line", "\nab", 3, 'A', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text(c.text, c.cursor);
    type({kCtrlS, c.key & 31});
    EXPECT_EQ(at(), c.point);
  }
}

// Seven numbered marks in a ring; goto-next-mark walks the mark and then each of them.
TEST_F(MovementCommandsTest, MarkRing) {
  set_text("0123456789", 0);
  for (int i = 0; i < 7; i++) {
    w->move_point_to(w->buf_start + i);
    type({kCtrlZ});
    EXPECT_EQ(last_message(), "Mark #" + std::to_string(i + 1) + " Set");
  }
  w->move_point_to(w->buf_start + 7);
  type({kCtrlZ});
  EXPECT_EQ(last_message(), "Mark #1 Set");
  EXPECT_EQ(w->n_marks, 7);
  EXPECT_EQ(w->pos_slot[1], w->buf_start + 7);
  EXPECT_EQ(w->pos_slot[2], w->buf_start + 1);

  NuvWidget::Command set_mark = &NuvWidget::set_a_mark;
  EXPECT_FALSE(run(set_mark, 1, NuvWidget::key_arg(kCtrlZ)));
  EXPECT_EQ(last_message(), "Already marked (#1)");
  w->move_point_to(w->buf_start + 3);
  type({kCtrlZ});
  EXPECT_EQ(last_message(), "Already marked (#4)");

  // the cycle: mark #7 (at 6), then the mark (set at 9), then mark #1 ...
  w->move_point_to(w->buf_start + 9);
  type({kCtrlAt});
  EXPECT_EQ(last_message(), "Mark Set");
  w->cur_mark = 6;
  const struct {
    const char* message;
    int point;
  } steps[] = {{"Mark #7", 6}, {"Mark #0", 9}, {"Mark #1", 7}, {"Mark #2", 1}};
  for (const auto& s : steps) {
    type({kCtrlX, kCtrlJ});
    EXPECT_EQ(last_message(), s.message);
    EXPECT_EQ(at(), s.point);
  }

  // marks are tracked positions: an edit before them shifts them
  type({kEsc, '<', 'x'});
  EXPECT_EQ(w->pos_slot[1], w->buf_start + 8);
}

TEST_F(MovementCommandsTest, GotoNextMarkWithoutNumberedMarks) {
  NuvWidget* v = make();
  set_text("abcdef", 4, v);
  v->mark() = v->buf_start + 2;
  v->key_to_command(kCtrlX);
  v->key_to_command(kCtrlJ);
  EXPECT_EQ(last_message(), "Mark #0");
  EXPECT_EQ(v->point, v->buf_start + 2);
}

// The view scrolls by lines and the cursor follows; the top line never leaves the text.
TEST_F(MovementCommandsTest, ScrollingKeepsTheTopLineInTheText) {
  std::string t;
  for (int i = 0; i < 10; i++) t += std::to_string(i) + "\n";
  t.pop_back();   // ten lines
  set_text(t, 0);
  clear_messages();

  NuvWidget::Command down = &NuvWidget::scroll_down;
  NuvWidget::Command up = &NuvWidget::scroll_up;
  EXPECT_FALSE(run(down, 1, NuvWidget::key_arg(kCtrlN)));
  EXPECT_EQ(at(), 0);

  type({kEsc, '5', '0', kCtrlX, kCtrlP});
  EXPECT_EQ(w->top_line, 9);
  EXPECT_EQ(w->cur_line, 9);
  EXPECT_EQ(at(), 18);
  EXPECT_FALSE(run(up, 1, NuvWidget::key_arg(kCtrlP)));
  EXPECT_EQ(w->top_line, 9);

  type({kEsc, '3', kCtrlX, kCtrlN});
  EXPECT_EQ(w->top_line, 6);
  EXPECT_EQ(w->cur_line, 6);
  type({kEsc, '9', kCtrlX, kCtrlN});
  EXPECT_EQ(w->top_line, 0);
  EXPECT_EQ(w->cur_line, 0);

  // leaving the word-replace submode on the way
  w->word_replace = true;
  type({kCtrlX, kCtrlP});
  EXPECT_FALSE(w->word_replace);
}

TEST_F(MovementCommandsTest, CenterCurline) {
  std::string t;
  for (int i = 0; i < 10; i++) t += std::to_string(i) + "\n";
  set_text(t, 16);   // line 8
  w->n_visible = 6;
  const struct {
    const char* what;
    std::vector<int> keys;
    int top;
  } cases[] = {
      {"^L: the middle", {kCtrlL}, 5},
      {"^U ^L: the top", {kCtrlU, kCtrlL}, 8},
      {"^U ^U ^L: the bottom", {kCtrlU, kCtrlU, kCtrlL}, 3},
      {"Esc 2 ^L: two lines down", {kEsc, '2', kCtrlL}, 6},
      {"Esc 9 ^L: not above the text", {kEsc, '9', kCtrlL}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w->top_line = 1;
    type(c.keys);
    EXPECT_EQ(w->top_line, c.top);
    EXPECT_EQ(at(), 16);
  }
  NuvWidget::Command center = &NuvWidget::center_curline;
  EXPECT_TRUE(run(center, -50, NuvWidget::key_arg(kCtrlL)));
  EXPECT_EQ(w->top_line, w->n_lines - 1);
}

TEST_F(MovementCommandsTest, Pages) {
  std::string t;
  for (int i = 0; i < 20; i++) t += "l" + std::to_string(i) + "\n";
  set_text(t, 0);
  w->n_visible = 4;
  type({kCtrlV});
  EXPECT_EQ(w->top_line, 3);
  EXPECT_EQ(w->cur_line, 3);
  type({kEsc, 'v'});
  EXPECT_EQ(w->top_line, 0);
  EXPECT_EQ(w->cur_line, 0);
  clear_messages();
  type({kEsc, 'v'});
  EXPECT_EQ(last_message(), "First Page");
  set_text("a\nb", 0);
  type({kCtrlV});
  EXPECT_EQ(last_message(), "Last Page");
}

TEST_F(MovementCommandsTest, Brackets) {
  set_text("f(a(b)c) x", 0);
  type({kEsc, ')'});
  EXPECT_EQ(at(), 8);
  type({kEsc, '('});
  EXPECT_EQ(at(), 1);
  set_text("{ [a] }", 7);
  type({kCtrlS, '{'});
  EXPECT_EQ(at(), 0);
  type({kCtrlS, ']'});
  EXPECT_EQ(at(), 5);

  // A mode with quoted regions makes the search skip strings.
  set_text("f(\")\") x", 0);
  type({kEsc, ')'});
  EXPECT_EQ(at(), 4);
  NuvWidget::mode_quote_regions = [](NuvMode*) { return true; };
  set_text("f(\")\") x", 0);
  type({kEsc, ')'});
  EXPECT_EQ(at(), 6);
}

// Spelling marks are jumped to, and only the search highlight while it is shown.
TEST_F(MovementCommandsTest, UnderlinedWords) {
  set_text("aa bb cc dd", 0);
  w->attr_start[3] = w->attr_start[4] = 1 << 5;   // misspelt
  w->attr_start[9] = w->attr_start[10] = 7 << 5;  // the search highlight
  type({kCtrlJ});
  EXPECT_EQ(at(), 5);
  clear_messages();
  type({kCtrlJ});
  EXPECT_EQ(last_message(), "Navigation Fails");
  EXPECT_EQ(at(), 5);

  w->move_point_to(w->buf_start);
  w->dispatch->highlight_age = 0;
  type({kCtrlJ});
  EXPECT_EQ(at(), 11);

  NuvWidget::mode_jump_type = [](NuvMode*) { return 4; };   // several variants only
  w->attr_start[6] = 2 << 5;
  w->move_point_to(w->buf_start);
  type({kCtrlJ});
  EXPECT_EQ(at(), 7);
}

}  // namespace
