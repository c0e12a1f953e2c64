#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../keys/xdotool_keys.h"
#include "harness.h"

// Characters of any script typed into a real window are saved as their UTF-8, beside text
// nobody edited, which keeps its bytes.

namespace {

// Characters whose key symbols (0x01000000 + code point) end like the function keys' 0xFExx and
// 0xFFxx, or whose UTF-8 begins as a function key's private-use text does: half- and full-width
// forms, CJK compatibility forms, specials, private use, and a few beyond the first plane.
const unsigned kAwkwardCharacters[] = {
    0xFF01, 0xFF0C, 0xFF1A, 0xFF21, 0xFF3F, 0xFF5E, 0xFF61, 0xFF71, 0xFF9F, 0xFFA0, 0xFFE0,
    0xFFE5, 0xFFE8, 0xFFEE, 0xFE30, 0xFE4F, 0xFFFC, 0xFFFD, 0xF900, 0xFA0E, 0xE000, 0xF8FF,
    0x10FFFD, 0x1F600, 0x1FA70, 0x1FF00};

// xdotool types a character the keyboard lacks by remapping a spare key code for it and back;
// a key event carries only the code, so a window still busy with the one before may read it
// through the next mapping. Each such key is sent alone and the editor let catch up.
testing::AssertionResult send_one_by_one(E2eSession& s, const std::string& window,
                                         const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    if (!s.send_keys(window, {k})) return testing::AssertionFailure() << "sending " << k;
    testing::AssertionResult quiet = s.wait_quiet();
    if (!quiet) return quiet;
  }
  return testing::AssertionSuccess();
}

}  // namespace

// Typed into a C file (colouring) and a Text file (spelling, folding), as the new user has them.
TEST(TypedText, FullWidthFormsAndEveryOtherBlockAreTyped) {
  E2eSession s;
  for (const char* name : {"forms.c", "forms.txt"}) {
    SCOPED_TRACE(name);
    const std::string p = s.path(name);
    E2eSession::write_file(p, "end\n");
    ASSERT_EQ(s.run_nuvk({name}).status, 0);
    ASSERT_TRUE(s.wait_window(name, 10));
    std::vector<std::string> keys;
    std::string typed;
    for (unsigned cp : kAwkwardCharacters) {
      char key[16];
      snprintf(key, sizeof key, "U%04X", cp);
      keys.push_back(key);
      typed += xdotool_keys::utf8(cp);
    }
    keys.push_back("Return");
    // The string the user typed, full-width forms between ASCII letters.
    for (const char* k : {"a", "UFF1A", "b", "UFF0C", "c", "U3002", "d", "UFF21", "e", "UFF01",
                          "f", "U8FFD", "g"})
      keys.push_back(k);
    ASSERT_TRUE(send_one_by_one(s, name, keys));
    ASSERT_TRUE(s.send_keys(name, {"ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(p, typed + "\n" +
                                              "a\uFF1Ab\uFF0Cc\u3002d\uFF21e\uFF01f\u8FFDg"
                                              "end\n"))
        << E2eSession::read_file(p) << s.messages();
  }
}

// The prompts take them as the pane does: a search for one finds it (the search prompt opened
// first), Find File opens a file named with them.
TEST(TypedText, PromptsTakeFullWidthForms) {
  E2eSession s;
  const std::string p = s.path("find.txt");
  E2eSession::write_file(p, "x\uFF1Ay \uFFE8\uFF21z\n");
  ASSERT_EQ(s.run_nuvk({"find.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("find.txt", 10));
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"ctrl+s", "ctrl+s", "UFF1A"}));
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"Q", "ctrl+s", "ctrl+s"}));
  ASSERT_TRUE(send_one_by_one(s, "find.txt", {"UFFE8", "UFF21"}));
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("find.txt", {"R", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "x\uFF1AQy \uFFE8\uFF21Rz\n"))
      << E2eSession::read_file(p) << s.messages();

  const std::string name = "\uFF21\uFF1A\uFFE8-new.txt";
  E2eSession::write_file(s.path(name), "old\n");
  const size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"ctrl+x", "ctrl+f"}));
  ASSERT_TRUE(send_one_by_one(s, "find.txt", {"UFF21", "UFF1A", "UFFE8"}));
  ASSERT_TRUE(s.send_keys("find.txt", {"minus", "n", "e", "w", "period", "t", "x", "t"}));
  ASSERT_TRUE(s.send_keys_to_prompt("find.txt", {"Return"}));
  // The window takes the file's name; it is found by the name's ASCII end.
  ASSERT_TRUE(s.wait_message("ASCII text", 10, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("new[.]txt", {"z", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path(name), "zold\n")) << s.messages();
}

// A character with no one-byte code is a typed key like a Latin-1 letter: ^S followed by it
// searches for it, ^X followed by it is a key bound to nothing and spends the prefix, a macro
// learned with it types it again, and query-replace's answer state ignores it.
TEST(TypedText, PrefixesMacrosAndQueryReplaceTakeCharactersWithNoOneByteCode) {
  E2eSession s;
  const std::string p = s.path("keys.txt");
  E2eSession::write_file(p, "one\uFF1Atwo\nboo\n");
  ASSERT_EQ(s.run_nuvk({"keys.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("keys.txt", 10));
  ASSERT_TRUE(s.send_keys_to_prompt("keys.txt", {"ctrl+s", "UFF1A"}));
  ASSERT_TRUE(s.send_keys_to_prompt("keys.txt", {"Return"}));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("keys.txt", {"A", "ctrl+x", "U65E5"}));
  ASSERT_TRUE(s.wait_message("Invalid Command", 10, mark)) << s.messages();
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("keys.txt", {"ctrl+x", "parenleft"}));
  ASSERT_TRUE(send_one_by_one(s, "keys.txt", {"U65E5", "U672C"}));
  ASSERT_TRUE(s.send_keys("keys.txt", {"ctrl+x", "parenright", "ctrl+x", "ctrl+e"}));
  ASSERT_TRUE(s.wait_message("Stop Macro Collection", 10, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("keys.txt", {"ctrl+n", "ctrl+a"}));
  ASSERT_TRUE(s.send_keys_to_prompt("keys.txt", {"Escape", "percent"}));
  ASSERT_TRUE(s.send_keys_to_prompt("keys.txt", {"o", "Return"}));
  ASSERT_TRUE(s.send_keys_to_prompt("keys.txt", {"0", "Return"}));
  ASSERT_TRUE(s.send_keys("keys.txt", {"U65E5", "Return", "ctrl+g", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "one\uFF1AA\u65E5\u672C\u65E5\u672Ctwo\nb0o\n"))
      << E2eSession::read_file(p) << s.messages();
}

TEST(TypedText, KeysOfAnyScriptAreSavedAsTheirCharacters) {
  E2eSession s;
  std::string p = s.path("typed.txt");
  // A letter before an emoji and guillemets around capitals: bytes that once read as sequences.
  E2eSession::write_file(p, "caf\xC3\xA9\xF0\x9F\x98\x80 \xC2\xAB\xC3\x89T\xC3\x89\xC2\xBB\n");
  ASSERT_EQ(s.run_nuvk({"typed.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("typed.txt", 10));
  // l-stroke, alpha, zhe, a CJK character, emoji of the table (once read as editing keys), an
  // accented letter, the euro sign and a right quote.
  ASSERT_TRUE(s.send_keys("typed.txt", {"lstroke", "Greek_alpha", "Cyrillic_zhe", "U4E2D",
                                        "U1F600", "U1F382", "eacute", "EuroSign", "U2019"}));
  ASSERT_TRUE(s.send_keys("typed.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "\xC5\x82\xCE\xB1\xD0\xB6\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\x9F\x8E\x82"
                              "\xC3\xA9\xE2\x82\xAC\xE2\x80\x99"
                              "caf\xC3\xA9\xF0\x9F\x98\x80 \xC2\xAB\xC3\x89T\xC3\x89\xC2\xBB\n"))
      << E2eSession::read_file(p);
}

TEST(TypedText, APlainFileTakesTheLocaleEncoding) {
  const char* old = getenv("LANG");
  std::string saved = old ? old : "";
  setenv("LANG", "en_US.UTF-8", 1);   // the server reads its charset from the locale
  E2eSession s;
  std::string p = s.path("plain.txt");
  E2eSession::write_file(p, "x\n");
  ASSERT_EQ(s.run_nuvk({"plain.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("plain.txt", 10));
  ASSERT_TRUE(s.send_keys("plain.txt", {"udiaeresis", "U1F600", "lstroke"}));
  ASSERT_TRUE(s.send_keys("plain.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "\xC3\xBC\xF0\x9F\x98\x80\xC5\x82x\n")) << E2eSession::read_file(p);
  if (old) setenv("LANG", saved.c_str(), 1);
  else unsetenv("LANG");
}

// A Latin-1 file keeps the letters Latin-1 holds; one that receives others is saved as UTF-8
// only when the user agrees, never with them written as other characters.
TEST(TypedText, ALatinOneFileAsksBeforeTakingCharactersItCannotHold) {
  E2eSession s;
  std::string p = s.path("latin.txt");
  E2eSession::write_file(p, "caf\xE9\n");
  ASSERT_EQ(s.run_nuvk({"latin.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("latin.txt", 10));
  ASSERT_TRUE(s.send_keys("latin.txt", {"eacute", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(p, "\xE9" "caf\xE9\n")) << E2eSession::read_file(p);

  for (const char* key : {"lstroke", "U1F600"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(s.send_keys("latin.txt", {key}));
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys_to_prompt("latin.txt", {"ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(s.send_keys_to_prompt("latin.txt", {"n", "Return"}));
    EXPECT_TRUE(s.wait_message("Not saved: ISO-8859 cannot hold some characters of the text", 5, mark));
    EXPECT_EQ(E2eSession::read_file(p), "\xE9" "caf\xE9\n");
    ASSERT_TRUE(s.send_keys("latin.txt", {"BackSpace"}));
  }
  ASSERT_TRUE(s.send_keys("latin.txt", {"lstroke", "U1F600"}));
  ASSERT_TRUE(s.send_keys_to_prompt("latin.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("latin.txt", {"Return"}));   // Yes: the file becomes UTF-8
  EXPECT_TRUE(E2eSession::wait_file_text(p, "\xC3\xA9\xC5\x82\xF0\x9F\x98\x80" "caf\xC3\xA9\n"))
      << E2eSession::read_file(p);
}

// A Windows-1252 file keeps its bytes 0x80-0x9F (its quotes and euro): they are not emoji, and
// no answer turns them into emoji. An emoji typed and deleted again asks nothing.
TEST(TypedText, AWindows1252FileKeepsItsBytesWhateverIsTyped) {
  const std::string cp1252 = "\x93" "Caf\xE9 cr\xE8me\x94, d\xE9j\xE0 \xE0 5\x80.\n";
  E2eSession s;
  std::string p = s.path("w.txt"), q = s.path("latin.txt");
  E2eSession::write_file(p, cp1252);
  E2eSession::write_file(q, "caf\xE9\n");
  ASSERT_EQ(s.run_nuvk({"latin.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("latin.txt", 10));

  // Typing and deleting an emoji leaves the Latin-1 file saved as Latin-1, with no question.
  ASSERT_TRUE(s.send_keys("latin.txt", {"U1F600", "BackSpace", "x", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(q, "xcaf\xE9\n")) << s.messages();

  ASSERT_EQ(s.run_nuvk({"w.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("w.txt", 10));
  ASSERT_TRUE(s.send_keys("w.txt", {"x", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(p, "x" + cp1252)) << E2eSession::read_file(p);
  // A character Latin-1 cannot hold: saving it as UTF-8 would make emoji of the quotes, so the
  // file is not saved, and says why.
  for (const char* key : {"lstroke", "U1F600"}) {
    SCOPED_TRACE(key);
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys("w.txt", {key, "ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(s.wait_message("Not saved: ISO-8859 cannot hold some characters of the text, "
                               "and UTF-8 would change the file's bytes 0x80-0x9F", 5, mark))
        << s.messages();
    EXPECT_EQ(E2eSession::read_file(p), "x" + cp1252);
    ASSERT_TRUE(s.send_keys("w.txt", {"BackSpace"}));
  }
}

// A macro learned with characters of any script, saved to its file and loaded back, types them
// again; a user command of the startup file types its text's characters whole.
TEST(TypedText, SavedMacrosAndUserCommandsKeepCharactersOfAnyScript) {
  E2eSession s;
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  const std::string text_mode = "defmode Text {\n";
  size_t at = rc.find(text_mode);
  ASSERT_NE(at, std::string::npos);
  rc.insert(at + text_mode.size(), "    keytable: ^Xh exec-user-cmd (scripts)\n");
  rc += "defcmd scripts () {\n\tinsert-string (\"\u65E5\u672C \u03A9\u03BB\u03AD\u03B3\u03B1 "
        "\U0001F389 \uFF1A \u00C3\u00A9\u20AC\");\n}\n";
  E2eSession::write_file(s.path(".nuvkrc"), rc);
  const std::string p = s.path("m.txt"), macro = s.path("scripts.macro");
  E2eSession::write_file(p, "x\n");
  ASSERT_EQ(s.run_nuvk({"m.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("m.txt", 10));

  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+x", "parenleft"}));
  ASSERT_TRUE(send_one_by_one(s, "m.txt", {"U65E5", "U672C", "space", "U03A9", "U03BC", "U03AD",
                                           "U03B3", "U03B1", "space", "U1F389", "space", "UFF1A",
                                           "space", "atilde", "copyright", "EuroSign"}));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+x", "parenright"}));
  ASSERT_TRUE(s.wait_message("Stop Macro Collection", 5, mark)) << s.messages();
  std::vector<std::string> name = keys_of("scripts.macro");
  name.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("m.txt", {"ctrl+x", "ctrl+m"}));
  ASSERT_TRUE(s.send_keys_to_prompt("m.txt", name));
  ASSERT_TRUE(E2eSession::wait_for(macro));
  // Another macro in its place, then the file's loaded over it.
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+x", "parenleft", "q", "ctrl+x", "parenright"}));
  ASSERT_TRUE(s.send_keys_to_prompt("m.txt", {"BackSpace", "Escape", "ctrl+m"}));
  ASSERT_TRUE(s.send_keys_to_prompt("m.txt", name));
  // The key after a prompted file name is dropped: one that changes nothing either way.
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+e"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+e", "ctrl+x", "ctrl+e", "ctrl+x", "h", "ctrl+x", "ctrl+s"}));
  // Mu typed is the micro sign, as the keyboard gives it; \u00E3\u00A9 are two Latin-1 letters.
  const std::string typed = "\u65E5\u672C \u03A9\u00B5\u03AD\u03B3\u03B1 \U0001F389 \uFF1A \u00E3\u00A9\u20AC";
  EXPECT_TRUE(E2eSession::wait_file_text(
      p, typed + "x" + typed + "\u65E5\u672C \u03A9\u03BB\u03AD\u03B3\u03B1 \U0001F389 \uFF1A \u00C3\u00A9\u20AC\n"))
      << E2eSession::read_file(p) << s.messages();
}

// An alias table and a search text of the startup file hold characters of any script: the
// expansion of a word, and of a character typed, saves them whole; the search finds them.
TEST(TypedText, AliasesAndSearchesOfTheStartupFileKeepCharactersOfAnyScript) {
  E2eSession s;
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  const std::string text_mode = "defmode Text {\n";
  size_t at = rc.find(text_mode);
  ASSERT_NE(at, std::string::npos);
  rc.insert(at + text_mode.size(),
            "    keytable: ^Xh exec-user-cmd (find)\n"
            "    alias: nihon \u65E5\u672C \u03A9\u03BB\u03AD\u03B3\u03B1 \U0001F389 \uFF1A\\\n"
            "\u65E5 \u65E5\u672C\u8A9E\n");
  rc += "defcmd find () {\n\tbeginning-of-buffer (1);\n\tforward-search (\"\u672C \u03A9\");\n"
        "\tinsert-string (\"|\");\n}\n";
  E2eSession::write_file(s.path(".nuvkrc"), rc);
  const std::string p = s.path("a.txt");
  E2eSession::write_file(p, "x\n");
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt", 10));
  ASSERT_TRUE(s.send_keys("a.txt", {"n", "i", "h", "o", "n", "Tab", "Return"}));
  ASSERT_TRUE(send_one_by_one(s, "a.txt", {"U65E5"}));
  ASSERT_TRUE(s.send_keys("a.txt", {"Tab", "ctrl+x", "h", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(
      p, "\u65E5\u672C \u03A9|\u03BB\u03AD\u03B3\u03B1 \U0001F389 \uFF1A\n\u65E5\u672C\u8A9Ex\n"))
      << E2eSession::read_file(p) << s.messages();
}
