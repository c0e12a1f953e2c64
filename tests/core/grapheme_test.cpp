/*
 * Checks grapheme cluster boundaries against the Unicode test files installed on the system and
 * against hand-made cases, walking each text both forwards with utf8_cluster_end and backwards
 * with previous_boundary over a small UTF-8 reader. It also checks the per-code-point emoji
 * properties, class_of and emoji_cluster. Tests that need a data file skip when that file is
 * absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/grapheme.h"

namespace {

// Picks the encoded length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four; for example 0xE9 gives 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
std::string utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += (char)cp;
  } else if (cp < 0x800) {
    s += (char)(0xC0 | cp >> 6);
    s += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += (char)(0xE0 | cp >> 12);
    s += (char)(0x80 | (cp >> 6 & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  } else {
    s += (char)(0xF0 | cp >> 18);
    s += (char)(0x80 | (cp >> 12 & 0x3F));
    s += (char)(0x80 | (cp >> 6 & 0x3F));
    s += (char)(0x80 | (cp & 0x3F));
  }
  return s;
}

// Cluster ends of UTF-8 text, found forwards and, separately, backwards from the end.
std::vector<size_t> ends_forward(const std::string& s) {
  std::vector<size_t> ends;
  // Each end found becomes the next start, so the loop only finishes if utf8_cluster_end always
  // returns a position past the one it was given.
  for (size_t at = 0; at < s.size();) ends.push_back(at = grapheme::utf8_cluster_end(s.data(), s.size(), at));
  return ends;
}

// The reader previous_boundary walks: next decodes the code point starting at a byte and prev the
// one ending there, and both return false at the text's edges. It holds a reference, so the string
// must outlive it.
struct Utf8 {
  const std::string& s;
  bool next(int64_t at, unsigned& cp, int& n) const {
    if (at >= (int64_t)s.size()) return false;
    unsigned char c = (unsigned char)s[at];
    // The lead byte alone sets the length, and 0x7F >> n keeps its payload bits: 0x1F for two
    // bytes, 0x0F for three, 0x07 for four. For example, 0xC3 0xA9 decodes to (0x03 << 6) | 0x29 =
    // 0xE9.
    n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cp = n == 1 ? c : c & (0x7F >> n);
    for (int i = 1; i < n; i++) cp = cp << 6 | (s[at + i] & 0x3F);
    return true;
  }
  bool prev(int64_t at, unsigned& cp, int& n) const {
    if (at <= 0) return false;
    // Steps back over continuation bytes to the lead byte. The check below refuses a sequence
    // whose decoded length does not end exactly at the starting position.
    int64_t b = at - 1;
    while (b > 0 && ((unsigned char)s[b] & 0xC0) == 0x80) b--;
    return next(b, cp, n) && b + n == at;
  }
};

std::vector<size_t> ends_backward(const std::string& s) {
  std::vector<size_t> ends;
  Utf8 t{s};
  // Each boundary found is inserted at the front, so the list comes out ascending like
  // ends_forward's. The walk stops at 0, which is never recorded as an end.
  for (int64_t at = (int64_t)s.size(); at > 0; at = grapheme::previous_boundary(t, at))
    ends.insert(ends.begin(), (size_t)at);
  return ends;
}

}  // namespace

// Every case of the Unicode Consortium's own test file, both ways: the clusters are those the
// standard gives for the version whose data the table was made from.
TEST(Grapheme, BreaksAsTheUnicodeTestFileSays) {
  const char* path = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << path << " missing (scripts/install-deps.sh installs unicode-data)";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Everything after '#' is the file's own annotation, and a line left blank by this is skipped.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream words(line);
    std::string w, text;
    std::vector<size_t> want;
    while (words >> w) {
      if (w == "\xC3\xB7") {   // a boundary
        // The boundary mark before the first code point adds no end, so the expected list holds
        // only ends that follow at least one code point, as ends_forward returns them.
        if (!text.empty()) want.push_back(text.size());
      } else if (w != "\xC3\x97") {
        // Every other word is a hexadecimal code point, appended as UTF-8.
        text += utf8((unsigned)std::stoul(w, nullptr, 16));
      }
    }
    cases++;
    EXPECT_EQ(ends_forward(text), want) << line;
    EXPECT_EQ(ends_backward(text), want) << line;
  }
  // A missing or misread file that yields only a few cases would otherwise pass.
  EXPECT_GT(cases, 500);
}

// The clusters a user meets, from the inside of one too: a walk that starts inside a cluster
// finds its end, not the next code point.
TEST(Grapheme, ClustersOfTheScriptsAndEmoji) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> ends;
  } cases[] = {
      {"decomposed e-acute", "e\xCC\x81x", {3, 4}},
      {"Thai", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5",
       {3, 9, 12, 18}},
      {"Devanagari", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
       {3, 6, 12, 18}},
      {"ZWJ sequence", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB!", {11, 12}},
      {"flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {8, 16}},
      {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {8}},
      {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F.", {6, 7}},
      {"Hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8" "a", {9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ends_forward(c.text), c.ends);
    EXPECT_EQ(ends_backward(c.text), c.ends);
    // Only starts on a lead byte are tried. In the decomposed e-acute case, offset 1 begins the
    // combining mark and must still give 3; offset 2 is a continuation byte and is skipped.
    size_t first = c.ends[0];
    for (size_t inside = 1; inside < first; inside++) {
      if (((unsigned char)c.text[inside] & 0xC0) != 0x80) {
        EXPECT_EQ(grapheme::utf8_cluster_end(c.text.data(), c.text.size(), inside), first);
      }
    }
  }
}

// A stack of marks without end is cut into clusters of bounded length.
TEST(Grapheme, AnEndlessStackOfMarksIsCut) {
  std::string s = "a";
  for (int i = 0; i < 1000; i++) s += "\xCC\x81";
  size_t end = grapheme::utf8_cluster_end(s.data(), s.size(), 0);
  // The cut leaves the base letter (one byte) plus kMaxCodePoints - 1 marks of two bytes each,
  // hence 1 + 2 * (kMaxCodePoints - 1).
  EXPECT_EQ(end, 1 + 2 * (grapheme::kMaxCodePoints - 1));
}

TEST(Grapheme, EmojiProperties) {
  EXPECT_TRUE(grapheme::emoji_presentation(0x1F44D));    // thumbs up
  EXPECT_TRUE(grapheme::emoji_presentation(0x2705));     // check mark button
  EXPECT_FALSE(grapheme::emoji_presentation(0x2764));    // heart: text unless FE0F follows
  EXPECT_TRUE(grapheme::pictographic(0x2764));
  EXPECT_FALSE(grapheme::pictographic('A'));
  EXPECT_EQ(grapheme::class_of(0x1F1EB), grapheme::kRegional);
  EXPECT_EQ(grapheme::class_of(0x1F3FB), grapheme::kExtend);   // skin tone
}

// Both emoji properties agree with the Unicode data installed on the system, code point by
// code point.
TEST(Grapheme, EmojiPropertiesMatchTheUnicodeData) {
  std::ifstream in("/usr/share/unicode/emoji/emoji-data.txt");
  if (!in) GTEST_SKIP() << "no Unicode emoji data installed";
  // One flag per code point from 0 to 0x10FFFF for each property, filled from the data file and
  // then compared entry by entry.
  std::vector<bool> presentation(0x110000), pictographic(0x110000);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string range = line.substr(0, semi);
    size_t dots = range.find("..");
    unsigned first = (unsigned)std::stoul(range, nullptr, 16);
    // A range is either a single hexadecimal value or first..last, with the last value read after
    // the dots.
    unsigned last = dots == std::string::npos ? first : (unsigned)std::stoul(range.substr(dots + 2), nullptr, 16);
    std::string prop = line.substr(semi + 1);
    // Blanks around the property name are trimmed, so the exact comparisons below match.
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    for (unsigned c = first; c <= last; c++) {
      if (prop == "Emoji_Presentation") presentation[c] = true;
      if (prop == "Extended_Pictographic") pictographic[c] = true;
    }
  }
  int wrong = 0;
  // Stops after ten mismatches to keep the output short; a code point that is wrong in both
  // properties counts twice.
  for (unsigned c = 0; c < 0x110000 && wrong < 10; c++) {
    if (grapheme::emoji_presentation(c) != presentation[c]) wrong++, ADD_FAILURE() << std::hex << c;
    if (grapheme::pictographic(c) != pictographic[c]) wrong++, ADD_FAILURE() << std::hex << c;
  }
}

// Every fully qualified emoji of the Unicode test file is one cluster, whole, shown as an emoji
// picture, and the text after it is not taken in.
TEST(Grapheme, EveryFullyQualifiedEmojiIsOneEmojiCluster) {
  std::ifstream in("/usr/share/unicode/emoji/emoji-test.txt");
  if (!in) GTEST_SKIP() << "no Unicode emoji data installed";
  std::string line;
  int seen = 0, wrong = 0;
  while (std::getline(in, line) && wrong < 10) {
    size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    // Only fully qualified sequences are checked; other lines, including those without a ';', are
    // passed over.
    if (line.find("; fully-qualified") == std::string::npos) continue;
    std::istringstream points(line.substr(0, semi));
    std::string s, hex;
    while (points >> hex) s += utf8((unsigned)std::stoul(hex, nullptr, 16));
    seen++;
    // The trailing 'a' shows that the cluster ends exactly at the emoji and does not take in the
    // following text. emoji_cluster is given only the emoji's own bytes.
    std::string text = s + "a";
    if (grapheme::utf8_cluster_end(text.data(), text.size(), 0) != s.size() ||
        !grapheme::emoji_cluster(s.data(), (int)s.size()))
      wrong++, ADD_FAILURE() << line;
  }
  EXPECT_GT(seen, 3000);
}

// The first cluster of a text, and whether it is an emoji picture: text, emoji and the parts
// of broken sequences.
TEST(Grapheme, FirstClusterAndWhetherItIsAnEmoji) {
  struct Case {
    const char* what;
    std::string text;
    size_t len;
    bool emoji;
  } cases[] = {
      {"a letter", "ab", 1, false},
      {"an empty text", "", 0, false},
      {"a CJK ideograph", "\xE4\xBD\xA0", 3, false},
      {"a heart without selector (text by default)", "\xE2\x9D\xA4", 3, false},
      {"a heart asked as text", "\xE2\x9D\xA4\xEF\xB8\x8E", 6, false},
      {"a heart asked as emoji", "\xE2\x9D\xA4\xEF\xB8\x8F", 6, true},
      {"a check mark, emoji by default", "\xE2\x9C\x85 ok", 3, true},
      {"a digit alone", "1", 1, false},
      {"a keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 7, true},
      {"a keycap without its selector", "1\xE2\x83\xA3", 4, false},
      {"a flag, then a lone regional indicator", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB", 8, true},
      {"a lone regional indicator", "\xF0\x9F\x87\xAB", 4, false},
      {"a hand with its skin tone", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD!", 8, true},
      {"a joiner before a letter stays with the emoji", "\xF0\x9F\x91\xA9\xE2\x80\x8D" "a", 7, true},
      {"a joiner at the end stays with the emoji", "\xF0\x9F\x91\xA9\xE2\x80\x8D", 7, true},
      {"two emoji side by side are two", "\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89", 4, true},
      {"a sequence cut in its last character", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92", 7, true},
      {"a lone skin tone, no pictograph before it", "\xF0\x9F\x8F\xBD", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t len = grapheme::utf8_cluster_end(c.text.data(), c.text.size(), 0);
    EXPECT_EQ(len, c.len);
    // Only the first cluster's bytes are judged. For the empty text the length is 0, and the
    // expected answer is false.
    EXPECT_EQ(grapheme::emoji_cluster(c.text.data(), (int)len), c.emoji);
  }
}
