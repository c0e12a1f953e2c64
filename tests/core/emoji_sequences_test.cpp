/*
 * Checks the emoji property functions and emoji_sequence_len against the Unicode emoji data files
 * installed on the system, and then against hand-written cases. The two data tests skip when the
 * files cannot be opened. utf8 turns the hex code points of the test file into bytes, and seq_len
 * passes those bytes to emoji_sequence_len, which returns how many leading bytes form one emoji
 * sequence.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/text/emoji_sequences.h"

namespace {

const char* const kEmojiData = "/usr/share/unicode/emoji/";

// The byte count is chosen by range. For example, 0x20AC is below 0x10000 and gives three bytes:
// 0xE0|0x2 = 0xE2, 0x80|0x02 = 0x82 and 0x80|0x2C = 0xAC.
std::string utf8(unsigned c) {
  std::string s;
  if (c < 0x80) {
    s += (char)c;
  } else if (c < 0x800) {
    s += (char)(0xC0 | c >> 6);
    s += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += (char)(0xE0 | c >> 12);
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  } else {
    s += (char)(0xF0 | c >> 18);
    s += (char)(0x80 | ((c >> 12) & 0x3F));
    s += (char)(0x80 | ((c >> 6) & 0x3F));
    s += (char)(0x80 | (c & 0x3F));
  }
  return s;
}

// Returns the length in bytes of the emoji sequence at the start of s; 0 means the text does not
// start with one.
int seq_len(const std::string& s) {
  return emoji_sequence_len((const unsigned char*)s.data(), (int)s.size());
}

}  // namespace

// Both properties agree with the Unicode data installed on the system, code point by code point.
TEST(EmojiSequences, PropertiesMatchTheUnicodeData) {
  std::ifstream in(std::string(kEmojiData) + "emoji-data.txt");
  if (!in) GTEST_SKIP() << "no Unicode emoji data installed";
  std::vector<bool> presentation(0x110000), pictographic(0x110000);
  std::string line;
  while (std::getline(in, line)) {
    // Text after '#' is a comment, and lines left without ';' hold no entry.
    line = line.substr(0, line.find('#'));
    size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    unsigned first = 0, last = 0;
    std::string range = line.substr(0, semi);
    size_t dots = range.find("..");
    // stoul stops at the first non-hex character, so for "X..Y" it reads X, and Y is read after
    // the dots. A single code point gives first == last.
    first = (unsigned)std::stoul(range, nullptr, 16);
    last = dots == std::string::npos ? first : (unsigned)std::stoul(range.substr(dots + 2), nullptr, 16);
    std::string prop = line.substr(semi + 1);
    prop.erase(0, prop.find_first_not_of(' '));
    prop.erase(prop.find_last_not_of(' ') + 1);
    // Only the two properties tested here are kept; the other property names in the file are
    // ignored.
    for (unsigned c = first; c <= last; c++) {
      if (prop == "Emoji_Presentation") presentation[c] = true;
      if (prop == "Extended_Pictographic") pictographic[c] = true;
    }
  }
  // Both checks add to one counter, and the loop stops after ten mismatches so a broken table does
  // not flood the output.
  int wrong = 0;
  for (unsigned c = 0; c < 0x110000 && wrong < 10; c++) {
    if (emoji_presentation(c) != presentation[c]) wrong++, ADD_FAILURE() << std::hex << c;
    if (extended_pictographic(c) != pictographic[c]) wrong++, ADD_FAILURE() << std::hex << c;
  }
}

// Every fully qualified emoji of the Unicode test file is one sequence, whole, and the text
// after it is not taken in.
TEST(EmojiSequences, EveryFullyQualifiedEmojiIsOneSequence) {
  std::ifstream in(std::string(kEmojiData) + "emoji-test.txt");
  if (!in) GTEST_SKIP() << "no Unicode emoji data installed";
  std::string line;
  int seen = 0, wrong = 0;
  while (std::getline(in, line) && wrong < 10) {
    size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    if (line.find("; fully-qualified") == std::string::npos) continue;
    // The code points before ';' are space-separated hex numbers, and each is encoded and appended
    // in order.
    std::istringstream points(line.substr(0, semi));
    std::string s, hex;
    while (points >> hex) s += utf8((unsigned)std::stoul(hex, nullptr, 16));
    seen++;
    // The extra "a" makes sure the function stops at the end of the sequence and does not take in
    // the letter after it.
    if (seq_len(s + "a") != (int)s.size()) wrong++, ADD_FAILURE() << line;
  }
  // A file that is nearly empty or was read wrongly gives too few sequences and fails here.
  EXPECT_GT(seen, 3000);
}

TEST(EmojiSequences, TextAndPartsOfSequences) {
  struct Case {
    const char* what;
    std::string text;
    // The length counts bytes. The flag case has 12 bytes, of which the first 8 form the flag and
    // the lone third indicator is left out; a joiner with nothing joinable after it is never
    // counted.
    int len;
  } cases[] = {
      {"a letter", "a", 0},
      {"an empty text", "", 0},
      {"a CJK ideograph", "\xE4\xBD\xA0", 0},
      {"a heart without selector (text by default)", "\xE2\x9D\xA4", 0},
      {"a heart asked as text", "\xE2\x9D\xA4\xEF\xB8\x8E", 0},
      {"a heart asked as emoji", "\xE2\x9D\xA4\xEF\xB8\x8F", 6},
      {"a check mark, emoji by default", "\xE2\x9C\x85 ok", 3},
      {"a digit alone", "1", 0},
      {"a keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 7},
      {"a flag, then a lone regional indicator", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB", 8},
      {"a hand with its skin tone", "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD!", 8},
      {"a joiner before a letter stays out", "\xF0\x9F\x91\xA9\xE2\x80\x8D" "a", 4},
      {"a joiner at the end stays out", "\xF0\x9F\x91\xA9\xE2\x80\x8D", 4},
      {"two emoji side by side are two", "\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89", 4},
      {"a sequence cut in its last character", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92", 4},
      {"a lone skin tone, a swatch of its colour", "\xF0\x9F\x8F\xBD", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(seq_len(c.text), c.len) << c.what;
}
