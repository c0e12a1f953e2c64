#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Pixel widths of characters, measured once per font and kept for the whole process: the
// toolkit's width calls cost far more than a table lookup, and a line may hold millions of
// characters. A font here is everything the measure depends on besides the character: the
// toolkit font and size, and the caller's flags (how the character is shown). The widths are
// filled in lazily by the caller; clear() forgets them all when the fonts themselves change.
class GlyphWidths {
public:
  static const int kUnknown = -1;
  struct Font {
    int font, size;
    unsigned flags;
    bool operator==(const Font& o) const {
      return font == o.font && size == o.size && flags == o.flags;
    }
  };
  // A table of 256 widths (kUnknown until measured) for the one-byte code in that font. It
  // stays where it is until clear().
  int* table(const Font& f);
  // The width of a character of several bytes (a UTF-8 sequence, a cluster with its marks) in
  // the font of `table`, or kUnknown.
  int sequence(const int* table, const unsigned char* s, int len) const;
  void set_sequence(const int* table, const unsigned char* s, int len, int width);
  void clear();
  // Changes with every clear(): tables taken before it are gone.
  uint32_t generation() const { return generation_; }

private:
  struct Table {
    Font font;
    int w[256];
  };
  std::vector<std::unique_ptr<Table>> tables_;
  std::unordered_map<uint64_t, int> sequences_;   // (table index, length, bytes) -> width
  std::unordered_map<std::string, int> clusters_;  // longer: table index, then the bytes
  uint32_t generation_ = 0;
  int index_of(const int* table) const;
};

extern GlyphWidths glyph_widths;
