#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "harness.h"

// Characters of any script typed into a real window are saved as their UTF-8, beside text
// nobody edited, which keeps its bytes.

namespace {


}  // namespace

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
  const std::string cp1252 = "\x93Caf\xE9 cr\xE8me\x94, d\xE9j\xE0 \xE0 5\x80.\n";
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
