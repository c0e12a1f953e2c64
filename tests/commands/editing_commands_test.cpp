#include "command_fixture.h"
#include "commands/spelling_state.h"

#include <cstring>

using namespace keys;

namespace {

class EditingCommandsTest : public CommandTest {
protected:
  // The spelling commands install the real corrector at start-up; a stand-in put in by a test
  // must not outlive it, nor must the corrector be left out for the tests that follow.
  void SetUp() override {
    CommandTest::SetUp();
    saved_hook = NuvWidget::correct_typo_hook;
    saved_strict = edit_options.strict_accent_check;
    NuvWidget::correct_typo_hook = nullptr;
  }
  void TearDown() override {
    NuvWidget::correct_typo_hook = saved_hook;
    edit_options.strict_accent_check = saved_strict;
    CommandTest::TearDown();
  }
  bool (*saved_hook)(NuvWidget*, int, bool) = nullptr;
  bool saved_strict = true;
};

// Keys typed into the default keymap: the text, the cursor, and the last status message.
TEST_F(EditingCommandsTest, KeysEditTheText) {
  const struct {
    const char* what;
    std::string text;
    int cursor;
    std::vector<int> keys;
    std::string result;
    int point;
    const char* message;   // the last one shown, or null
  } cases[] = {
      // case changes over raw UTF-8 bytes in the buffer (the other case changes, and
      // twiddling, are key cases in tests/keys)
      {"Esc c on a raw UTF-8 initial", "\xc3\xa9t", 2, {kEsc, 'c'}, "\xc3\xa9t", 2, nullptr},
      {"Esc u leaves signs and raw UTF-8", "a\xf7" "b\xe2\x82\xac" "c\xd7" "d", 0, {kEsc, 'u'},
       "A\xf7" "B\xe2\x82\xac" "C\xd7" "D", 9, nullptr},
      {"Esc l leaves signs and raw UTF-8", "A\xd7" "B\xc3\xa9\xc9", 0, {kEsc, 'l'},
       "a\xd7" "b\xc3\xa9\xe9", 6, nullptr},
      // characters
      {"^D", "abc", 1, {kCtrlD}, "ac", 1, nullptr},
      {"Esc 3 ^D too near the end", "abc", 1, {kEsc, '3', kCtrlD}, "abc", 1, "End of Buffer"},
      {"^D at the end", "abc", 3, {kCtrlD}, "abc", 3, "End of Buffer"},
      {"^H", "abc", 2, {kCtrlH}, "ac", 1, nullptr},
      {"^U ^H", "abcdef", 5, {kCtrlU, kCtrlH}, "af", 1, nullptr},
      {"^H at the start", "abc", 0, {kCtrlH}, "abc", 0, "Beginning of Buffer"},
      // words and lines
      {"Esc d", "one two", 0, {kEsc, 'd'}, " two", 0, nullptr},
      {"Esc ^H", "one two", 7, {kEsc, kCtrlH}, "one ", 4, nullptr},
      {"Esc d at the end", "one", 3, {kEsc, 'd'}, "one", 3, "End of Buffer"},
      {"^S^X takes the blanks after", "one two  three", 5, {kCtrlS, kCtrlX}, "one three", 4,
       nullptr},
      {"^S^X leaves the line end", "a b\nc", 2, {kCtrlS, kCtrlX}, "a \nc", 2, nullptr},
      {"^S^X on a blank", "a b", 1, {kCtrlS, kCtrlX}, "a b", 1, nullptr},
      {"^\\", "ab\ncdef", 5, {kCtrlBackslash}, "ab\nef", 3, nullptr},
      {"^\\ at a line start", "ab\ncd", 3, {kCtrlBackslash}, "ab\ncd", 3, nullptr},
      {"^O at a line start", "ab\ncd", 3, {kCtrlO}, "ab\n\ncd", 3, nullptr},
      {"Esc 3 ^M", "ab", 1, {kEsc, '3', kCtrlM}, "a\n\n\nb", 4, nullptr},
      {"Esc 3 Tab", "ab", 1, {kEsc, '3', kShiftTab}, "a\t\t\tb", 4, nullptr},
      {"^X# on line 2", "ab\ncd", 4, {kCtrlX, '#'}, "ab\nc2d", 5, nullptr},
      // regions
      {"^W", "abcdef", 1, {kCtrlAt, kCtrlF, kCtrlF, kCtrlF, kCtrlW}, "aef", 1, "3 chars removed"},
      {"^W without a region", "abc", 1, {kCtrlAt, kCtrlW}, "abc", 1, nullptr},
      {"^R", "ab\ncd\nef", 4, {kCtrlR}, "ab\nef", 3, "3 chars removed"},
      {"Esc 2 ^R", "ab\ncd\nef", 1, {kEsc, '2', kCtrlR}, "ef", 0, "6 chars removed"},
      {"^R on the empty last line", "ab\n", 3, {kCtrlR}, "ab\n", 3, "0 char removed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text(c.text, c.cursor);
    clear_messages();
    type(c.keys);
    EXPECT_EQ(text(), c.result);
    EXPECT_EQ(at(), c.point);
    if (c.message) {
      EXPECT_EQ(last_message(), c.message);
    }
  }
}

// A read-only buffer says why it refuses, and which key makes it writable; a comparison
// filler line refuses silently (the cursor merely stands on nothing).
TEST_F(EditingCommandsTest, ReadOnlyRefusalsSayWhyAndFillerLinesRefuseSilently) {
  const std::vector<std::vector<int>> edits = {
      {kCtrlD}, {kCtrlH}, {kCtrlT}, {kEsc, 'c'}, {kEsc, 'u'}, {kCtrlK}, {kCtrlR},
      {kCtrlO}, {kCtrlM}, {kEsc, 'd'}, {kCtrlX, kCtrlK}, {kCtrlY}, {kShiftTab}};
  for (const auto& keys : edits) {
    set_text("ab cd\nef", 4);
    w->read_only = true;
    clear_messages();
    type(keys);
    EXPECT_EQ(text(), "ab cd\nef") << keys[0];
    std::vector<std::string> said;
    for (const std::string& m : messages())   // the prefix keys show themselves first
      if (m != "Esc-" && m != "^X") said.push_back(m);
    EXPECT_EQ(said, std::vector<std::string>{
                        "Read-only buffer: Esc ` (toggle-read-only) makes it writable"})
        << keys[0];
    w->read_only = false;
  }
  set_text("ab\ncd", 2);
  w->attr_start[2] = 1;   // a comparison filler line
  clear_messages();
  type({kCtrlD, kCtrlT, kCtrlK, 'x'});
  EXPECT_EQ(text(), "ab\ncd");
  EXPECT_TRUE(messages().empty());
}

// A count repeats the text, not the edit: ten thousand newlines are one insertion.
TEST_F(EditingCommandsTest, CountsInsertWithOnePrimitiveCall) {
  const struct {
    const char* what;
    std::vector<int> keys;
    std::string result;
  } cases[] = {
      {"new-line", {kEsc, '1', '0', '0', '0', '0', kCtrlM}, std::string(10000, '\n')},
      {"open-line", {kEsc, '1', '0', '0', '0', '0', kCtrlO}, std::string(10000, '\n')},
      {"tabulation", {kEsc, '5', '0', '0', kShiftTab}, std::string(500, '\t')},
      {"self-insert", {kCtrlU, kCtrlU, kCtrlU, 'z'}, std::string(64, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text("", 0);
    int edits = w->edit_count;
    type(c.keys);
    EXPECT_EQ(text(), c.result);
    EXPECT_EQ(w->edit_count, edits + 1);
  }
  // repeat-command types a tab again
  EXPECT_EQ(w->dispatch->last_step.op, &NuvWidget::self_insert);
  set_text("", 0);
  type({kEsc, '3', kShiftTab});
  EXPECT_EQ(w->dispatch->last_step.op, &NuvWidget::self_insert);
  EXPECT_EQ(w->dispatch->last_step.numarg, 3);
  EXPECT_EQ(w->dispatch->last_step.arg, NuvWidget::key_arg(9));
}

TEST_F(EditingCommandsTest, DeleteCharKillsOnlySeveral) {
  set_text("abcdef", 0);
  type({kCtrlD});
  EXPECT_EQ(text(), "bcdef");
  EXPECT_EQ(NuvWidget::cur_killed_blk, 0);   // one character is not killed
  type({kEsc, '3', kCtrlD});
  EXPECT_EQ(text(), "ef");
  type({kCtrlY});
  EXPECT_EQ(text(), "bcdef");

  // In a UTF-8 file a count is of characters: here a raw é and a letter, three bytes.
  set_text("x\xc3\xa9" "ab", 1);
  w->utf8_file = true;
  type({kEsc, '2', kCtrlD});
  EXPECT_EQ(text(), "xb");
  type({kEsc, '<', kCtrlY});
  EXPECT_EQ(text(), "\xc3\xa9" "axb");
  set_text("a\xe2\x82\xac", 4);
  type({kCtrlH});
  EXPECT_EQ(text(), "a");
  set_text("x\xe2\x82\xac", 4);
  type({kCtrlT});
  EXPECT_EQ(text(), "\xe2\x82\xacx");
}

TEST_F(EditingCommandsTest, WordReplaceModeOverwritesWordsOnly) {
  set_text("abc def", 1);
  w->word_replace = true;
  type({kEsc, '4', 'x'});
  EXPECT_EQ(text(), "axxxx def");
  EXPECT_EQ(at(), 5);
}

// Clearing makes a new buffer: the text and the file name go (undo gives both back).
TEST_F(EditingCommandsTest, ClearBufferForgetsTheFile) {
  static std::string shown;
  shown = "unset";
  w->name_cb = [](NuvWidget*, const char* name) { shown = name; };
  set_text("some text", 4);
  w->file_name = strdup("/nowhere/notes.txt");
  w->file_name_len = (int)strlen(w->file_name);
  w->short_name = strdup("notes.txt");
  w->mtime = 1234;
  w->modified = false;
  type({kCtrlX, kCtrlK});
  EXPECT_EQ(text(), "");
  EXPECT_EQ(w->file_name, nullptr);
  EXPECT_EQ(w->short_name, nullptr);
  EXPECT_EQ(w->mtime, 0);
  EXPECT_EQ(shown, "");
  EXPECT_TRUE(w->modified);

  shown = "unset";
  type({kCtrlX, kCtrlK});   // already empty: nothing more happens
  EXPECT_EQ(shown, "unset");
}

TEST_F(EditingCommandsTest, InsertNumargAndString) {
  bind("^Xn insert-numarg\n^Xs insert-string(hello)\n");
  set_text("", 0);
  type({kEsc, '4', '2', kCtrlX, 'n', kCtrlX, 's'});
  EXPECT_EQ(text(), "42hello");
  NuvWidget::Command insert = &NuvWidget::insert_string_cmd;
  EXPECT_FALSE(run(insert, 5, nullptr));   // no text: nothing, and a failure
  EXPECT_EQ(text(), "42hello");
}

// ---- the spelling corrector's hooks

class TypoRestoreTest : public EditingCommandsTest {
protected:
  // The corrector has just replaced the word before the cursor; `typed` is what was typed.
  void corrected(const std::string& text_now, const char* typed) {
    set_text(text_now, (int)text_now.size());
    SpellingState& s = *w->spell_state;
    s.key_typed(true, false, (int64_t)text_now.size());
    memcpy(s.word_store(), typed, strlen(typed));
    s.word_replaced((int)strlen(typed));
    w->dispatch->previous_command = &NuvWidget::self_insert;
  }
};

// A letter typed after a corrected word shows that the word was not finished: what was typed
// comes back, over the corrected word's whole extent, whatever the two lengths.
TEST_F(TypoRestoreTest, TypingOnRestoresTheTypedWord) {
  const struct {
    const char* what;
    std::string now;
    const char* typed;
    int key;
    std::string result;
  } cases[] = {
      {"same length", "the caf\xe9", "cafe", 's', "the cafes"},
      {"a longer correction", "colour", "color", 's', "colors"},
      {"typed word longer than the text before it", "ab", "abcdefgh", 'x', "abcdefghx"},
      {"a blank ends the word", "colour", "color", ' ', "colour "},
      {"a full stop too", "colour", "color", '.', "colour."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    corrected(c.now, c.typed);
    type({c.key});
    EXPECT_EQ(text(), c.result);
    EXPECT_EQ(at(), (int)c.result.size());
    EXPECT_EQ(w->spell_state->word_kept(), false);
  }

  corrected("colour", "color");
  w->dispatch->previous_command = nullptr;   // another command came in between
  type({'s'});
  EXPECT_EQ(text(), "colours");
}

TEST_F(TypoRestoreTest, CorrectorIsCalledWhenSpellingIsOn) {
  static std::vector<std::pair<int, bool>> calls;
  calls.clear();
  NuvWidget::correct_typo_hook = [](NuvWidget*, int after, bool no_replace) {
    calls.push_back({after, no_replace});
    return true;
  };
  set_text("", 0);
  type({'a'});
  EXPECT_TRUE(calls.empty());   // spelling is off
  w->spelling = true;
  type({'b', ' '});
  edit_options.strict_accent_check = false;
  type({'c', ' ', kEsc, '<', kCtrlD, kEsc, '>', kCtrlT});
  const std::vector<std::pair<int, bool>> expected = {
      {0, false}, {1, false}, {0, true}, {1, false}, {0, true}, {0, true}};
  EXPECT_EQ(calls, expected);
}

}  // namespace
