#include <gtest/gtest.h>

#include <string>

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
