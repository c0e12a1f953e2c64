// The spelling commands of a pane: fix-spelling, add-word-to-dict, the checks, and the
// corrections made while typing.
#include <fstream>
#include <memory>
#include <sstream>

#include "command_fixture.h"
#include "core/modes/nuv_mode.h"
#include "core/spelling/spell_check.h"
#include "widget/menu_nuv.h"
#include "core/text/raw_ranges.h"

namespace {

class SpellingCommands : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    saved_edit = edit_options;
  }
  void TearDown() override {
    for (NuvWidget* v : made) v->mode = v->eff_mode = nullptr;
    mode_.reset();
    free_word_lists();
    edit_options = saved_edit;
    CommandTest::TearDown();
  }
  std::string file(const std::string& name) { return home + "/" + name; }
  // The pane gets a mode Words with this main list and a personal list.
  void words(const std::string& main_list, const std::string& alt_list = "") {
    std::ofstream(file("main.txt"), std::ios::binary) << main_list;
    NuvMode::Spec s;
    s.name = "Words";
    s.word_delimiters = ".,;:!?()\"'";
    std::string m = file("main.txt"), p = file("perso.txt"), a = file("alt.txt");
    if (!alt_list.empty()) {
      std::ofstream(a, std::ios::binary) << alt_list;
      s.alt_dictionary = a.c_str();
    }
    s.main_dictionary = m.c_str();
    s.user_dictionary = p.c_str();
    mode_.reset(new NuvMode(s));
    w->mode = w->eff_mode = mode_.get();
    lists_of(mode_.get(), false);   // read now: typing does not wait for lists being read
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool fix() { return run(&NuvWidget::fix_spelling, 1, nullptr); }
  bool add() { return run(&NuvWidget::add_word_to_dict, 1, nullptr); }

  std::unique_ptr<NuvMode> mode_;
  EditOptions saved_edit;
};

TEST_F(SpellingCommands, FixSpellingReplacesReportsOrOffersAMenu) {
  words("house\nhorse\n");
  struct Case {
    const char* text;
    bool ok;
    const char* after;
    const char* message;
  } cases[] = {
      {"the hosue", true, "the house", nullptr},
      {"the house", true, "the house", "Correct spelling."},
      {"the qqqq", false, "the qqqq", "No spelling found."},
      {"a h", false, "a h", nullptr},   // one letter: nothing
  };
  for (const Case& c : cases) {
    clear_messages();
    set_text(c.text, (int)strlen(c.text));
    EXPECT_EQ(fix(), c.ok) << c.text;
    EXPECT_EQ(text(), c.after);
    if (c.message) EXPECT_TRUE(said(c.message)) << c.text << ": " << all_messages();
  }
  // "hose" is one letter away from both: a menu offers them.
  set_text("hose", 4);
  EXPECT_TRUE(fix());
  ASSERT_TRUE(w->menu);
  EXPECT_EQ(w->menu->count, 2);
  w->menu->callback(1, w->menu);
  EXPECT_EQ(text(), std::string(w->menu->items[1], (size_t)w->menu->lengths[1]));
  delete w->menu;
  w->menu = nullptr;
}

// The menu offers the closest words first: a transposition of two adjacent letters, then one
// letter changed, dropped or added, then two letters apart swapped; among as close, those in
// the case typed, then the ones the text near the cursor uses most.
TEST_F(SpellingCommands, FixSpellingOffersTheClosestAndCommonestFirst) {
  words("Ted\neh\nmeh\ntea\nted\ntee\nten\nthe\nhorse\nhouse\nhse\n");
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"teh", {"the", "eh", "meh", "tea", "ted", "tee", "ten", "Ted"}},
      {"hose", {"horse", "house", "hse"}},
      {"house house horse hose", {"house", "horse", "hse"}},
      {"horse horse house hose", {"horse", "house", "hse"}},
  };
  for (const Case& c : cases) {
    set_text(c.text, (int)strlen(c.text));
    ASSERT_TRUE(fix()) << c.text;
    ASSERT_TRUE(w->menu) << c.text;
    std::vector<std::string> items;
    for (int i = 0; i < w->menu->count; i++)
      items.push_back(std::string(w->menu->items[i], (size_t)w->menu->lengths[i]));
    EXPECT_EQ(items, c.items) << c.text;
    EXPECT_EQ(w->menu->current, 0);
    delete w->menu;
    w->menu = nullptr;
  }
}

TEST_F(SpellingCommands, FixSpellingClearsTheMarksOfACorrectWord) {
  words("house\n");
  set_text("house", 5);
  for (int i = 0; i < 5; i++) w->attr_start[i] = 1 << kSpellShift;
  EXPECT_TRUE(fix());
  for (int i = 0; i < 5; i++) EXPECT_EQ(w->attr_start[i] >> kSpellShift, 0);
}

TEST_F(SpellingCommands, AddWordToDictOnceThenSaysItIsThere) {
  words("house\n");
  set_text("the foobarz, more", 11);
  EXPECT_TRUE(add());
  EXPECT_TRUE(said("'foobarz' added to the personal dictionary")) << all_messages();
  EXPECT_EQ(read(file("perso.txt")), "foobarz\n");
  EXPECT_FALSE(add());
  EXPECT_TRUE(said("'foobarz' is already in the Words mode personal dictionary")) << all_messages();
  EXPECT_EQ(read(file("perso.txt")), "foobarz\n");
  // Over-long words are refused, not cut.
  std::string longw(300, 'x');
  set_text(longw, 300);
  EXPECT_FALSE(add());
  EXPECT_EQ(read(file("perso.txt")), "foobarz\n");
}

// An emoji kept as raw UTF-8 right after a word is no part of it: neither added to the list
// with the word nor replaced with it.
TEST_F(SpellingCommands, ARawCharacterAfterTheWordIsLeftOut) {
  words("house\n");
  const std::string emoji = "\xf0\x9f\x98\x80";
  for (bool adding : {true, false}) {
    std::string t = std::string(adding ? "zorglub" : "the hosue") + emoji;
    set_text(t, (int)t.size());
    RawRanges rel;
    ASSERT_TRUE(rel.add(0, 4));
    w->mark_raw((int64_t)t.size() - 4, 4, rel);
    if (adding) {
      EXPECT_TRUE(add());
      EXPECT_EQ(read(file("perso.txt")), "zorglub\n");
    } else {
      EXPECT_TRUE(fix());
      EXPECT_EQ(text(), "the house" + emoji);
      EXPECT_EQ(w->raw_len_at(w->buf_start + 9), 4);
    }
  }
}

TEST_F(SpellingCommands, TypingWithStrictAccentsPutsTheAccentAndMarksTypos) {
  words("caf\xe9\nthe\n");
  edit_options.strict_accent_check = true;
  w->spelling = true;
  set_text("", 0);
  type({'t', 'h', 'e', ' ', 'c', 'a', 'f', 'e', ' ', 'q', 'q', ' '});
  EXPECT_EQ(text(), "the caf\xe9 qq ");
  EXPECT_EQ(w->attr_start[9] >> kSpellShift, kSpellUnknown);
  EXPECT_EQ(w->attr_start[4] >> kSpellShift, 0);
  // A correction made inside a word is taken back when the word goes on.
  set_text("", 0);
  type({'c', 'a', 'f', 'e', 's'});
  EXPECT_EQ(text(), "cafes");
}

// French typing through the keys: the elided article gets its apostrophe, and a word of two
// accented forms stays as typed, marked.
TEST_F(SpellingCommands, TypingFrenchElidesAndMarksAWordOfSeveralForms) {
  words("abasourdi\narbre\n\xe9" "cran\n\xe9l\xe8ve\n\xe9lev\xe9\nplusieurs\n");
  edit_options.strict_accent_check = true;
  w->spelling = true;
  set_text("", 0);
  type({'l', 'a', 'r', 'b', 'r', 'e', ' ', 'e', 'l', 'e', 'v', 'e', ' '});
  EXPECT_EQ(text(), "l'arbre eleve ");
  EXPECT_EQ(at(), 14);
  EXPECT_EQ(w->attr_start[9] >> kSpellShift, kSpellSeveral);
}

TEST_F(SpellingCommands, ToggleAndCycleSwitchSpelling) {
  words("house\n");
  set_text("hosue", 0);
  EXPECT_TRUE(run(&NuvWidget::toggle_check_spelling, 1, nullptr));
  EXPECT_TRUE(w->spelling);
  EXPECT_EQ(w->attr_start[0] >> kSpellShift, kSpellUnknown);
  EXPECT_TRUE(run(&NuvWidget::cycle_check_spelling, 1, nullptr) == false);
  EXPECT_TRUE(said("No alternate dictionary in the Words mode")) << all_messages();
  EXPECT_FALSE(w->spelling);
  EXPECT_EQ(w->attr_start[0] >> kSpellShift, 0);
  w->mode = w->eff_mode = nullptr;
  EXPECT_FALSE(run(&NuvWidget::toggle_check_spelling, 1, nullptr));
}

TEST_F(SpellingCommands, TheLanguageGuessFollowsTheTextTwiceThenStops) {
  words("house\nis\nthe\n", "est\nla\nmaison\n");
  w->spelling = true;
  set_text("la maison est la", 0);
  EXPECT_TRUE(w->infer_language());
  EXPECT_TRUE(w->spells_with_alt());
  EXPECT_FALSE(w->infer_language());   // no change
  set_text("the house is the", 0);
  EXPECT_TRUE(w->infer_language());
  EXPECT_FALSE(w->spells_with_alt());
  set_text("la maison est la", 0);
  EXPECT_FALSE(w->infer_language());   // two changes: the guessing is over
  EXPECT_FALSE(w->spells_with_alt());
  // Cycling goes main, alternate, off.
  EXPECT_TRUE(run(&NuvWidget::cycle_check_spelling, 1, nullptr));
  EXPECT_TRUE(w->spells_with_alt());
  EXPECT_EQ(w->attr_start[0] >> kSpellShift, 0);   // "la" is a word of the alternate list
  EXPECT_TRUE(run(&NuvWidget::cycle_check_spelling, 1, nullptr));
  EXPECT_FALSE(w->spelling);
}

// In a large text the guess reads a quarter megabyte by the cursor: near the start, the first
// quarter megabyte (not the few bytes before the cursor); further on, what ends at its line.
TEST_F(SpellingCommands, TheLanguageOfALargeTextIsGuessedFromTheWordsByTheCursor) {
  words("house\nis\nthe\n", "est\nla\nmaison\n");
  w->spelling = true;
  std::string text = "the house\n";   // the cursor's line alone would say the main list
  while (text.size() < 300000) text += "la maison est la\n";
  while (text.size() < 600000) text += "the house is the\n";
  set_text(text, 0);
  EXPECT_TRUE(w->infer_language());
  EXPECT_TRUE(w->spells_with_alt());
  set_text(text, (int)text.size() - 1);
  EXPECT_TRUE(w->infer_language());
  EXPECT_FALSE(w->spells_with_alt());
}

}  // namespace
