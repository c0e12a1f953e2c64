#pragma once
#include <map>
#include <string>
#include <vector>

// The pictures of a colour emoji font (colour bitmaps, which FreeType renders): the glyph that
// draws an emoji sequence, found through the font's character map and its ligatures (a flag, a
// skin tone, joined pictographs are one glyph), and that glyph's picture.
class ColourEmoji {
public:
  // The Debian package's font; the constructor's default.
  static const char* const kDefaultPath;

  explicit ColourEmoji(const char* path = kDefaultPath);
  ~ColourEmoji();
  ColourEmoji(const ColourEmoji&) = delete;
  ColourEmoji& operator=(const ColourEmoji&) = delete;

  bool ok() const { return face_ != nullptr; }
  // The glyph of the UTF-8 sequence s (len bytes), 0 when the font has no picture for it. A
  // sequence the font does not join (a newer one) gets the picture of its first emoji.
  unsigned glyph(const unsigned char* s, int len);
  // The glyph's picture, w x h pixels of RGBA (not premultiplied), rows from the top; false
  // when there is none.
  bool picture(unsigned glyph, std::vector<unsigned char>& rgba, int& w, int& h);

private:
  void read_ligatures();
  std::vector<unsigned> substitute(std::vector<unsigned> glyphs) const;
  void* library_ = nullptr;   // FT_Library
  void* face_ = nullptr;      // FT_Face
  // Each ligature lookup: first glyph -> (further glyphs, ligature), in the font's order.
  using Ligatures = std::multimap<unsigned, std::pair<std::vector<unsigned>, unsigned>>;
  std::vector<Ligatures> lookups_;
  std::map<std::string, unsigned> known_;
};
