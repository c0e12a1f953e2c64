#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "screen_shot.h"

// Spelling in the setup a new user gets: a .txt file in the Text mode, the English list as the
// main one and the French one as alternate. A text is checked against the list of its language,
// told as it opens and again as it is edited; French elisions and œ are words; fix-spelling
// offers the closest words first; a replacement leaves the other marks where they were.

namespace {

bool have_lists() {
  return !E2eSession::read_file("/usr/share/dict/american-english").empty() &&
         !E2eSession::read_file("/usr/share/dict/french").empty();
}

const unsigned kMisspellColour = 0xff0000;   // the built-in startup file's misspell_colour

// Pixels of the screen in the misspelling colour (the other mark colours come near the
// cursor's and the status bar's).
int shown_marks(E2eSession& s, const std::string& name) {
  std::string png = s.path(name + ".png");
  if (!s.wait_quiet() || !s.screenshot(png)) return -1;
  if (const char* dir = getenv("NUVK_SCREENSHOT_DIR"))
    E2eSession::write_file(std::string(dir) + "/" + name + ".png", E2eSession::read_file(png));
  Shot shot(png);
  return shot.ok() ? shot.count(0, 0, shot.img.w(), shot.img.h(), kMisspellColour, 40) : -1;
}

// Opens a file in a window of its own and waits until its words are checked (the lists read).
testing::AssertionResult open_checked(E2eSession& s, const std::string& name, const std::string& text) {
  std::string p = s.path(name);
  E2eSession::write_file(p, text);
  if (s.run_nuvk({"-g", "90x24+0+0", p}).status != 0) return testing::AssertionFailure() << "cannot open " << name;
  testing::AssertionResult opened = s.wait_window(name, 10);
  if (!opened) return opened;
  return s.wait_quiet(20);
}

// The words marked in a window, in order (at most `most`): from the top the cursor goes to the
// end of each marked word (next-underlined-word) and a '|' is typed there; the file is saved
// and read.
std::vector<std::string> marked_words(E2eSession& s, const std::string& name, int most = 40) {
  std::vector<std::string> words;
  if (!s.send_keys(name, {"Escape", "less"})) return {"(keys not sent)"};
  for (int i = 0; i < most; i++) {
    size_t mark = s.message_mark();
    if (!s.send_keys(name, {"ctrl+j"}) || !s.wait_quiet()) return {"(keys not sent)"};
    if (s.messages().find("Navigation Fails", mark) != std::string::npos) break;
    if (!s.send_keys(name, {"bar"})) return {"(keys not sent)"};
  }
  if (!s.send_keys(name, {"ctrl+x", "ctrl+s"}) || !s.wait_quiet()) return {"(not saved)"};
  std::string text = E2eSession::read_file(s.path(name));
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', bar + 1)) {
    size_t b = bar;
    while (b > 0 && !strchr(" \n\t,.;:!?()|\"", text[b - 1])) b--;
    words.push_back(text.substr(b, bar - b));
  }
  return words;
}

// The keys that type a text of ASCII letters, blanks and commas.
std::vector<std::string> typing_keys(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.push_back(c == ' ' ? "space" : c == ',' ? "comma" : std::string(1, c));
  return keys;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

const char* const kFrenchProse =
    "Pour commencer, ouvrez le fichier de configuration et lisez-le attentivement.\n"
    "Chaque ligne contient une option suivie de sa valeur, qu'il faut choisir avec soin.\n"
    "Lorsque vous modifiez une valeur, enregistrez le fichier puis relancez le programme.\n"
    "Les options inconnues sont ignor\xc3\xa9" "es, mais un message vous pr\xc3\xa9vient de l'erreur.\n"
    "Il est souvent utile de garder une copie du fichier d'origine dans un autre dossier.\n"
    "Vous pouvez ensuite comparer les deux versions pour retrouver une modification.\n"
    "Cette maisonn est un exemple de mot mal \xc3\xa9" "crit que le correcteur doit signaler.\n"
    "Enfin, lisez la documentation compl\xc3\xa8te avant de poser une question.\n";

const char* const kEnglishProse =
    "To begin, open the configuration file and read it carefully.\n"
    "Each line holds an option followed by its value, which must be chosen with care.\n"
    "When you change a value, save the file and start the program again.\n"
    "Unknown options are ignored, but a message tells you about the error.\n"
    "It is often useful to keep a copy of the original file in another folder.\n"
    "You can then compare the two versions to find a change.\n"
    "This line has a word that I recieve wrongly, which the checker should mark.\n"
    "Finally, read the whole documentation before you ask a question.\n";

}  // namespace

// French prose is checked against the French list from the moment it opens, English prose
// against the English one; in a French text with an English sentence, the English words are
// the ones marked (as words of the other language).
TEST(SpellingLanguage, ATextIsCheckedInTheLanguageOfItsWords) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  struct Case {
    const char* name;
    std::string text;
    std::string marked;
  } cases[] = {
      {"french.txt", kFrenchProse, "maisonn"},
      {"english.txt", kEnglishProse, "recieve"},
      {"mixed.txt", std::string(kFrenchProse) + "Please remember these simple rules.\n",
       "maisonn Please remember these rules"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open_checked(s, c.name, c.text)) << c.name;
    EXPECT_EQ(joined(marked_words(s, c.name)), c.marked) << c.name << ": " << s.messages();
  }
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A large French file (its marks made between events) has its first page checked in French
// from the start, whether the word lists were read before it or while it opened.
TEST(SpellingLanguage, ALargeFrenchFileIsCheckedInFrenchFromItsFirstPage) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  std::string text;
  while (text.size() < (3u << 20)) text += kFrenchProse;
  for (const char* name : {"first.txt", "second.txt"}) {
    ASSERT_TRUE(open_checked(s, name, text)) << name;
    EXPECT_EQ(joined(marked_words(s, name, 2)), "maisonn maisonn") << name << ": " << s.messages();
  }
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// In French, the elided forms before a word (qu', jusqu', lorsqu', puisqu', quoiqu', with ' or
// ’) and words with œ, which the French list spells "oe", are no mistakes; a word with an
// accent missing is marked, as is a word no list holds.
TEST(SpellingLanguage, FrenchElisionsAndOeAreWordsAndAMissingAccentIsMarked) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  const std::string text =
      std::string(kFrenchProse) +
      "Il faut qu'il vienne et qu\xe2\x80\x99il parte, jusqu'ici lorsqu'elle arrive.\n"
      "Puisqu'on le dit, quoiqu'il arrive, le c\xc5\x93ur et l'\xc5\x93uf restent.\n"
      "\xc5\x92uvre compl\xc3\xa8te: il a agi delib\xc3\xa9r\xc3\xa9ment, lorsqu\xe2\x80\x99" "elle dort.\n";
  ASSERT_TRUE(open_checked(s, "elisions.txt", text));
  EXPECT_EQ(joined(marked_words(s, "elisions.txt")), "maisonn delib\xc3\xa9r\xc3\xa9ment") << s.messages();
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// Fix-spelling on "teh" offers "the" first; while its menu is open and after the word is
// replaced, the other misspelt words keep their marks on screen.
TEST(SpellingLanguage, FixSpellingOffersTheFirstAndLeavesTheOtherMarks) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  ASSERT_TRUE(open_checked(s, "teh.txt", "teh qwzx and zzyq\n"));
  int opened = shown_marks(s, "opened");
  ASSERT_GT(opened, 20) << "the misspelt words are not marked";
  ASSERT_TRUE(s.send_keys("teh.txt", {"Escape", "j"}));
  int with_menu = shown_marks(s, "menu");
  // Three words marked, the one fixed partly under the menu.
  EXPECT_GT(with_menu, opened / 2) << "marks as opened " << opened << ", with the menu " << with_menu;
  ASSERT_TRUE(s.send_keys("teh.txt", {"Return"}));
  int replaced = shown_marks(s, "replaced");
  EXPECT_GT(replaced, opened / 3) << "marks as opened " << opened << ", after the replacement " << replaced;
  EXPECT_EQ(joined(marked_words(s, "teh.txt")), "qwzx zzyq");
  EXPECT_EQ(E2eSession::read_file(s.path("teh.txt")), "the qwzx| and zzyq|\n");
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A text begun in English and written on in French is checked in French once its words say
// so: the language is told again every few edits.
TEST(SpellingLanguage, TheLanguageIsToldAgainAsTheTextIsTyped) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  ASSERT_TRUE(open_checked(s, "typed.txt", "\n"));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("typed.txt", typing_keys("les enfants jouent dans le jardin avec leurs amis, ")));
  // (the log holds the messages in the buffers' one-byte code)
  EXPECT_TRUE(s.wait_message("Main language switched to Fran\xe7" "ais", 10, mark)) << s.messages();
  EXPECT_EQ(joined(marked_words(s, "typed.txt")), "");
  EXPECT_EQ(E2eSession::read_file(s.path("typed.txt")), "les enfants jouent dans le jardin avec leurs amis, \n");
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}
