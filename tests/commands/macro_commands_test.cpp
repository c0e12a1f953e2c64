#include <cstring>
#include <string>

#include "command_fixture.h"
#include "commands/macro.h"
#include "editor_window_stub.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"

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
  // Each character of UTF-8 text typed: ASCII and Latin-1 as their keys, any other as the text
  // a key gives.
  void type_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      size_t n = 1;
      while (i + n < s.size() && ((unsigned char)s[i + n] & 0xC0) == 0x80) n++;
      unsigned char lead = (unsigned char)s[i];
      if (n == 1) {
        w->key_to_command(lead);
      } else if (n == 2 && (lead == 0xC2 || lead == 0xC3)) {
        w->key_to_command(((lead & 0x03) << 6) | ((unsigned char)s[i + 1] & 0x3F));
      } else {
        w->dispatch->typed_text = s.substr(i, n);
        w->key_to_command(kTypedText);
        w->dispatch->typed_text.clear();
      }
      i += n;
    }
  }
  // The buffer as saving it in UTF-8 writes it.
  std::string saved_utf8() {
    std::string path = home + "/text.txt";
    w->take_utf8();
    EXPECT_TRUE(w->save_file(path.c_str())) << last_message();
    return read_bytes(path);
  }
  EditorWindowStub window;
  int first_user_cmd = n_user_cmd;
};

// Characters of every kind of code: with no one-byte code (CJK, Greek, full-width, emoji outside
// the table), of the emoji and symbol tables, Latin-1, and Latin-1 letters whose bytes read as a
// UTF-8 sequence.
const char kMixedText[] = "\u65E5\u672C \u03A9\u03BB\u03AD\u03B3\u03B1 \U0001F389 \uFF1A "
                          "\u0436\u00E9\u20AC\U0001F600\u2019 \u00C3\u00A9\u00D0\u00B0";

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

// Saved and loaded back, a macro types what was typed when it was learned, character for
// character, and is saved the same again.
TEST_F(MacroTest, ASavedMacroTypesCharactersOfAnyScriptAgain) {
  set_text("", 0);
  const std::string typed = std::string(kMixedText) + " \u03BC";   // mu, typed, is the micro sign
  type({kCtrlX, '('});
  type_utf8(typed);
  type({kCtrlX, ')'});
  const std::string first = saved_utf8();
  EXPECT_EQ(first, std::string(kMixedText) + " \u00B5");
  // The file is UTF-8: the characters as typed.
  std::string file = saved_macro();
  EXPECT_NE(file.find("(\"\u65E5\");"), std::string::npos) << file;
  EXPECT_NE(file.find("(\" \u00C3\u00A9\u00D0\u00B0 \");"), std::string::npos) << file;
  NuvWidget::macro.clear();
  ASSERT_TRUE(load(file)) << last_message();
  set_text("", 0);
  ASSERT_TRUE(run(&NuvWidget::exec_macro, 2, nullptr)) << last_message();
  EXPECT_EQ(saved_utf8(), first + first);

  // A file saved before in Latin-1 reads as it did.
  ASSERT_TRUE(load("defcmd saved-macro () {\n\tinsert-string (\"caf\xE9 \xFC\xA4\");\n}\n"));
  set_text("", 0);
  ASSERT_TRUE(run(&NuvWidget::exec_macro, 1, nullptr));
  EXPECT_EQ(saved_utf8(), "caf\u00E9 \u00FC\u20AC");
}

// The texts of a startup file, UTF-8 or Latin-1, are the characters written there: a user
// command types them whole.
TEST_F(MacroTest, AUserCommandInsertsTheCharactersOfItsStartupFile) {
  struct Case {
    const char* rc_text;     // the string as the file holds it
    std::string inserted;    // as the buffer saves it in UTF-8
  };
  const Case cases[] = {
      {kMixedText, kMixedText},
      {"\u65E5\u672C \"\u00E9\" \U0001F389\\\"\uFF1A", "\u65E5\u672C \"\u00E9\" \U0001F389\\\"\uFF1A"},
      {"caf\xE9 \xC0 la \xA4", "caf\u00E9 \u00C0 la \u20AC"},   // a Latin-1 file
  };
  for (const Case& c : cases) {
    std::string rc = home + "/rc";
    std::string body = c.rc_text;
    // the quotes of the second case are escaped in the file
    std::string quoted;
    for (char ch : body) {
      if (ch == '"') quoted += '\\';
      quoted += ch;
    }
    write_bytes(rc, "defcmd typed () {\n\tinsert-string (\"" + quoted + "\");\n}\n");
    FILE* fp = fopen(rc.c_str(), "rb");
    ASSERT_TRUE(fp);
    StartupParser::anasyn(fp);
    fclose(fp);
    set_text("<>", 1);
    EXPECT_TRUE(run(&NuvWidget::exec_user_cmd, 0, (void*)"typed")) << last_message();
    EXPECT_EQ(saved_utf8(), "<" + c.inserted + ">") << c.rc_text;
    UserCommand& u = user_cmd[--n_user_cmd];
    for (CommandStep* s = u.steps; s->op; s++) delete[] static_cast<char*>(s->arg);
    delete[] u.steps;
    delete[] u.name;
    delete[] u.help;
  }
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
