#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/colour_emoji.h"

// Run on the colour emoji font scripts/install-deps.sh installs.

namespace {

unsigned glyph_of(ColourEmoji& font, const std::string& s) {
  return font.glyph((const unsigned char*)s.data(), (int)s.size());
}

}  // namespace

// Sequences are one glyph of their own, not the glyph of their first emoji; every glyph found
// has a picture with something drawn in it.
TEST(ColourEmoji, SequencesAreGlyphsOfTheirOwnWithPictures) {
  ColourEmoji font;
  ASSERT_TRUE(font.ok()) << "no colour emoji font at " << ColourEmoji::kDefaultPath;
  const char* const woman = "\xF0\x9F\x91\xA9", *wave = "\xF0\x9F\x91\x8B";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a thumb", "\xF0\x9F\x91\x8D"},
      {"a check mark", "\xE2\x9C\x85"},
      {"a woman", woman},
      {"a woman at a computer", std::string(woman) + "\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"the French flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
      {"the German flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
      {"a waving hand", wave},
      {"a waving hand, medium skin", std::string(wave) + "\xF0\x9F\x8F\xBD"},
      {"a red heart", "\xE2\x9D\xA4\xEF\xB8\x8F"},
      {"a keycap one", "1\xEF\xB8\x8F\xE2\x83\xA3"},
      {"a rainbow flag", "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88"},
  };
  std::set<unsigned> seen;
  for (const Case& c : cases) {
    unsigned g = glyph_of(font, c.text);
    EXPECT_NE(g, 0u) << c.what;
    EXPECT_TRUE(seen.insert(g).second) << c.what << " has the glyph of another";
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(font.picture(g, rgba, w, h)) << c.what;
    EXPECT_GT(w, 16);
    EXPECT_GT(h, 16);
    ASSERT_EQ(rgba.size(), (size_t)w * h * 4);
    int opaque = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] == 255;
    EXPECT_GT(opaque, w * h / 10) << c.what;
  }
  // A joined sequence the font does not know is the picture of its first emoji.
  EXPECT_EQ(glyph_of(font, std::string(woman) + "\xE2\x80\x8D\xF0\x9F\x8D\x95"), glyph_of(font, woman));
  EXPECT_EQ(glyph_of(font, "\xE4\xBD\xA0"), 0u);   // no ideographs
}

TEST(ColourEmoji, AMissingFontHasNoPictures) {
  ColourEmoji none("/nonexistent/font.ttf");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.glyph((const unsigned char*)"\xE2\x9C\x85", 3), 0u);
  std::vector<unsigned char> rgba;
  int w, h;
  EXPECT_FALSE(none.picture(1, rgba, w, h));
}
