#include <cstring>
#include <string>

#include "command_fixture.h"
#include "commands/macro.h"
#include "editor_window_stub.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"

using namespace keys;

namespace {

// Panes of an editor window (the macro commands refuse any other), with the startup-file
// hooks that a macro file's defcmd needs.
class MacroTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    install_mode_hooks();
    w->edit = &window;
    NuvWidget::macro.clear();
    w->dispatch->recording_macro = false;
  }
  void TearDown() override {
    NuvWidget::macro.clear();
    while (n_user_cmd > first_user_cmd) {
      UserCommand& u = user_cmd[--n_user_cmd];
      for (CommandStep* s = u.steps; s->op; s++) delete[] static_cast<char*>(s->arg);
      delete[] u.steps;
      delete[] u.name;
      delete[] u.help;
    }
    CommandTest::TearDown();
  }
  void learn(std::initializer_list<int> keys_typed) {
    type({kCtrlX, '('});
    type(keys_typed);
    type({kCtrlX, ')'});
  }
  std::string saved_macro() {
    std::string path = home + "/macro";
    EXPECT_TRUE(run(&NuvWidget::save_macro, 0, (void*)path.c_str())) << last_message();
    return read_bytes(path);
  }
  bool load(const std::string& bytes) {
    std::string path = home + "/loaded";
    write_bytes(path, bytes);
    return run(&NuvWidget::load_macro, 0, (void*)path.c_str());
  }
  EditorWindowStub window;
  int first_user_cmd = n_user_cmd;
};

TEST_F(MacroTest, LearnedKeysAreCompactedAndSavedAsDefcmd) {
  set_text("xyz", 0);
  learn({'a', 'b', 'c', kCtrlF, kCtrlF, kCtrlF});
  EXPECT_EQ(NuvWidget::macro.length(), 2);
  EXPECT_EQ(saved_macro(),
            "defcmd saved-macro () {\n\tinsert-string (\"abc\");\n\tforward-char (3);\n}\n");

  set_text("wxyz", 0);
  learn({kCtrlD, kCtrlD});
  EXPECT_EQ(saved_macro(), "defcmd saved-macro () {\n\tdelete-char (-2);\n}\n");

  // A text ending in a backslash has no form the file reader takes back: refused, no file.
  learn({'a', '\\'});
  std::string path = home + "/refused";
  EXPECT_FALSE(run(&NuvWidget::save_macro, 0, (void*)path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MacroTest, SavedMacroLoadsBackToTheSameEdit) {
  set_text("12345\n12345\n", 0);
  // A quote, a backslash inside the text, and a count typed before a character.
  learn({'"', '\\', 'x', kEsc, '3', 'y', kCtrlF, kCtrlF, kCtrlN});
  std::string first = text();
  std::string file = saved_macro();
  EXPECT_NE(file.find("insert-string (\"\\\"\\xyyy\");"), std::string::npos) << file;
  NuvWidget::macro.clear();
  ASSERT_TRUE(load(file)) << last_message();
  EXPECT_EQ(saved_macro(), file);   // the same steps
  set_text("12345\n12345\n", 0);
  type({kCtrlX, kCtrlE});
  EXPECT_EQ(text(), first);
}

TEST_F(MacroTest, LoadMacroTakesOnlyDefcmdBlocks) {
  set_text("abc", 0);
  learn({'q'});
  // Any size, no final newline.
  std::string big = "defcmd saved-macro () {\n";
  for (int i = 0; i < 200; i++) big += "\tinsert-string (\"0123456789012345678901234567890123456789\");\n";
  big += "}";
  ASSERT_TRUE(load(big)) << last_message();
  EXPECT_EQ(NuvWidget::macro.length(), 200);

  int before = NuvWidget::macro.length();
  EXPECT_FALSE(load(""));
  EXPECT_FALSE(load("set x = 1\ndefcmd saved-macro () {\n\tforward-char (1);\n}\n"));
  EXPECT_FALSE(load("defcmd saved-macro () {\n\tno-such-command (1);\n}\n"));
  EXPECT_EQ(NuvWidget::macro.length(), before);
  EXPECT_FALSE(run(&NuvWidget::load_macro, 0, (void*)"/nonexistent/macro"));
  EXPECT_TRUE(said("Cannot open '/nonexistent/macro'"));
}

TEST_F(MacroTest, ReplayWithCountIsOneUndoStepPerRepetition) {
  set_text("", 0);
  learn({'a', 'b'});
  EXPECT_EQ(text(), "ab");
  type({kCtrlU, kCtrlX, kCtrlE});
  EXPECT_EQ(text(), "ababababab");
  type({kCtrlUnderscore});
  EXPECT_EQ(text(), "abababab");
}

TEST_F(MacroTest, RefusalsAndFailuresAreReported) {
  set_text("ab", 0);
  type({kCtrlX, '('});
  type({kCtrlX, '('});
  EXPECT_TRUE(said("Already in Macro Collection"));
  type({kCtrlX, kCtrlE});
  EXPECT_TRUE(said("No macro execution allowed while in collection phase!"));
  EXPECT_FALSE(w->dispatch->recording_macro);   // the refused command ended the learning
  type({kCtrlX, ')'});
  EXPECT_TRUE(said("Not in Macro Collection"));

  // A replay stops at its first failing step, and says so.
  learn({kCtrlF, 'x'});
  EXPECT_EQ(text(), "axb");
  w->move_point_to(w->buf_end);
  EXPECT_FALSE(run(&NuvWidget::exec_macro, 3, nullptr));
  EXPECT_TRUE(said("Error during macro execution"));
  EXPECT_EQ(text(), "axb");

  // Outside an editor window there is no macro.
  w->edit = nullptr;
  EXPECT_FALSE(run(&NuvWidget::exec_macro, 1, nullptr));
}

TEST_F(MacroTest, ASearchInAMacroRunsWithItsTextAndItsFailureStopsTheReplay) {
  ASSERT_TRUE(load("defcmd saved-macro () {\n\tforward-search (\"zz\");\n\tinsert-string (\"!\");\n}\n"));
  set_text("a zz b zz c", 0);
  EXPECT_TRUE(run(&NuvWidget::exec_macro, 5, nullptr) == false);
  EXPECT_EQ(text(), "a zz! b zz! c");   // two found, the third search fails and stops it
  EXPECT_TRUE(said("Error during macro execution"));
}

TEST_F(MacroTest, LearningKeepsEveryStepOfALongMacro) {
  set_text("ab", 0);
  type({kCtrlX, '('});
  for (int i = 0; i < 301 && w->dispatch->recording_macro; i++) type({i % 2 ? kCtrlB : kCtrlF});
  type({kCtrlX, ')'});
  EXPECT_FALSE(w->dispatch->recording_macro);
  EXPECT_EQ(NuvWidget::macro.length(), 301);   // moves that differ one from the next stay apart
  EXPECT_EQ(at(), 1);
  set_text("ab", 0);
  EXPECT_TRUE(run(&NuvWidget::exec_macro, 1, nullptr));
  EXPECT_EQ(at(), 1);
}

TEST_F(MacroTest, RepeatCommandRunsTheLastOneAgain) {
  set_text("abcdef", 0);
  EXPECT_FALSE(run(&NuvWidget::repeat_command, 1, nullptr));   // nothing yet
  type({kCtrlF});
  type({kCtrlC});
  EXPECT_EQ(at(), 2);
  type({kEsc, '3', kCtrlC});
  EXPECT_EQ(at(), 5);
}

TEST_F(MacroTest, UserCommands) {
  ASSERT_TRUE(load("defcmd twice () {\n\tinsert-string (\"ab\");\n\tforward-char (1);\n}\n"
                   "defcmd again () {\n\texec-user-cmd (\"again\");\n}\n"
                   "defcmd empty () {\n\tinsert-string (5);\n}\n"));
  set_text("xyz", 0);
  EXPECT_TRUE(run(&NuvWidget::exec_user_cmd, 0, (void*)"twice"));
  EXPECT_EQ(text(), "abxyz");
  EXPECT_EQ(at(), 3);
  // repeat-command runs the user command again
  EXPECT_TRUE(run(&NuvWidget::repeat_command, 1, nullptr));
  EXPECT_EQ(text(), "abxabyz");
  // one undo step for the whole command
  type({kCtrlUnderscore});
  EXPECT_EQ(text(), "abxyz");

  EXPECT_FALSE(run(&NuvWidget::exec_user_cmd, 0, (void*)"missing"));
  EXPECT_TRUE(said("User command not found"));
  EXPECT_FALSE(run(&NuvWidget::exec_user_cmd, 0, (void*)"again"));   // no stack overflow
  EXPECT_TRUE(said("Macros and user commands nested too deeply"));
  EXPECT_FALSE(run(&NuvWidget::exec_user_cmd, 0, (void*)"empty"));
  EXPECT_EQ(text(), "abxyz");
}

}  // namespace
