#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/text/grapheme.h"
#include "platform/emoji_font.h"

// Run on the colour emoji font scripts/install-deps.sh installs.

namespace {

const emoji_font::Picture* picture(const std::string& s, int size) {
  return emoji_font::picture(s.data(), (int)s.size(), size);
}

}  // namespace

TEST(EmojiFont, WhichClustersArePictures) {
  struct Case {
    const char* what;
    std::string text;
    bool emoji;
  } cases[] = {
      {"emoji by default", "\xF0\x9F\x91\x8D", true},
      {"check mark button", "\xE2\x9C\x85", true},
      {"heart, text by default", "\xE2\x9D\xA4", false},
      {"heart with the emoji selector", "\xE2\x9D\xA4\xEF\xB8\x8F", true},
      {"emoji with the text selector", "\xF0\x9F\x91\x8D\xEF\xB8\x8E", false},
      {"flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
      {"a lone regional indicator", "\xF0\x9F\x87\xAB", false},
      {"keycap", "#\xEF\xB8\x8F\xE2\x83\xA3", true},
      {"a digit", "1", false},
      {"letter with a mark", "e\xCC\x81", false},
      {"ZWJ sequence", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grapheme::emoji_cluster(c.text.data(), (int)c.text.size()), c.emoji) << c.what;
}

// A sequence is one picture of its own, not the picture of its first emoji; every picture
// fits the size asked for and is not empty.
TEST(EmojiFont, SequencesAreOnePictureOfTheirOwn) {
  if (!emoji_font::available()) GTEST_SKIP() << "no colour emoji font installed";
  const std::string woman = "\xF0\x9F\x91\xA9", coder = woman + "\xE2\x80\x8D\xF0\x9F\x92\xBB";
  const std::string thumb = "\xF0\x9F\x91\x8D", toned = thumb + "\xF0\x9F\x8F\xBD";
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", other_flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  for (int size : {8, 17, 40}) {
    SCOPED_TRACE(size);
    for (const std::string* s : {&woman, &coder, &thumb, &toned, &flag, &other_flag}) {
      const emoji_font::Picture* p = picture(*s, size);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(p->w <= size && p->h <= size && (p->w == size || p->h == size));
      int opaque = 0;
      for (size_t i = 3; i < p->rgba.size(); i += 4) opaque += p->rgba[i] > 128;
      EXPECT_GT(opaque, p->w * p->h / 4);
    }
    auto pixels = [&](const std::string& s) { return picture(s, size)->rgba; };
    EXPECT_NE(pixels(coder), pixels(woman));
    EXPECT_NE(pixels(toned), pixels(thumb));
    EXPECT_NE(pixels(flag), pixels(other_flag));
  }
  EXPECT_EQ(picture("A", 0), nullptr);
}

// Every kind of emoji has a picture of its own, and something is drawn in it; a joined sequence
// the font does not know is the picture of its first emoji; an ideograph is none.
TEST(EmojiFont, EveryKindOfEmojiHasAPictureOfItsOwn) {
  if (!emoji_font::available()) GTEST_SKIP() << "no colour emoji font installed";
  const std::string woman = "\xF0\x9F\x91\xA9", wave = "\xF0\x9F\x91\x8B";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a thumb", "\xF0\x9F\x91\x8D"},
      {"a check mark", "\xE2\x9C\x85"},
      {"a woman", woman},
      {"a woman at a computer", woman + "\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"the French flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
      {"the German flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
      {"a waving hand", wave},
      {"a waving hand, medium skin", wave + "\xF0\x9F\x8F\xBD"},
      {"a red heart", "\xE2\x9D\xA4\xEF\xB8\x8F"},
      {"a keycap one", "1\xEF\xB8\x8F\xE2\x83\xA3"},
      {"a rainbow flag", "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88"},
  };
  const int size = 64;
  std::set<std::vector<uint8_t>> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(grapheme::emoji_cluster(c.text.data(), (int)c.text.size()));
    const emoji_font::Picture* p = picture(c.text, size);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->rgba.size(), (size_t)p->w * p->h * 4);
    int opaque = 0;
    for (size_t i = 3; i < p->rgba.size(); i += 4) opaque += p->rgba[i] == 255;
    EXPECT_GT(opaque, p->w * p->h / 10);
    EXPECT_TRUE(seen.insert(p->rgba).second) << "the picture of another";
  }
  std::vector<uint8_t> first = picture(woman, size)->rgba;
  EXPECT_EQ(picture(woman + "\xE2\x80\x8D\xF0\x9F\x8D\x95", size)->rgba, first);
  EXPECT_EQ(picture("\xE4\xBD\xA0", size), nullptr);
}

// Without a colour emoji font there are no pictures, and asking is no fault. Run in a process
// of its own, whose font configuration offers no font at all.
TEST(EmojiFont, NoFontNoPictures) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string conf = testing::TempDir() + "nuvk-no-fonts.conf";
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        bool none = !emoji_font::available() && !picture("\xE2\x9C\x85", 32);
        std::exit(none ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
