// Spelling over a buffer: the underline classes of a whole-buffer check, the corrections made
// as words are typed, and the score the mode choice reads.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/byte_files.h"
#include "core/spelling/spell_check.h"
#include "core/text/raw_ranges.h"
#include "startup_fixture.h"
#include "../support/gap_probe.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

class SpellCheck : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    BufferView::undo_dir[0] = 0;
  }
  void TearDown() override {
    view.reset();
    free_word_lists();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    StartupFixture::TearDown();
  }
  // A mode Words with the main list given (and an alternate one when not empty).
  NuvMode* words_mode(const std::string& main, const std::string& alt = "") {
    std::string rc = "defmode Words {\n    suffix: *.w\n    main_dictionary: " + write("main", main) + "\n";
    if (!alt.empty()) rc += "    alt_dictionary: " + write("alt", alt) + "\n";
    rc += "}\n";
    EXPECT_TRUE(load(rc)) << err;
    NuvMode* m = mode("Words");
    lists_of(m, false);   // read now: typing does not wait for lists being read
    return m;
  }
  // A view over text with the cursor at `cursor` (offset; -1 the end).
  BufferView& open(NuvMode* m, const std::string& text, int64_t cursor = -1) {
    view.reset(new BufferView(false, nullptr));
    view->value(U(text.c_str()));
    view->make_lines(false);
    view->mode = view->eff_mode = m;
    view->move_point_to(view->buf_start + (cursor < 0 ? view->length() : cursor));
    return *view;
  }
  std::string text() { return std::string((char*)view->buf_start, view->length()); }
  // The classes of a whole-buffer check of a UTF-8 text (converted to the buffers' code).
  std::string utf8_classes(NuvMode* m, const std::string& utf8) {
    std::string code(utf8.size() + 1, '\0');
    int n = BufferView::utf2iso((const unsigned char*)utf8.data(), (unsigned char*)&code[0],
                                (int)utf8.size(), nullptr);
    code.resize((size_t)n);
    open(m, code, -1);
    check_buffer(*view, false, true, false, false);
    return classes();
  }
  // The underline class of each byte, as digits.
  std::string classes() {
    std::string s;
    for (int64_t i = 0; i < view->length(); i++) s += (char)('0' + (view->attr_start[i] >> kSpellShift));
    return s;
  }

  std::unique_ptr<BufferView> view;
  std::string open_copy;
  char* saved_home = nullptr;
};

TEST_F(SpellCheck, WholeBufferMarksEachFindingByItsClass) {
  NuvMode* m = words_mode("caf\xe9\ncot\xe9\ncot\xe8\nhouse\n\xe2me\nthe\n", "maison\n");
  struct Case {
    std::string text, classes;
    bool strict;
  } cases[] = {
      {"the hosue", "000011111", true},               // unknown
      {"House the house", "000000000000000", true},   // capital at a sentence start
      {"the Hosue", "000000000", true},               // a name: left out
      {"HOUSE. the", "0000000000", true},             // all capitals, lower-case entry
      {"cafe the", "33330000", true},                 // one accented variant, far from the cursor
      {"cafe the", "11110000", false},
      {"cote the", "22220000", true},                 // several variants
      {"maison the", "4444440000", true},             // the other language
      {"\xe2mx the", "1110000", true},               // a word beginning with 0xE2 is checked
  };
  for (const Case& c : cases) {
    edit_options.strict_accent_check = c.strict;
    open(m, c.text, 0);
    CheckResult r = check_buffer(*view, false, c.strict, false, false);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(classes(), c.classes) << c.text;
    EXPECT_EQ(text(), c.text);
  }
}

// The whole-buffer check never rewrites: the word near the cursor may not be one just typed.
TEST_F(SpellCheck, TheWholeBufferCheckMarksAndNeverRewrites) {
  NuvMode* m = words_mode("caf\xe9\nthe\n");
  for (bool read_only : {false, true}) {
    open(m, "the cafe ", -1);
    view->read_only = read_only;
    check_buffer(*view, false, true, false, false);
    EXPECT_EQ(text(), "the cafe ");
    EXPECT_EQ(classes(), "000033330");
  }
}

// Raw characters (an emoji, a CJK ideograph) kept as UTF-8 bytes are no letters: a lead byte
// read as an accented letter would make the word before it look misspelt, and the accent
// correction would rewrite the lead byte into another character.
TEST_F(SpellCheck, RawCharactersBesideAWordAreNotPartOfIt) {
  NuvMode* m = words_mode("caf\xe9\nthe\n");
  struct Case {
    std::string text;
    int64_t raw_at, raw_len;
    std::string classes;
  } cases[] = {
      {"the caf\xe9\xa6\x99 ", 7, 3, "00001110000"},   // U+9999: "caf" + lead byte 0xE9
      {"the caf\xe8\x89\xb2 ", 7, 3, "00001110000"},   // U+8272: lead byte 0xE8, one variant
      {"the the\xf0\x9f\x98\x80 ", 7, 4, "000000000000"},   // an emoji after a word
  };
  unsigned char saved[260];
  for (const Case& c : cases) {
    for (int typing = 0; typing < 2; typing++) {
      open(m, c.text, -1);
      RawRanges rel;
      ASSERT_TRUE(rel.add(0, c.raw_len));
      view->mark_raw(c.raw_at, c.raw_len, rel);
      ASSERT_EQ(view->raw_len_at(view->buf_start + c.raw_at), (int)c.raw_len);
      if (typing) {
        int saved_len = 0;
        view->move_point_to(view->buf_start + c.raw_at);   // a letter typed before it
        correct_typo_at(*view, false, true, 0, false, c.raw_at - 1, 0, saved, 260, saved_len);
      } else {
        check_buffer(*view, false, true, false, false);
      }
      EXPECT_EQ(text(), c.text) << typing;
      EXPECT_EQ(view->raw_len_at(view->buf_start + c.raw_at), (int)c.raw_len) << typing;
      if (!typing) {
        EXPECT_EQ(classes(), c.classes);
      }
    }
  }
}

TEST_F(SpellCheck, StylesWithoutTheSpellingBitAreNotMarked) {
  NuvMode* m = words_mode("the\n");
  open(m, "qqq zzz", 0);
  m->region_flags[5] = 0;
  for (int i = 4; i < 7; i++) view->attr_start[i] = 5;
  check_buffer(*view, false, true, false, false);
  EXPECT_EQ(classes(), "1110000");
  EXPECT_EQ(view->attr_start[4] & kStyleBits, 5);
}

TEST_F(SpellCheck, TypingCorrectsAccentsAndFrenchElision) {
  NuvMode* m = words_mode("caf\xe9\nthe\n");
  unsigned char saved[260];
  int saved_len = 0;
  open(m, "cafe ", -1);
  EXPECT_TRUE(correct_typo_at(*view, false, true, 1, false, 0, ' ', saved, 260, saved_len));
  EXPECT_EQ(text(), "caf\xe9 ");
  EXPECT_EQ(saved_len, 0);   // after a separator the correction stays
  EXPECT_EQ(view->point - view->buf_start, 5);

  // Without a separator the word may not be finished: it is only marked.
  open(m, "the cafe", -1);
  EXPECT_FALSE(correct_typo_at(*view, false, true, 0, false, 5, 0, saved, 260, saved_len));
  EXPECT_EQ(text(), "the cafe");
  EXPECT_EQ(classes(), "00003333");

  // no_replace: left as it is.
  open(m, "cafe ", -1);
  EXPECT_FALSE(correct_typo_at(*view, false, false, 1, true, 0, ' ', saved, 260, saved_len));
  EXPECT_EQ(text(), "cafe ");

  free_word_lists();
  NuvMode* fr = words_mode("abasourdi\narbre\n\xe9" "cran\nplusieurs\n");
  open(fr, "larbre ", -1);
  EXPECT_TRUE(correct_typo_at(*view, false, true, 1, false, 0, ' ', saved, 260, saved_len));
  EXPECT_EQ(text(), "l'arbre ");
  EXPECT_EQ(view->point - view->buf_start, 8);
  open(fr, "lqqqq ", -1);
  EXPECT_FALSE(correct_typo_at(*view, false, true, 1, false, 0, ' ', saved, 260, saved_len));
  EXPECT_EQ(text(), "lqqqq ");
  EXPECT_EQ(classes(), "111110");
}

// What the corrector leaves as it is: a word not typed by the last keys (or typed only in
// part, inside it), a word some list holds, and a correction that would take away or change a
// mark typed. It marks them instead.
TEST_F(SpellCheck, TypingRewritesOnlyAWordJustTypedAndOnlyAddsMarks) {
  NuvMode* m = words_mode("caf\xe9\nline\nla\nna\xefve\nthe\n");
  struct Case {
    const char* text;
    int64_t cursor, typed_from;
    int after_separator;
    const char* after;
  } cases[] = {
      {"cafe ", -1, 0, 1, "caf\xe9 "},        // typed: accented
      {"the cafe ", -1, 7, 1, "the caf\xe9 "},   // the word extended by its last letter
      {"cafe ", -1, 4, 1, "cafe "},           // only the separator typed after a word
      {"cafe ", -1, -1, 1, "cafe "},          // not typed (deleting, yanking, moving ...)
      {"cafe the", 3, 2, 0, "cafe the"},      // a letter typed inside a word
      {"l\xedne ", -1, 0, 1, "l\xedne "},     // a typed mark is never taken away
      {"l\xe0 ", -1, 0, 1, "l\xe0 "},
      {"n\xe0ive ", -1, 0, 1, "n\xe0ive "},   // nor changed
  };
  unsigned char saved[260];
  for (const Case& c : cases) {
    int saved_len = 0;
    open(m, c.text, c.cursor);
    correct_typo_at(*view, false, true, c.after_separator, false, c.typed_from, ' ', saved, 260,
                    saved_len);
    EXPECT_EQ(text(), c.after) << c.text << " typed from " << c.typed_from;
  }
}

// A word of the alternate list is not rewritten to a variant of the main one.
TEST_F(SpellCheck, TypingLeavesAWordOfTheOtherList) {
  NuvMode* both = words_mode("caf\xe9\nthe\n", "cafe\nla\n");
  open(both, "cafe ", -1);
  unsigned char saved[260];
  int saved_len = 0;
  correct_typo_at(*view, false, true, 1, false, 0, ' ', saved, 260, saved_len);
  EXPECT_EQ(text(), "cafe ");
}

// A typed word with several accented variants stays as typed, marked: fix-spelling offers them.
TEST_F(SpellCheck, TypingAWordOfSeveralVariantsLeavesItMarked) {
  NuvMode* m = words_mode("\xe9l\xe8ve\n\xe9lev\xe9\ncot\xe9\ncot\xe8\n");
  struct Case {
    const char* typed;
    bool strict;
    std::string classes;
  } cases[] = {
      {"eleve ", true, "222220"},
      {"Eleve ", true, "222220"},
      {"cote ", true, "22220"},
      {"eleve ", false, "111110"},   // without strict accents: a typo
  };
  unsigned char saved[260];
  for (const Case& c : cases) {
    int saved_len = 0;
    open(m, c.typed, -1);
    correct_typo_at(*view, false, c.strict, 1, false, 0, ' ', saved, 260, saved_len);
    EXPECT_EQ(text(), c.typed);
    EXPECT_EQ(classes(), c.classes) << c.typed << " strict " << c.strict;
  }
}

// Words with an apostrophe are taken whole when a list holds them so, else as their parts; œ
// is a letter. The buffer holds œ, Œ and the typographic apostrophe as one byte each, a UTF-8
// list the same after reading.
TEST_F(SpellCheck, ApostrophesAndOeBelongToWords) {
  NuvMode* m = words_mode("I'll\nc\xc5\x93ur\ndoesn\xe2\x80\x99t\ngo\nhomme\nisn't\nit\nwork\n\xc5\x93uf\n");
  struct Case {
    std::string text, classes;
  } cases[] = {
      {"It isn't, doesn't work. I'll go.", std::string(32, '0')},
      {"It isn\xb4t", std::string(8, '0')},
      {"c\xbaur \xbauf. \xaaUF", std::string(13, '0')},
      {"l'homme qqq'zz 'it' l\xb4homme", "000000001110110000000000000"},
      {"c\xbauq", "1111"},
  };
  for (const Case& c : cases) {
    open(m, c.text, 0);
    check_buffer(*view, false, true, false, false);
    EXPECT_EQ(classes(), c.classes) << c.text;
  }
}

// An elided form before a word that a French list holds is no mistake: the list's own ("l'",
// "aujourd'") and qu', jusqu', lorsqu', puisqu', quoiqu', with ' or the typographic apostrophe,
// after a capital too; before an unknown word it is checked as a word. A word with œ is looked
// up as "oe" in a list that spells none with œ. In the other list's language, the elided word
// is a word of that language.
TEST_F(SpellCheck, ElidedFormsAndOeInAFrenchList) {
  const std::string french = "abasourdi\naujourd'\ncoeur\n\xe9" "cran\nelle\nhui\nici\nil\nl'\n"
                             "oeuvre\nplusieurs\nqu\n";
  NuvMode* m = words_mode(french, "house\nthe\nthorough\nuncranked\nyawing\n");
  struct Case {
    std::string text, classes;
    bool use_alt;
  } cases[] = {
      {"qu'il jusqu'ici lorsqu'elle", std::string(27, '0'), false},
      {"puisqu\xb4il quoiqu'elle Jusqu'ici", std::string(31, '0'), false},
      {"jusqu'aujourd'hui l'ici", std::string(23, '0'), false},
      {"jusqu'xyzq qu'xyzq", "111110111100001111", false},
      {"lorsque'il", "1111111000", false},   // no elided form
      {"c\xbaur \xbauvre. \xaauvre", std::string(17, '0'), false},
      {"c\xbaurr", "11111", false},
      {"jusqu'ici the", "4444404440000", true},   // French is the other list
  };
  for (const Case& c : cases) {
    open(m, c.text, 0);
    check_buffer(*view, c.use_alt, true, false, false);
    EXPECT_EQ(classes(), c.classes) << c.text;
  }
  // Typed, the same holds.
  unsigned char saved[260];
  int saved_len = 0;
  open(m, "jusqu'ici ", -1);
  correct_typo_at(*view, false, true, 1, false, 0, ' ', saved, 260, saved_len);
  EXPECT_EQ(text(), "jusqu'ici ");
  EXPECT_EQ(classes(), std::string(10, '0'));
  // A list that is not French knows no qu'.
  free_word_lists();
  NuvMode* en = words_mode("house\nici\nthe\n");
  open(en, "jusqu'ici", 0);
  check_buffer(*view, false, true, false, false);
  EXPECT_EQ(classes(), "111110000");
  // A list that spells some word with œ is taken at its word: "soeur" there is no "sœur"; so
  // is its sorted copy, read at the next start.
  free_word_lists();
  NuvMode* oe = words_mode("soeur\nc\xc5\x93ur\n");
  for (int start = 0; start < 2; start++) {
    if (start) free_word_lists(), lists_of(oe, false);
    open(oe, "c\xbaur s\xbaur", 0);
    check_buffer(*view, false, true, false, false);
    EXPECT_EQ(classes(), "000001111") << start;
  }
}

// The status bar's flag: the language of the list being checked, found through the submodes
// when the mode's own list has none.
TEST_F(SpellCheck, TheLanguageShownIsThatOfTheListBeingChecked) {
  NuvMode* m = words_mode("abasourdi\n\xe9" "cran\nplusieurs\n", "thorough\nuncranked\nyawing\n");
  EXPECT_EQ(shown_language(m, true, false), 0);
  EXPECT_EQ(shown_language(m, true, true), 1);
  EXPECT_EQ(shown_language(m, false, false), kLangUnknown);
  EXPECT_EQ(shown_language(nullptr, true, false), kLangUnknown);
  NuvMode* none = mode("Fundamental");
  ASSERT_TRUE(none);
  EXPECT_EQ(shown_language(none, true, false), kLangUnknown);
  NuvMode* saved = none->submode[3];
  none->submode[3] = m;
  EXPECT_EQ(shown_language(none, true, true), 1);
  none->submode[3] = saved;
  // A list of no known language shows no flag.
  free_word_lists();
  NuvMode* other = words_mode("house\n");
  lists_of(other, false);
  EXPECT_EQ(shown_language(other, true, false), kLangUnknown);
}

// A list asked for without waiting is read by a thread of its own: meanwhile there is none,
// the flag is not shown and the buffer's marks wait; once read it is the list that a waiting
// look gets, read once, and the marks are made between events.
TEST_F(SpellCheck, ListsAskedForWithoutWaitingAreReadOnAThread) {
  std::string words;
  for (int i = 0; i < 20000; i++) words += "w" + std::to_string(i) + "\n";
  std::string path = write("big", "thorough\nuncranked\nyawing\nhouse\n" + words);
  bool pending = false;
  EXPECT_EQ(word_list_if_read(path.c_str(), kMainList, pending), nullptr);
  EXPECT_TRUE(pending);
  EXPECT_TRUE(word_lists_pending());
  EXPECT_EQ(find_word_list(path.c_str()), nullptr);
  WordList* l = load_word_list(path.c_str(), kMainList);   // waits for the thread
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(word_lists_pending());
  EXPECT_EQ(l->count, 20004);
  EXPECT_EQ(l->language, 1);
  pending = false;
  EXPECT_EQ(word_list_if_read(path.c_str(), kMainList, pending), l);
  EXPECT_FALSE(pending);
  EXPECT_EQ(find_word_list(path.c_str()), l);

  // A buffer's marks wait for its lists, then come a slice at a time.
  free_word_lists();
  std::string rc = "defmode Words {\n    suffix: *.w\n    main_dictionary: " + path + "\n}\n";
  ASSERT_TRUE(load(rc)) << err;
  NuvMode* m = mode("Words");
  ASSERT_TRUE(m);
  BufferView& v = open(m, "house hosue\n", 0);
  v.spelling = true;
  EXPECT_TRUE(spell_slices::check_later(v, false, false, 0, v.length()));
  EXPECT_EQ(classes(), std::string(12, '0'));   // nothing to check against yet
  for (int i = 0; i < 10000 && spell_slices::work_waits(); i++) {
    spell_slices::slice(1 << 20, 0.01);
    if (spell_slices::lists_pending()) usleep(1000);
  }
  EXPECT_FALSE(spell_slices::work_waits());
  EXPECT_EQ(classes(), "000000111110");
}

TEST_F(SpellCheck, ScoreIsThePercentOfMisspeltDistinctWords) {
  NuvMode* m = words_mode("house\nthe\n");
  const char* t = "the house the hosue qqq";
  EXPECT_DOUBLE_EQ(spell_score_of(m, U(t), (int64_t)strlen(t)), 50.0);
  NuvMode* none = mode("Fundamental");
  EXPECT_DOUBLE_EQ(spell_score_of(none, U(t), (int64_t)strlen(t)), 100.0);
}

// With the gap open after the line typed in, the slices mark the words before it and after it
// where they stand: the gap stays, and the marks are those of a whole check of the same text.
TEST_F(SpellCheck, SlicesMarkAcrossTheGapAndLeaveIt) {
  NuvMode* m = words_mode("the\nhouse\nis\nred\n");
  std::string text;
  for (int i = 0; text.size() < 300000; i++)
    text += i % 7 ? "the house is red.\n" : i % 2 ? "Hosue the hosue is rde\n" : "\n  Rde house.\n";
  open(m, text, 0);
  view->spelling = true;
  check_buffer(*view, false, true, false, true);
  std::string whole = classes();

  open(m, text, 0);
  view->spelling = true;
  int64_t gap_from = GapProbe::gap_from();
  GapProbe::gap_from() = 0;
  TextBuffer::typing = true;
  // A letter typed and taken back at the end of a line leaves the text as it was, and the gap
  // open before a line that starts a sentence with a misspelt word.
  view->move_point_to(view->buf_start + (int64_t)text.find(".\nHosue", text.size() / 2) + 1);
  ASSERT_TRUE(view->insert_string(U("x"), 1));
  view->move_point_to(view->point - 1);
  ASSERT_TRUE(view->delete_char(1));
  TextBuffer* b = view->buffer;
  unsigned char* gap = GapProbe::gap(b);
  ASSERT_NE(gap, nullptr);
  ASSERT_EQ(std::string((char*)gap + GapProbe::gap_len(b), 5), "Hosue");
  ASSERT_TRUE(spell_slices::check_later(*view, false, true, 0, 100));
  int guard = 0;
  while (spell_slices::slice(16 << 10, 1.0) && guard++ < 1000) {}
  EXPECT_EQ(b->spell_pending, -1);
  EXPECT_EQ(GapProbe::gap(b), gap);
  auto differs = [&] {   // the first offset whose class differs from the whole check's, or -1
    for (int64_t i = 0; i < view->length(); i++)
      if ((char)('0' + (view->attr_start[view->at_offset(i) - view->buf_start] >> kSpellShift)) != whole[(size_t)i])
        return i;
    return view->length() == (int64_t)whole.size() ? (int64_t)-1 : view->length();
  };
  EXPECT_EQ(differs(), -1) << "gap at " << gap - view->buf_start;
  // The whole check reads across it too.
  check_buffer(*view, false, true, false, true);
  EXPECT_EQ(GapProbe::gap(b), gap);
  EXPECT_EQ(differs(), -1);
  TextBuffer::typing = false;
  GapProbe::gap_from() = gap_from;
  TextBuffer::make_all_whole();
  EXPECT_EQ(classes(), whole);
}

// A large text marked a slice at a time ends with the marks of one whole check, what was
// asked for at once being marked first, and edits made between slices taken along.
TEST_F(SpellCheck, MarksMadeInSlicesMatchAWholeCheck) {
  NuvMode* m = words_mode("the\nhouse\nis\nred\n");
  std::string text;
  for (int i = 0; text.size() < 600000; i++)
    text += i % 7 ? "the house is red\n" : "the hosue is rde\n";
  open(m, text, 0);
  view->spelling = true;
  check_buffer(*view, false, true, false, true);
  std::string whole = classes();
  for (int64_t i = 0; i < view->length(); i++) view->attr_start[i] &= kStyleBits;

  struct Case {
    const char* name;
    int64_t edit_at;   // -1 none; else "the " inserted there and the 3 bytes at the pending place erased
  } cases[] = {{"untouched", -1}, {"edited before and across the place reached", 17 * 58}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(m, text, 0);
    view->spelling = true;
    const int64_t shown = 300000;   // a page far into the text: "hosue" at its line start
    ASSERT_TRUE(spell_slices::check_later(*view, false, true, shown, shown + 200));
    std::string now = classes();
    EXPECT_EQ(now.substr(shown, 200), whole.substr(shown, 200));
    EXPECT_EQ(now.substr(0, 1000), std::string(1000, '0'));
    EXPECT_TRUE(spell_slices::slice(1, 1.0));   // one step, far from the end
    int64_t reached = view->buffer->spell_pending;
    ASSERT_GT(reached, 0);
    ASSERT_LT(reached, view->length());
    std::string expected = whole;
    if (c.edit_at >= 0) {
      view->move_point_to(view->buf_start + c.edit_at);
      view->insert_string(U("the "), 4);
      EXPECT_EQ(view->buffer->spell_pending, reached + 4);
      view->move_point_to(view->buf_start + reached + 2);
      view->delete_char(3);   // a word cut across the place reached
      EXPECT_LE(view->buffer->spell_pending, reached + 2);
      view->move_point_to(view->buf_start);
      open_copy = text;
      open_copy.insert((size_t)c.edit_at, "the ");
      open_copy.erase((size_t)reached + 2, 3);
      BufferView full(false, nullptr);
      full.value(U(open_copy.c_str()));
      full.make_lines(false);
      full.mode = full.eff_mode = m;
      full.move_point_to(full.buf_start);
      check_buffer(full, false, true, false, true);
      expected.clear();
      for (int64_t i = 0; i < full.length(); i++) expected += (char)('0' + (full.attr_start[i] >> kSpellShift));
    }
    int guard = 0;
    while (spell_slices::slice(1 << 20, 1.0) && guard++ < 100) {}
    EXPECT_FALSE(spell_slices::work_waits());
    EXPECT_EQ(view->buffer->spell_pending, -1);
    std::string got = classes();
    size_t d = 0;
    while (d < got.size() && d < expected.size() && got[d] == expected[d]) d++;
    EXPECT_EQ(d, expected.size()) << "first difference at " << d << " (reached " << reached
                                  << "): " << got.substr(d > 20 ? d - 20 : 0, 40) << " / "
                                  << expected.substr(d > 20 ? d - 20 : 0, 40);
    EXPECT_EQ(got.size(), expected.size());
  }
}

}  // namespace

namespace {

// Spelling with the system's real word lists, beside a reference spelling checker: each case
// gives the editor's verdict and hunspell's (en_US or fr_FR). The hunspell column is checked
// against hunspell itself when it is installed, so that the table stays true; where the two
// verdicts differ, the case says why.
const char* const kEnglish = "/usr/share/dict/american-english";
const char* const kFrench = "/usr/share/dict/french";

// The words hunspell flags among these (one a line), or null when it cannot be run.
std::unique_ptr<std::set<std::string>> hunspell_flags(const char* dict,
                                                     const std::string& words,
                                                     const std::string& dir) {
  if (command_output("command -v hunspell").empty() ||
      access((std::string("/usr/share/hunspell/") + dict + ".dic").c_str(), R_OK) != 0)
    return nullptr;
  std::string in = dir + "/hunspell-" + dict;
  write_bytes(in, words);
  std::string out = command_output(std::string("hunspell -i utf-8 -d ") + dict + " -l < '" + in + "'");
  auto flagged = std::make_unique<std::set<std::string>>();
  std::istringstream ss(out);
  for (std::string w; std::getline(ss, w);) flagged->insert(w);
  return flagged;
}

struct ReferenceCase {
  const char* word;      // UTF-8, alone in the buffer
  bool editor_marks;     // the editor marks it
  bool hunspell_marks;   // hunspell flags it
  const char* note;      // why they differ
};

// French text against the French list.
const ReferenceCase kFrenchCases[] = {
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
const ReferenceCase kEnglishCases[] = {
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

TEST_F(SpellCheck, FrenchAndEnglishCasesBesideHunspell) {
  if (access(kEnglish, R_OK) != 0 || access(kFrench, R_OK) != 0)
    GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  struct Table {
    const char* name;
    const char* list;
    const char* hunspell_dict;
    const ReferenceCase* cases;
    size_t n;
  } tables[] = {
      {"Fr", kFrench, "fr_FR", kFrenchCases, sizeof kFrenchCases / sizeof *kFrenchCases},
      {"En", kEnglish, "en_US", kEnglishCases, sizeof kEnglishCases / sizeof *kEnglishCases},
  };
  for (const Table& t : tables) {
    std::string rc = std::string("defmode ") + t.name + " {\n    suffix: *." + t.name +
                     "\n    main_dictionary: " + t.list + "\n}\n";
    ASSERT_TRUE(load(rc)) << err;
    NuvMode* m = mode(t.name);
    std::string words;
    for (size_t i = 0; i < t.n; i++) words += std::string(t.cases[i].word) + "\n";
    auto flagged = hunspell_flags(t.hunspell_dict, words, dir);
    for (size_t i = 0; i < t.n; i++) {
      const ReferenceCase& c = t.cases[i];
      std::string marks = utf8_classes(m, c.word);
      EXPECT_EQ(marks.find_first_not_of('0') != std::string::npos, c.editor_marks)
          << t.name << " '" << c.word << "' classes " << marks;
      if (flagged) {
        EXPECT_EQ(flagged->count(c.word) > 0, c.hunspell_marks)
            << t.name << " '" << c.word << "': hunspell's verdict in the table is wrong";
      }
    }
    if (!flagged) std::printf("hunspell %s not installed: its column is not checked\n", t.hunspell_dict);
  }
}
