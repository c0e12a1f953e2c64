#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/text/wide_chars.h"

// Wide characters are those the C library counts as two columns in a UTF-8 locale, whatever
// locale the process itself runs in.

TEST(WideChars, TheCLibraryDecidesInAnyLocale) {
  struct Case {
    const char* what;
    unsigned cp;
    bool wide;
  } cases[] = {
      {"ASCII", 'a', false},
      {"Latin-1", 0xE9, false},
      {"Greek", 0x3BB, false},
      {"Hebrew", 0x5D0, false},
      {"Arabic", 0x627, false},
      {"Devanagari", 0x915, false},
      {"a combining accent", 0x301, false},
      {"Hangul jamo", 0x1100, true},
      {"CJK ideograph", 0x4E2D, true},
      {"hiragana", 0x3042, true},
      {"Hangul syllable", 0xD55C, true},
      {"fullwidth A", 0xFF21, true},
      {"halfwidth katakana", 0xFF76, false},
      {"emoji", 0x1F600, true},
      {"CJK extension B", 0x20000, true},
      {"past Unicode", 0x110000, false},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    setlocale(LC_CTYPE, locale);
    for (const Case& c : cases) EXPECT_EQ(wide_char(c.cp), c.wide) << c.what << " in " << locale;
  }
  setlocale(LC_CTYPE, "C");
}

TEST(WideChars, ColumnsOfUtf8Text) {
  struct Case {
    std::string text;
    int columns;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE4\xB8\xAD\xE6\x96\x87x", 5},                 // two ideographs and an x
      {"a\xEA\xB0\x80z", 4},                             // a Hangul syllable
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 4},          // Hebrew: one column each
      {"\xF0\x9F\x98\x80!", 3},                          // an emoji
      {"\xE4\xB8", 2},                                   // a cut sequence: its bytes one each
      {"\xFF\xE4\xB8\xAD", 3},                           // a stray byte, then an ideograph
      {"e\xCC\x81x", 2},                                 // a letter with its mark, an x
      {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1", 2},          // Thai: a mark over the second
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.", 3},  // a ZWJ sequence, then a dot
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},             // a flag
      {"\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x9D\xA4", 3},          // a heart as emoji, then as text
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_columns(c.text.data(), (int)c.text.size()), c.columns) << c.text;
}
