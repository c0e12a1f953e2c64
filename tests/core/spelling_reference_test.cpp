// Spelling with the system's real word lists, beside a reference spelling checker: each case
// gives the editor's verdict and hunspell's (en_US or fr_FR). The hunspell column is checked
// against hunspell itself when it is installed, so that the table stays true; where the two
// verdicts differ, the case says why.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "../support/byte_files.h"
#include "core/spelling/spell_check.h"
#include "startup_fixture.h"

namespace {

// The lists are read from these system paths; have_lists requires both to be readable, so if
// either is missing the whole test is skipped.
const char* const kEnglish = "/usr/share/dict/american-english";
const char* const kFrench = "/usr/share/dict/french";

// SetUp saves the global home directory and replaces it with a heap copy of the temporary
// directory. TearDown frees that copy and restores the saved pointer, so the global is unchanged
// after each test.
class SpellingReference : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    // Empties undo_dir by writing a terminating byte at its start.
    BufferView::undo_dir[0] = 0;
  }
  void TearDown() override {
    // The view is dropped first, then the loaded word lists, then home_dir is restored. The base
    // TearDown runs last because it resets all modes and removes dir.
    view.reset();
    free_word_lists();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    StartupFixture::TearDown();
  }
  // Both lists are required together: a missing French list also skips the English cases.
  bool have_lists() { return access(kEnglish, R_OK) == 0 && access(kFrench, R_OK) == 0; }
  // A mode checking with one real list.
  NuvMode* list_mode(const char* name, const char* list) {
    // For name "Fr" and the French list this builds "defmode Fr {\n    suffix: *.Fr\n
    // main_dictionary: /usr/share/dict/french\n}\n". The closing brace gets a line of its own
    // because a value runs to the end of its line.
    std::string rc = std::string("defmode ") + name + " {\n    suffix: *." + name +
                     "\n    main_dictionary: " + list + "\n}\n";
    // A failed load is reported with the collected standard error, but the test goes on, so mode()
    // below may return null.
    EXPECT_TRUE(load(rc)) << err;
    NuvMode* m = mode(name);
    lists_of(m, false);
    return m;
  }
  // The classes of a whole-buffer check of a UTF-8 text, one digit a character of the
  // buffer's one-byte code.
  std::string classes(NuvMode* m, const std::string& utf8) {
    // The output is at most as long as the input, since each character takes one byte in the
    // buffer's code and at least one in UTF-8. The extra byte holds the terminator, and n, the
    // converted length, trims the rest.
    std::string code(utf8.size() + 1, '\0');
    int n = BufferView::utf2iso((const unsigned char*)utf8.data(), (unsigned char*)&code[0],
                                (int)utf8.size(), nullptr);
    code.resize((size_t)n);
    // Each call builds a fresh view, which deletes the previous one through the unique_ptr, so
    // classes and marked can be called again and again on different words.
    view.reset(new BufferView(false, nullptr));
    view->value((const unsigned char*)code.c_str());
    view->make_lines(false);
    // Both the mode and the effective mode are set, so the check reads m's lists.
    view->mode = view->eff_mode = m;
    view->move_point_to(view->buf_end);
    check_buffer(*view, false, true, false, false);
    std::string s;
    // Each byte's class is its attribute shifted right by kSpellShift and written as a digit. A
    // five-character word with nothing flagged gives "00000".
    for (int64_t i = 0; i < view->length(); i++)
      s += (char)('0' + (view->attr_start[i] >> kSpellShift));
    return s;
  }
  bool marked(NuvMode* m, const std::string& word) {
    // A word counts as marked when any of its characters has a nonzero class.
    return classes(m, word).find_first_not_of('0') != std::string::npos;
  }

  std::unique_ptr<BufferView> view;
  char* saved_home = nullptr;
};

// The words hunspell flags among these (one a line), or null when it cannot be run.
std::unique_ptr<std::set<std::string>> hunspell_flags(const char* dict,
                                                     const std::string& words,
                                                     const std::string& dir) {
  // Null means hunspell could not be run because the command or its dictionary file is absent. An
  // empty set means it ran and flagged nothing, so the caller can tell the two apart.
  if (command_output("command -v hunspell").empty() ||
      access((std::string("/usr/share/hunspell/") + dict + ".dic").c_str(), R_OK) != 0)
    return nullptr;
  std::string in = dir + "/hunspell-" + dict;
  // The words go through a file in dir, which the command reads by redirection. With -l, hunspell
  // prints each word it rejects on a line of its own.
  write_bytes(in, words);
  std::string out = command_output(std::string("hunspell -i utf-8 -d ") + dict + " -l < '" + in + "'");
  auto flagged = std::make_unique<std::set<std::string>>();
  std::istringstream ss(out);
  // Each output line becomes one entry, and repeated words collapse in the set.
  for (std::string w; std::getline(ss, w);) flagged->insert(w);
  return flagged;
}

// One row of a table. note is empty exactly when the two verdicts agree.
struct Case {
  const char* word;      // UTF-8, alone in the buffer
  bool editor_marks;     // the editor marks it
  bool hunspell_marks;   // hunspell flags it
  const char* note;      // why they differ
};

// French text against the French list.
const Case kFrenchCases[] = {
    {"qu'il", false, false, ""},
    {"qu\xe2\x80\x99il", false, false, ""},
    {"Qu'il", false, false, ""},
    {"jusqu'ici", false, false, ""},
    {"lorsqu'elle", false, false, ""},
    {"lorsqu\xe2\x80\x99" "elle", false, false, ""},
    {"puisqu'on", false, false, ""},
    {"quoiqu'il", false, false, ""},
    {"jusqu'aujourd'hui", false, true, "hunspell takes jusqu' before a few words only"},
    {"lorsqu'utilis\xc3\xa9" "e", false, true, "hunspell takes lorsqu' before a few words only"},
    {"quelqu'un", false, false, ""},
    {"presqu'\xc3\xaele", false, false, ""},
    {"qu'xyzq", true, true, ""},
    {"lorsqu'xyzq", true, true, ""},
    {"l'homme", false, false, ""},
    {"aujourd'hui", false, false, ""},
    {"c\xc5\x93ur", false, false, ""},
    {"\xc5\x93uf", false, false, ""},
    {"\xc5\x92uvre", false, false, ""},
    {"s\xc5\x93urs", false, false, ""},
    {"c\xc5\x93urr", true, true, ""},
    {"delib\xc3\xa9r\xc3\xa9ment", true, true, ""},
    {"d\xc3\xa9lib\xc3\xa9r\xc3\xa9ment", false, false, ""},
    {"deliberement", true, true, ""},
    {"d\xc3\xa9lib\xc3\xa8rement", true, true, ""},
    {"d\xc3\xa8lib\xc3\xa9r\xc3\xa9ment", true, true, ""},
    {"\xc3\xa9l\xc3\xa8ve", false, false, ""},
    {"el\xc3\xa8ve", true, true, ""},
    {"\xc3\xa9lev\xc3\xa9", false, false, ""},
    {"maison", false, false, ""},
    {"maisonn", true, true, ""},
};

// English text against the American list.
const Case kEnglishCases[] = {
    {"isn't", false, false, ""},
    {"doesn\xe2\x80\x99t", false, false, ""},
    {"teh", true, true, ""},
    {"the", false, false, ""},
    {"recieve", true, true, ""},
    {"receive", false, false, ""},
    {"colour", true, true, ""},
    {"caf\xc3\xa9", false, true, "hunspell's en_US has only the bare form"},
    {"cafe", true, false, "the American list has only the accented form (marked as such)"},
    {"na\xc3\xafve", true, true, ""},
    {"naive", false, false, ""},
    {"qu'il", true, true, ""},
    {"c\xc5\x93ur", true, true, ""},
};

}  // namespace

TEST_F(SpellingReference, FrenchAndEnglishCasesBesideHunspell) {
  if (!have_lists()) GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  // Ties each case list to its mode name (also the mode's suffix), its word-list path and its
  // hunspell dictionary. n is the element count taken with sizeof.
  struct Table {
    const char* name;
    const char* list;
    const char* hunspell_dict;
    const Case* cases;
    size_t n;
  } tables[] = {
      {"Fr", kFrench, "fr_FR", kFrenchCases, sizeof kFrenchCases / sizeof *kFrenchCases},
      {"En", kEnglish, "en_US", kEnglishCases, sizeof kEnglishCases / sizeof *kEnglishCases},
  };
  for (const Table& t : tables) {
    // Each table defines its own mode, and both modes stay loaded until TearDown resets them.
    NuvMode* m = list_mode(t.name, t.list);
    std::string words;
    // All the words of a table go to hunspell in a single run, one word per line.
    for (size_t i = 0; i < t.n; i++) words += std::string(t.cases[i].word) + "\n";
    auto flagged = hunspell_flags(t.hunspell_dict, words, dir);
    for (size_t i = 0; i < t.n; i++) {
      const Case& c = t.cases[i];
      // The failure message reruns classes so the digits show which characters were marked.
      EXPECT_EQ(marked(m, c.word), c.editor_marks)
          << t.name << " '" << c.word << "' classes " << classes(m, c.word);
      // The hunspell column is compared only when hunspell could be run; the editor column is
      // always checked.
      if (flagged) {
        EXPECT_EQ(flagged->count(c.word) > 0, c.hunspell_marks)
            << t.name << " '" << c.word << "': hunspell's verdict in the table is wrong";
      }
    }
    if (!flagged) std::printf("hunspell %s not installed: its column is not checked\n", t.hunspell_dict);
  }
}
