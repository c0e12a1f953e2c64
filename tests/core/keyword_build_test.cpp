// Keyword texts as modes give them: rules, patterns, buckets and errors.
#include <string>

#include "core/modes/keyword_table.h"
#include "core/modes/mode_keys.h"
#include "startup_fixture.h"

namespace {

// Loads a style list first, so that string2style resolves the four style names the keyword texts
// below refer to.
class KeywordBuild : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    ASSERT_TRUE(load("styles = KeywordStyle, ClassStyle, TypeStyle, NumberStyle\n"));
  }
  int style(const char* n) { return ModeKeys::string2style(n); }
  // Builds a table with standard error captured in err.
  void build(KeywordTable& t, const std::string& text, const char* delims = " \t\n:#()") {
    // KeywordTable::build reports its errors on standard error, so descriptor 2 is pointed at a
    // file in the fixture's directory while it runs, then restored, and the file is read into err.
    std::string path = dir + "/kwerr";
    // Flushing before each swap keeps output buffered earlier out of the file and the build's own
    // output in it.
    fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    t.build(text.c_str(), delims);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    err = ss.str();
  }
  int slot(KeywordTable& t, const char* w) { return t.find((const unsigned char*)w, (int)strlen(w)); }
};

// A repeated word keeps its first line's style. A trailing '>' sets next_style to the style, '<'
// to its negation and '-' to the style plus 100. An unknown mark such as '?' gives "Syntax..." and
// leaves the word out.
TEST_F(KeywordBuild, RulesAndRepeatedWords) {
  KeywordTable t;
  build(t,
        "main KeywordStyle\n"
        "main TypeStyle\n"
        "class KeywordStyle ClassStyle >\n"
        ":: StandardStyle ClassStyle <\n"
        "typedef KeywordStyle TypeStyle -\n"
        "odd KeywordStyle TypeStyle ?\n");
  int m = slot(t, "main");
  ASSERT_GE(m, 0);
  EXPECT_EQ(t.slots[m].style, style("KeywordStyle"));   // the second line changes nothing
  EXPECT_EQ(t.slots[m].next_style, KeywordTable::kNoRule);
  EXPECT_EQ(t.slots[slot(t, "class")].next_style, style("ClassStyle"));
  int cc = slot(t, "::");
  ASSERT_GE(cc, 0);
  EXPECT_EQ(t.slots[cc].next_style, -style("ClassStyle"));
  EXPECT_EQ(t.slots[cc].kind, 1);                        // holds delimiters: a length bucket too
  // A word that holds delimiters also marks the kHashed slot with no word and the word's length,
  // here 2 for "::".
  EXPECT_EQ(t.slots[KeywordTable::kHashed].word, nullptr);
  EXPECT_EQ(t.slots[KeywordTable::kHashed].length, 2);
  EXPECT_EQ(t.slots[slot(t, "typedef")].next_style, style("TypeStyle") + 100);
  EXPECT_NE(err.find("Syntax...\n"), std::string::npos);
  EXPECT_LT(slot(t, "odd"), 0);
}

TEST_F(KeywordBuild, PatternSlotsSortedAndErrors) {
  KeywordTable t;
  build(t,
        "\"[0-9]+\" NumberStyle\n"
        "\"#[a-z]+ x\" KeywordStyle\n"
        "\"a.b\" TypeStyle\n"
        "\"[abc\" TypeStyle\n"
        "\"^\" TypeStyle\n"
        "\"\\(\\)\" TypeStyle\n");
  // Longest first, whole-word patterns (-1) after the fixed ones.
  ASSERT_EQ(t.n_patterns, 3);
  // Three of the six patterns are kept, ordered by length: 9, then 3, then -1 for a varying
  // length, with a slot of length -2 after the last.
  EXPECT_STREQ(t.slots[KeywordTable::kHashed].word, "#[a-z]+ x");
  EXPECT_EQ(t.slots[KeywordTable::kHashed].length, 9);
  EXPECT_EQ(t.slots[KeywordTable::kHashed + 1].length, 3);
  EXPECT_EQ(t.slots[KeywordTable::kHashed + 2].length, -1);
  EXPECT_EQ(t.slots[KeywordTable::kHashed + 3].length, -2);
  EXPECT_NE(err.find("Ill formed regexpr: [abc\n"), std::string::npos);
  EXPECT_NE(err.find("Null length regexpr: ^\n"), std::string::npos);
}

TEST_F(KeywordBuild, TooManyPatternsAreDropped) {
  KeywordTable t;
  std::string text;
  // Seventy distinct patterns overflow the table: kPatterns of them are kept, and the rest are
  // refused with a message naming the maximum of 64.
  for (int i = 0; i < 70; i++) text += "\"x" + std::to_string(i) + "[0-9]\" NumberStyle\n";
  build(t, text);
  EXPECT_EQ(t.n_patterns, KeywordTable::kPatterns);
  EXPECT_NE(err.find("Too many keywords in the regexpr table (max 64).\n"), std::string::npos);
}

TEST_F(KeywordBuild, ListNames) {
  KeywordTable t;
  // A name between dollar signs stands for a named list: $std_fonts$ brings in words such as
  // mono-bold, and an unknown name is reported.
  build(t, "$std_fonts$ TypeStyle\n$nosuch$ TypeStyle\n");
  EXPECT_GE(slot(t, "mono-bold"), 0);
  EXPECT_NE(err.find("unknown list name: nosuch"), std::string::npos);
}

}  // namespace
