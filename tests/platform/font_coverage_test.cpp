#include <gtest/gtest.h>

#include <string>

#include "platform/font_coverage.h"

// Run on the fonts scripts/install-deps.sh installs: the toolkit's fixed-pitch font lacks CJK,
// Devanagari and Hebrew, and some installed font has each.

TEST(FontCoverage, AFontNamedAsTheToolkitNamesIt) {
  FontCoverage mono(" mono");
  ASSERT_TRUE(mono.known());
  EXPECT_TRUE(mono.has('A'));
  EXPECT_TRUE(mono.has(0xE9));
  EXPECT_FALSE(mono.has(0x4E2D));
}

TEST(FontCoverage, FallbacksHaveTheCharacterAndKeepTheStyle) {
  struct Case {
    const char* what;
    const char* font;
    unsigned cp;
    char style;   // of the fallback
  } cases[] = {
      {"CJK", " mono", 0x4E2D, ' '},
      {"Hangul", " mono", 0xD55C, ' '},
      {"Devanagari", " mono", 0x915, ' '},
      {"Hebrew", " mono", 0x5D0, ' '},
      {"CJK in bold", "Bmono", 0x6587, 'B'},
      {"Hebrew in italic", "Imono", 0x5D0, 'I'},
      // no installed italic has Devanagari: an upright font draws it
      {"Devanagari in italic", "Isans", 0x915, ' '},
  };
  for (const Case& c : cases) {
    FontCoverage f(c.font);
    std::string name = f.fallback(c.cp);
    ASSERT_FALSE(name.empty()) << c.what;
    EXPECT_EQ(name[0], c.style) << c.what << ": " << name;
    EXPECT_TRUE(FontCoverage(name.c_str()).has(c.cp)) << c.what << ": " << name;
  }
}

TEST(FontCoverage, NoFallbackForACharacterNoFontHas) {
  FontCoverage mono(" mono");
  EXPECT_EQ(mono.fallback(0x10FFFD), "");
  EXPECT_EQ(mono.fallback(0x4E2D), mono.fallback(0x4E2D));   // asked again: the same
}
