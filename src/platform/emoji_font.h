#pragma once
#include <cstdint>
#include <vector>

// Pictures of emoji from the system's colour emoji font (found through fontconfig, its colour
// bitmaps read by FreeType, a sequence's glyph found by HarfBuzz): one picture for a whole
// cluster, a ZWJ sequence, a flag, an emoji with its skin tone or variation selector. Needs no
// display, so that printing can use the same pictures.
namespace emoji_font {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;   // w x h pixels, rows top down, straight (not premultiplied) alpha
};

// Whether a colour emoji font is installed. Which clusters are emoji: grapheme::emoji_cluster.
bool available();

// The picture of the cluster, scaled to fit in size x size pixels (its height `size` for a
// square glyph). Null when no font is installed, the font has no glyph for the cluster's first
// character, or size is out of reason. Valid until the next call (the pictures are kept, but
// a thousand of them are forgotten at once).
const Picture* picture(const char* s, int len, int size);

}  // namespace emoji_font
