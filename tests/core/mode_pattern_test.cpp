// The anchored pattern language of modes and the keyword table it feeds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/modes/keyword_table.h"
#include "core/modes/mode_pattern.h"

namespace {

using mode_pattern::re_length;
using mode_pattern::re_match;
using mode_pattern::xre_match;

// Returns re_match's length from the start of text, 0 for no match; group_at receives the group's
// offset in text, or -1 when re_match left the group pointer null.
int match(const char* pattern, const std::string& text, int* group_at = nullptr) {
  const unsigned char* t = (const unsigned char*)text.data();
  const unsigned char* g = nullptr;
  int n = re_match(pattern, t, t + text.size(), &g);
  if (group_at) *group_at = g ? (int)(g - t) : -1;
  return n;
}

// Every pattern is anchored at the start of the text, and 0 means no match. "$" and "[$]" match a
// newline and consume it, "." also matches a newline, and "+" stops as early as it can, so
// "[0-9]+" on "123x" gives 1.
TEST(ModePattern, MatchTable) {
  struct Case {
    const char* pattern;
    const char* text;
    int length;
  } cases[] = {
      {"a*b", "aab", 3},          {"a*b", "b", 1},           {"a+b", "b", 0},
      {"a+b", "aaab", 4},         {"//", "/x", 0},           {"$", "\n", 1},
      {"$", "x", 0},              {"//", "// c", 2},         {".", "\n", 1},
      {"/\\*", "/*x", 2},         {"\\*/", "*/", 2},         {"[0-9]+", "123x", 1},
      {"x[0-9]+y", "x123y", 5},   {"[^a-z]", "A", 1},        {"[^a-z]", "a", 0},
      {"[$]", "\n", 1},           {"^#", "#x", 1},           {"\"", "\"s\"", 1},
      {"\\$(", "$(x)", 2},        {".*$", "ab\ncd", 3},      {"\\*\\*[^ $]", "**b", 3},
      {"[a-c]*d", "abcd", 4},     {"x*", "y", 0},            {"ab", "a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(match(c.pattern, c.text), c.length) << c.pattern << " on " << c.text;
}

TEST(ModePattern, LazyRepeatStopsAtTheFirstPlaceTheRestMatches) {
  // "*" is lazy: the comment ends at the first closing delimiter, not the last.
  EXPECT_EQ(match("/\\*.*\\*/", "/* a */ b */"), 7);
  // "a.*b" on "axxbyyb" ends at the first b, giving 4 rather than 7.
  EXPECT_EQ(match("a.*b", "axxbyyb"), 4);
}

TEST(ModePattern, GroupGivesItsLengthAndStart) {
  int at = -1;
  // With a group, the result is the group's length and group_at is its start: "yy" in "xyyz" is 2
  // long at offset 1, and "a.h" in the include line is 3 long at offset 10.
  EXPECT_EQ(match("x\\(y*\\)z", "xyyz", &at), 2);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(match("^# *include *\"\\(.*\\)\"", "#include \"a.h\"\n", &at), 3);
  EXPECT_EQ(at, 10);
  // A group left open: the whole match counts.
  EXPECT_EQ(match("a\\(b", "ab", &at), 2);
  EXPECT_EQ(at, 0);
}

TEST(ModePattern, NeverReadsPastTheEnd) {
  // The text's bytes after the bound would match; the bound is respected.
  std::string text = "aaaa";
  const unsigned char* t = (const unsigned char*)text.data();
  // The end pointer is t + 2 although the string holds four a's: "a*b" and "aaa" need bytes beyond
  // it and fail, and an empty range matches nothing.
  EXPECT_EQ(re_match("a*b", t, t + 2), 0);
  EXPECT_EQ(re_match("aaa", t, t + 2), 0);
  EXPECT_EQ(re_match("a*", t, t + 2), 1);   // lazy: the rest (nothing) matches at once
  EXPECT_EQ(re_match("a", t, t), 0);
  // An unclosed class never matches and never runs off.
  EXPECT_EQ(re_match("[abc", t, t + 4), 0);
}

TEST(ModePattern, TopLevelAlternatives) {
  std::string t = "**x";
  const unsigned char* p = (const unsigned char*)t.data();
  // The pattern is split at top-level '|': on "**x" the double star gives 2, a lone star gives 1,
  // and when no alternative matches the result is 0.
  EXPECT_EQ(xre_match("\\*\\*|\\*", p, p + t.size()), 2);
  EXPECT_EQ(xre_match("y|z|\\*", p, p + t.size()), 1);
  EXPECT_EQ(xre_match("y|z", p, p + t.size()), 0);
}

// re_length gives the fixed length a pattern matches, -1 when it varies and -2 when it is ill
// formed, as for "[abc". "^#" counts 1 because the anchor takes no byte, and escapes are removed
// in place, so "\#x" becomes "#x" of length 2.
TEST(ModePattern, LengthTable) {
  struct Case {
    const char* pattern;
    int length;
    bool plain;
    const char* after;
  } cases[] = {
      {"main", 4, true, "main"},       {"::", 2, true, "::"},          {"[0-9]+", -1, false, "[0-9]+"},
      {"a*", -1, false, "a*"},         {"[abc", -2, false, "[abc"},    {"^#", 1, false, "^#"},
      {"a.b", 3, false, "a.b"},        {"\\#x", 2, true, "#x"},        {"[ab]c", 2, false, "[ab]c"},
      {"x\\(y\\)", 2, true, "x\\(y\\)"},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.pattern, c.pattern + strlen(c.pattern) + 1);
    // Starting plain at the opposite of the expected value proves that re_length itself wrote it.
    bool plain = !c.plain;
    EXPECT_EQ(re_length(buf.data(), plain), c.length) << c.pattern;
    EXPECT_EQ(plain, c.plain) << c.pattern;
    EXPECT_STREQ(buf.data(), c.after) << c.pattern;
  }
}

// The hashes of a few strings are pinned; each one, including the high-byte string whose value is
// not pinned, must fall in [0, kHashed).
TEST(KeywordTable, HashTableIsNeverNegative) {
  struct Case {
    const char* text;
    int hash;
  } cases[] = {{"", 11}, {"a", 187 ^ 'a'}, {"\xe9", 3922}, {"\xff\xfe\xfd", -1}};
  for (const Case& c : cases) {
    int h = KeywordTable::hash((const unsigned char*)c.text, (int)strlen(c.text));
    if (c.hash >= 0) EXPECT_EQ(h, c.hash) << c.text;
    EXPECT_GE(h, 0);
    EXPECT_LT(h, KeywordTable::kHashed);
  }
  // Every single byte lands inside the table, and a keyword of high bytes is found again.
  KeywordTable t;
  for (int c = 0; c < 256; c++) {
    unsigned char b = (unsigned char)c;
    // Interning each of the 256 single bytes must succeed, and one_char must then find every one
    // of them.
    ASSERT_GE(t.intern(&b, 1, 3, 0), 0);
  }
  for (int c = 0; c < 256; c++) EXPECT_GE(t.one_char((unsigned char)c), 0);
}

TEST(KeywordTable, RemovingKeepsLaterEntriesFindable) {
  KeywordTable t;
  // Words that share a start slot probe along one chain.
  std::vector<std::string> chain;
  int h0 = -1;
  // Tries "w0", "w1" and so on until five words share the first word's hash and so sit on one
  // probe chain; the 200000 bound keeps the scan finite.
  for (int i = 0; chain.size() < 5 && i < 200000; i++) {
    std::string w = "w" + std::to_string(i);
    int h = KeywordTable::hash((const unsigned char*)w.data(), (int)w.size());
    if (h0 < 0) h0 = h;
    if (h == h0) chain.push_back(w);
  }
  ASSERT_EQ(chain.size(), 5u);
  for (const std::string& w : chain) ASSERT_GE(t.intern((const unsigned char*)w.data(), (int)w.size(), 4, -1), 0);
  // Removing the second word must not cut the chain: the words interned after it are still found.
  t.remove(t.find((const unsigned char*)chain[1].data(), (int)chain[1].size()));
  EXPECT_LT(t.find((const unsigned char*)chain[1].data(), (int)chain[1].size()), 0);
  for (size_t i = 0; i < chain.size(); i++)
    if (i != 1) EXPECT_GE(t.find((const unsigned char*)chain[i].data(), (int)chain[i].size()), 0) << chain[i];
  // Forgetting every learned word keeps the others.
  ASSERT_GE(t.intern((const unsigned char*)"int", 3, 5, 0), 0);
  // forget_learned drops the chain words, interned with a last argument of -1, and keeps "int",
  // interned with 0.
  t.forget_learned();
  EXPECT_GE(t.find((const unsigned char*)"int", 3), 0);
  EXPECT_LT(t.find((const unsigned char*)chain[4].data(), (int)chain[4].size()), 0);
}

}  // namespace
