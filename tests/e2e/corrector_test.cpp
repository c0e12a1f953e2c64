#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

// Text nobody changed stays as it was in the setup a new user gets: a .txt file in the Text
// mode, spelling on with the English list and the French one as alternate, strict accents. The
// corrector rewrites only a word just typed, only adding marks; words with apostrophes and œ
// are words; the user's word lists are read whatever their line ends and never rewritten.

namespace {

bool have_lists() {
  return !E2eSession::read_file("/usr/share/dict/american-english").empty() &&
         !E2eSession::read_file("/usr/share/dict/french").empty();
}

// The xdotool key names that type a UTF-8 text on a US keyboard, accented letters included.
std::vector<std::string> typing_keys(const std::string& text) {
  static const struct {
    const char* utf8;
    const char* key;
  } named[] = {
      {" ", "space"},          {",", "comma"},           {".", "period"},
      {"'", "apostrophe"},     {"\n", "Return"},         {"!", "exclam"},
      {"\xc3\xa9", "eacute"},  {"\xc3\xa8", "egrave"},   {"\xc3\xa0", "agrave"},
      {"\xc3\xaf", "idiaeresis"}, {"\xc3\xbb", "ucircumflex"}, {"\xc3\xaa", "ecircumflex"},
      {"\xc3\xa7", "ccedilla"}, {"\xc3\xb4", "ocircumflex"}, {"\xc3\xbc", "udiaeresis"},
      {"\xc3\xb6", "odiaeresis"}, {"\xc3\xa4", "adiaeresis"}, {"\xc3\x89", "Eacute"},
      {"\xc3\xa2", "acircumflex"}, {"\xc3\xae", "icircumflex"}, {"\xc3\xb9", "ugrave"},
      {"\xc3\xab", "ediaeresis"}, {"\xc3\x9f", "ssharp"},
  };
  std::vector<std::string> keys;
  for (size_t i = 0; i < text.size();) {
    bool found = false;
    for (const auto& n : named) {
      size_t len = strlen(n.utf8);
      if (text.compare(i, len, n.utf8) == 0) {
        keys.push_back(n.key);
        i += len;
        found = true;
        break;
      }
    }
    if (!found) {
      EXPECT_TRUE(isalnum((unsigned char)text[i])) << "no key for byte " << (int)(unsigned char)text[i];
      keys.push_back(std::string(1, text[i]));
      i++;
    }
  }
  return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kSave = {"ctrl+x", "ctrl+s"};

// Opens the file (in its own window of the one server), types the keys, saves, and waits for
// the text on disk.
testing::AssertionResult edit_and_save(E2eSession& s, const std::string& name, const std::string& in,
                                       const std::vector<std::string>& keys,
                                       const std::string& out) {
  std::string p = s.path(name);
  E2eSession::write_file(p, in);
  if (s.run_nuvk({"-g", "80x20+0+0", p}).status != 0) return testing::AssertionFailure() << "cannot open " << name;
  testing::AssertionResult opened = s.wait_window(name, 10);
  if (!opened) return opened;
  // Typing does not wait for the word lists: the first file's are read meanwhile.
  testing::AssertionResult read = s.wait_quiet(10);
  if (!read) return read;
  if (!s.send_keys(name, keys + kSave)) return testing::AssertionFailure() << "keys not sent to " << name;
  testing::AssertionResult saved = E2eSession::wait_file_text(p, out, 10);
  if (!saved) return saved << " in " << name << ": '" << E2eSession::read_file(p) << "' " << s.messages();
  return saved;
}

}  // namespace

// Words reached by deleting, killing, yanking, moving or searching keep their marks, and a typed
// text of accented words is saved as typed.
TEST(Corrector, WordsNotJustTypedAndTypedMarksAreLeftAsTheyAre) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  const std::string french = "Une \xc3\xa9l\xc3\xa8ve d\xc3\xa9j\xc3\xa0 l\xc3\xa0, na\xc3\xafve et br\xc3\xbbl\xc3\xa9" "e. ";
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> keys;
    std::string out;
  } cases[] = {
      {"line.txt", "l\xc3\xadne \xc3\xa9\n", {"x", "BackSpace"}, "l\xc3\xadne \xc3\xa9\n"},
      {"degrees.txt", "\xc3\xa9\xc2\xb0\xc2\xb0 ok\n", {"X", "BackSpace"}, "\xc3\xa9\xc2\xb0\xc2\xb0 ok\n"},
      {"yank.txt", "abcdef\n", {"Escape", "3", "ctrl+d", "ctrl+e", "ctrl+y"}, "defabc\n"},
      {"moved.txt", "\xc3\x84\xc2\xb1\n", {"ctrl+f", "X"}, "\xc3\x84X\xc2\xb1\n"},
      {"found.txt", "x \xc3\xa8 y\n", {"ctrl+s", "ctrl+s", "egrave", "Return", "X"}, "x \xc3\xa8X y\n"},
      {"french.txt", "Bonjour\n", typing_keys(french), french + "Bonjour\n"},
      // A separator typed after a word that was there: the word stays.
      {"after.txt", "cafe\n", {"ctrl+e", "space"}, "cafe \n"},
      {"la.txt", "l\xc3\xa0\n", {"ctrl+e", "period", "space"}, "l\xc3\xa0. \n"},
      // A word reached by deleting, then a separator typed after it.
      {"deleted.txt", "cafes\n", {"ctrl+f", "ctrl+f", "ctrl+f", "ctrl+f", "ctrl+d", "space"}, "cafe \n"},
      // A letter typed inside a word that was there.
      {"inside.txt", "cafe\n", {"ctrl+f", "ctrl+f", "ctrl+f", "e", "BackSpace"}, "cafe\n"},
  };
  for (const Case& c : cases) EXPECT_TRUE(edit_and_save(s, c.name, c.in, c.keys, c.out)) << c.name;
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// What the corrector is for: a word typed without its accent gets it, a French elision its
// apostrophe; each correction is one undo step that gives back what was typed.
TEST(Corrector, AWordJustTypedIsCorrectedInOneUndoStep) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string out;
  } cases[] = {
      {"cafe.txt", typing_keys("a cafe "), "a caf\xc3\xa9 \n"},
      {"extended.txt", typing_keys("cafe") + std::vector<std::string>{"s", "space"}, "caf\xc3\xa9s \n"},
      {"undo.txt", typing_keys("a cafe ") + std::vector<std::string>{"ctrl+underscore"}, "a cafe \n"},
      // The French list is the alternate one: Esc Ctrl-C makes it the active list.
      {"elision.txt", std::vector<std::string>{"Escape", "ctrl+c"} + typing_keys("lhomme "), "l'homme \n"},
  };
  for (const Case& c : cases) EXPECT_TRUE(edit_and_save(s, c.name, "\n", c.keys, c.out)) << c.name;
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// Words with an apostrophe that the list holds whole are not misspelt (' or ’), nor are words
// with œ that a list holds, spelt with œ or, in a list without œ, with "oe" (the French list
// holds "coeur"); the count of check-spelling shows it.
TEST(Corrector, ApostrophesAndOeArePartsOfWords) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  E2eSession::write_file(s.path(".nuvk-words"), "zz\xc5\x93z\n");
  std::string en = s.path("en.txt");
  E2eSession::write_file(en, "It isn't here. That doesn't work. Well, I'll go. It isn\xe2\x80\x99t.\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", en}).status, 0);
  ASSERT_TRUE(s.wait_window("en.txt", 10));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("en.txt", {"ctrl+x", "ctrl+q"}));
  // "I'll" after a comma reads as a name, which is not checked.
  EXPECT_TRUE(s.wait_message("8 words, 0 not found", 10, mark)) << s.messages();

  std::string fr = s.path("fr.txt");
  E2eSession::write_file(fr, "aujourd'hui l'homme c\xc5\x93ur \xc5\x93uf zz\xc5\x93z qqzq\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", fr}).status, 0);
  ASSERT_TRUE(s.wait_window("fr.txt", 10));
  mark = s.message_mark();
  // French words: the file is checked against the French list as it opens.
  ASSERT_TRUE(s.send_keys("fr.txt", {"ctrl+x", "ctrl+q"}));
  EXPECT_TRUE(s.wait_message("6 words, 1 not found", 10, mark)) << s.messages();
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A personal list with CR line ends (and a CR inside a line) is read: the server lives on.
TEST(Corrector, APersonalListOfAnyLineEndsIsRead) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  E2eSession::write_file(s.path(".nuvk-words"), "qqzq\rzzyq\r\nw1\rw2\n");
  std::string p = s.path("cr.txt");
  E2eSession::write_file(p, "qqzq zzyq xxqv\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("cr.txt", 10));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("cr.txt", {"ctrl+x", "ctrl+q"}));
  EXPECT_TRUE(s.wait_message("3 words, 1 not found", 10, mark)) << s.messages();
  EXPECT_TRUE(edit_and_save(s, "typed.txt", "qqzq zzyq xxqv\n", {"a", "space"}, "a qqzq zzyq xxqv\n"));
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// The user's own unsorted main list is left as it is, every line of it; the editor reads a
// sorted copy kept in its private directory. The personal list and that directory are private.
TEST(Corrector, TheUsersListsAreNeverRewrittenAndStayPrivate) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  const std::string words = "zebra 12\napple 7\n\xc5\x93uvre\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n"
                            "\xce\xb1\xce\xb2\xce\xb3\nthe\nhouse\ncaf\xc3\xa9\n";
  std::string list = s.path("my-words.txt");
  E2eSession::write_file(list, words);
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  const std::string from = "main_dictionary: /usr/share/dict/american-english";
  size_t at = rc.find(from);
  ASSERT_NE(at, std::string::npos);
  rc.replace(at, from.size(), "main_dictionary: " + list);
  E2eSession::write_file(s.path(".nuvkrc"), rc);

  std::string p = s.path("f.txt");
  E2eSession::write_file(p, "the house zzyq\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+x", "ctrl+q"}));
  EXPECT_TRUE(s.wait_message("3 words, 1 not found", 10, mark)) << s.messages();
  EXPECT_EQ(E2eSession::read_file(list), words);

  // add-word-to-dict on "zzyq" creates the personal list.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+e", "ctrl+b", "ctrl+x", "ctrl+d"}));
  EXPECT_TRUE(s.wait_message("'zzyq' added to the personal dictionary", 10, mark)) << s.messages();
  struct stat st;
  ASSERT_EQ(stat(s.path(".nuvk-words").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(s.path(".nuvk-dict").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string name = list;
  for (char& c : name)
    if (c == '/') c = '%';
  ASSERT_EQ(stat((s.path(".nuvk-dict/") + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(E2eSession::read_file(list), words);
}

namespace {

bool separator(unsigned char c) { return c && strchr(" \n,.;:!?", c); }

// Bounds of the word around a position, widened over every byte that is no separator.
size_t word_begin(const std::string& t, size_t o) {
  while (o > 0 && !separator((unsigned char)t[o - 1])) o--;
  return o;
}
size_t word_finish(const std::string& t, size_t o) {
  while (o < t.size() && !separator((unsigned char)t[o])) o++;
  return o;
}

size_t char_len(const std::string& t, size_t o) {
  size_t n = 1;
  while (o + n < t.size() && ((unsigned char)t[o + n] & 0xC0) == 0x80) n++;
  return n;
}

}  // namespace

// Random texts of English and French words, accents, apostrophes, emoji and CJK; a random edit
// at a random place: every byte outside the word edited is saved as it was.
TEST(Corrector, AnEditChangesNoByteOutsideTheWordEdited) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  static const char* const vocabulary[] = {
      "the", "cafe", "caf\xc3\xa9", "\xc3\xa9l\xc3\xa8ve", "eleve", "na\xc3\xafve", "l\xc3\xa0",
      "la", "isn't", "doesn\xe2\x80\x99t", "aujourd'hui", "c\xc5\x93ur", "\xc5\x93uf",
      "\xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "line", "l\xc3\xadne",
      "\xc3\x84\xc2\xb1", "lhomme", "l'homme", "d\xc3\xa9j\xc3\xa0", "br\xc3\xbbl\xc3\xa9" "e",
      "house", "\xc3\xa9t\xc3\xa9", "ete", "Stra\xc3\x9f" "e", "x\xc3\xa8", "nee"};
  static const char* const typed[] = {"cafe", "eleve", "la", "the", "ete", "naive", "deja", "line"};
  static const char* const gaps[] = {" ", " ", " ", ", ", ". ", "\n"};
  std::mt19937 rng(20261213);
  auto pick = [&](size_t n) { return (size_t)std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  E2eSession s;
  for (int trial = 0; trial < 14; trial++) {
    // "nee" has one accented form: a word the cursor starts near when the file opens.
    std::string text = trial % 3 == 0 ? "nee " : "";
    for (int w = 0; w < 12; w++) {
      text += vocabulary[pick(sizeof vocabulary / sizeof *vocabulary)];
      text += gaps[pick(sizeof gaps / sizeof *gaps)];
    }
    text += "\n";
    // The cursor goes k characters on from the start of the file.
    size_t k = pick(30), o = 0;
    std::vector<std::string> keys;
    for (size_t i = 0; i < k && o < text.size(); i++) {
      o += char_len(text, o);
      keys.push_back("ctrl+f");
    }
    size_t begin = o > 0 ? word_begin(text, o) : 0, end = word_finish(text, o);
    bool blank = false;
    switch (pick(5)) {
      case 0:   // a word typed, with a separator after it
        keys = keys + typing_keys(std::string(typed[pick(sizeof typed / sizeof *typed)]) + " ");
        break;
      case 1:   // the character at the cursor deleted
        if (o < text.size() - 1) end = word_finish(text, o + char_len(text, o));
        keys.push_back("ctrl+d");
        break;
      case 2:   // the character before it deleted
        if (o > 0) {
          size_t b = o - 1;
          while (b > 0 && ((unsigned char)text[b] & 0xC0) == 0x80) b--;
          begin = word_begin(text, b);
        }
        keys.push_back("BackSpace");
        break;
      case 3:   // a letter typed and taken back
        keys = keys + std::vector<std::string>{"x", "BackSpace"};
        break;
      default:   // a blank typed: it edits no word, whatever is beside it
        keys.push_back("space");
        blank = true;
        break;
    }
    std::string name = "random" + std::to_string(trial) + ".txt";
    std::string p = s.path(name);
    E2eSession::write_file(p, text);
    ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
    ASSERT_TRUE(s.wait_window(name, 10));
    ASSERT_TRUE(s.send_keys(name, keys + kSave));
    const std::string prefix = blank ? text.substr(0, o) + " " : text.substr(0, begin);
    const std::string suffix = blank ? text.substr(o) : text.substr(end);
    // An edit may give back the text it found: the save is over when the server is idle.
    EXPECT_TRUE(s.wait_quiet(10));
    std::string saved = E2eSession::read_file(p);
    size_t least = prefix.size() + suffix.size();
    EXPECT_TRUE((blank ? saved.size() == least : saved.size() >= least) &&
                saved.compare(0, prefix.size(), prefix) == 0 &&
                saved.compare(saved.size() - suffix.size(), suffix.size(), suffix) == 0)
        << "text:  '" << text << "'\nsaved: '" << saved << "'\nkeys after " << k << " ctrl+f: "
        << keys.back() << "\nkept before: '" << prefix << "'\nkept after: '" << suffix << "'";
  }
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}
