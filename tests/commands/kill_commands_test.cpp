#include "command_fixture.h"

using namespace keys;

namespace {

class KillCommandsTest : public CommandTest {};

// Two kill-line commands in a row make one record of the whole line, which a yank puts back
// (kill-end-of-line, the default binding, is a key case in tests/keys).
TEST_F(KillCommandsTest, KillLineTwiceThenYankRestoresTheText) {
  const struct {
    const char* what;
    const char* binding;
    std::string after_first, after_second;
    const char* first_message;
    const char* second_message;
  } cases[] = {
      {"emacs-kill-line", "^K emacs-kill-line\n", "x\nyz", "yz", "2 chars removed",
       "4 chars removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bind(c.binding);
    NuvWidget::cur_killed_blk = 0;
    set_text("xab\nyz", 1);
    type({kCtrlK});
    EXPECT_EQ(text(), c.after_first);
    EXPECT_EQ(last_message(), c.first_message);
    type({kCtrlK});
    EXPECT_EQ(text(), c.after_second);
    EXPECT_EQ(last_message(), c.second_message);
    type({kCtrlY});
    EXPECT_EQ(text(), "xab\nyz");
    type({kEsc, '2', kCtrlY});   // one record only
    EXPECT_EQ(text(), "xab\nyz");
  }
}

// The default kill-end-of-line's cases are key cases in tests/keys.
TEST_F(KillCommandsTest, KillLineCases) {
  const struct {
    const char* what;
    const char* binding;
    std::string text;
    int cursor;
    std::vector<int> keys;
    std::string result;
    const char* message;
  } cases[] = {
      {"emacs: a count kills whole lines", "^K emacs-kill-line\n", "ab\ncd\nef", 1,
       {kEsc, '2', kCtrlK}, "ef", "6 chars removed"},
      {"emacs: at the buffer end nothing", "^K emacs-kill-line\n", "ab", 2, {kCtrlK}, "ab",
       "0 char removed"},
      {"emacs: a second kill at the end refuses", "^K emacs-kill-line\n", "ab\ncd", 4,
       {kCtrlK, kCtrlK}, "ab\nc", "1 char removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bind(c.binding);
    set_text(c.text, c.cursor);
    clear_messages();
    type(c.keys);
    EXPECT_EQ(text(), c.result);
    EXPECT_EQ(last_message(), c.message);
  }

  // Right after a kill-line, one with a count (a macro's, say) neither merges nor kills.
  bind("^K emacs-kill-line\n");
  set_text("ab\ncd", 1);
  type({kCtrlK});
  NuvWidget::Command kill = &NuvWidget::emacs_kill_line;
  EXPECT_FALSE(run(kill, 2, NuvWidget::key_arg(kCtrlK)));
  EXPECT_EQ(text(), "a\ncd");
  EXPECT_EQ(w->dispatch->kill_append, 0);
}

// The stack is shared: a second kill-line merges only into the record it pushed itself, never
// into what another pane pushed on top meanwhile.
TEST_F(KillCommandsTest, MergeOnlyIntoOwnRecordOnTop) {
  bind("^K emacs-kill-line\n");
  NuvWidget* v = make();
  set_text("xab\nyz", 1);
  set_text("hello", 0, v);
  type({kCtrlK});
  EXPECT_EQ(text(), "x\nyz");
  type({kEsc, 'k'}, v);   // copy-line in the other pane
  EXPECT_EQ(text_of(v), "hello");
  type({kCtrlK});
  EXPECT_EQ(text(), "yz");
  EXPECT_EQ(text_of(v), "hello");

  const struct {
    int n;
    const char* record;
  } stack[] = {{1, "x\n"}, {2, "hello"}, {3, "ab"}};
  for (const auto& r : stack) {
    SCOPED_TRACE(r.n);
    set_text("", 0);
    type({kEsc, (char)('0' + r.n), kCtrlY});
    EXPECT_EQ(text(), r.record);
  }
}

// Dropped records are gone: the next kill takes their place instead of sitting above them.
TEST_F(KillCommandsTest, DroppedRecordsStayDropped) {
  bind("^Xk pop-kill-stack\n");
  set_text("A\nB\nC\n", 0);
  type({kCtrlR, kCtrlR});
  EXPECT_EQ(text(), "C\n");
  type({kCtrlX, 'k'});   // drops "B\n"
  type({kCtrlR});
  EXPECT_EQ(text(), "");
  type({kEsc, '2', kCtrlY});
  EXPECT_EQ(text(), "A\n");
  set_text("", 0);
  type({kEsc, '3', kCtrlY});
  EXPECT_EQ(text(), "");

  // more than there are: nothing is dropped
  NuvWidget::Command pop = &NuvWidget::pop_kill_stack;
  EXPECT_FALSE(run(pop, 3, NuvWidget::key_arg('k')));
  type({kCtrlY});
  EXPECT_EQ(text(), "C\n");
}

TEST_F(KillCommandsTest, YankingFromAnEmptyStackFails) {
  set_text("ab", 1);
  NuvWidget::Command yank = &NuvWidget::yank_cmd;
  EXPECT_FALSE(run(yank, 1, NuvWidget::key_arg(kCtrlY)));
  EXPECT_EQ(last_message(), "Empty kill-stack");
  EXPECT_EQ(text(), "ab");
}

TEST_F(KillCommandsTest, CopiesLeaveTheText) {
  set_text("hello world\nnext", 6);
  type({kEsc, 'k'});
  EXPECT_EQ(last_message(), "5 chars copied");
  type({kCtrlE});
  clear_messages();
  type({kEsc, 'k'});
  EXPECT_EQ(last_message(), "0 char copied");
  type({kCtrlAt, kEsc, 'b', kEsc, 'w'});
  EXPECT_EQ(last_message(), "5 chars copied");
  clear_messages();
  type({kCtrlAt, kEsc, 'w'});   // point on the mark: nothing, silently
  EXPECT_EQ(messages(), std::vector<std::string>({"Mark Set", "Esc-"}));
  EXPECT_EQ(text(), "hello world\nnext");

  type({kEsc, '>', kCtrlY, kEsc, '2', kCtrlY});
  EXPECT_EQ(text(), "hello world\nnextworldworld");

  // the clipboard argument is taken for one push only
  bind("^Xk copy-line(clipboard)\n");
  type({kEsc, '<', kCtrlX, 'k'});
  EXPECT_FALSE(w->kill_to_clipboard);
  clear_messages();
  NuvWidget::Command copy = &NuvWidget::copy_cmd;
  EXPECT_FALSE(run(copy, 1, NuvWidget::key_arg(kCtrlAt)));
  EXPECT_EQ(last_message(), "No selection.");
}

}  // namespace

// In a file that keeps its CR bytes, a yank into a CR-LF line ends its new lines as that line
// does, unless the text was killed in such a file: then its line ends are the file's own bytes
// and come back as they went (a kill and a yank in place change nothing).
TEST_F(KillCommandsTest, YankIntoACrLfLineOfMixedEndings) {
  const std::string mixed = "a\r\n\nbc\r\nd\n";   // an empty LF line between CR-LF lines
  const struct {
    const char* what;
    bool from_plain;        // killed in a buffer whose lines are all LF
    std::string killed;     // the line killed there
    int yank_at;            // where it goes in `mixed` (after the kill, in the same buffer)
    std::string result;
  } cases[] = {
      {"plain text into the middle of a CR-LF line", true, "one\n", 5, "a\r\n\nbone\r\nc\r\nd\n"},
      {"plain text at the start of a CR-LF line", true, "one\n", 4, "a\r\n\none\r\nbc\r\nd\n"},
      {"the empty LF line killed and yanked in place", false, "", 3, "a\r\n\nbc\r\nd\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NuvWidget::cur_killed_blk = 0;
    NuvWidget* plain = make();
    if (c.from_plain) {
      set_text(c.killed + "rest", 0, plain);
      type({kCtrlK, kCtrlK}, plain);
      set_text(mixed, c.yank_at);
    } else {
      set_text(mixed, 3);
    }
    w->buffer->cr_line_ends = true;
    if (!c.from_plain) {
      type({kCtrlK});   // the empty line's LF
      EXPECT_EQ(text(), "a\r\nbc\r\nd\n");
    }
    type({kCtrlY});
    EXPECT_EQ(text(), c.result);
  }
}
