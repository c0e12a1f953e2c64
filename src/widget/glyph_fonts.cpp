#include "widget/glyph_fonts.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/font_coverage.h"
#include "core/text/wide_chars.h"

namespace {

const uint16_t kOwn = 0;        // the font has the character, or no font has it
const unsigned kPages = 0x110000 >> 8;

// For one toolkit font: per code point, kOwn or the toolkit index of the font that draws it.
struct FontChoices {
  int font;
  FontCoverage coverage;
  bool usable;   // fontconfig knows the font: otherwise everything is drawn from it
  std::unique_ptr<uint16_t[]> pages[kPages];
  FontChoices(int f, const char* name)
      : font(f), coverage(name), usable(coverage.known() && coverage.has('A')) {}
};

std::vector<std::unique_ptr<FontChoices>> fonts;
std::map<std::string, int> fallback_fonts;   // toolkit name -> index given to it
int next_index = -1;

FontChoices& choices_for(int font) {
  for (auto& f : fonts)
    if (f->font == font) return *f;
  const char* name = Fl::get_font((Fl_Font)font);
  fonts.emplace_back(new FontChoices(font, name ? name : ""));
  return *fonts.back();
}

// The toolkit index of a fallback font, given once. The indices follow the fonts the toolkit
// lists, so that listing them later moves none.
int index_for(const std::string& name) {
  auto it = fallback_fonts.find(name);
  if (it != fallback_fonts.end()) return it->second;
  if (next_index < 0) next_index = Fl::set_fonts("*-");
  if (next_index >= 0xFFFF) return kOwn;
  int index = next_index++;
  Fl::set_font((Fl_Font)index, strdup(name.c_str()));   // the toolkit keeps the pointer
  fallback_fonts[name] = index;
  return index;
}

uint16_t choice(FontChoices& f, unsigned cp) {
  if (!f.usable || cp >= 0x110000) return kOwn;
  std::unique_ptr<uint16_t[]>& page = f.pages[cp >> 8];
  if (!page) {
    // Giving the toolkit a font may drop its current one: the caller's stays selected.
    Fl_Font font = fl_font();
    Fl_Fontsize size = fl_size();
    page.reset(new uint16_t[256]);
    unsigned first = cp & ~255u;
    for (unsigned i = 0; i < 256; i++) {
      unsigned c = first + i;
      uint16_t k = kOwn;
      if (c >= 0x20 && !f.coverage.has(c)) {
        std::string name = f.coverage.fallback(c);
        if (!name.empty()) k = (uint16_t)index_for(name);
      }
      page[i] = k;
    }
    fl_font(font, size);
  }
  return page[cp & 255];
}

int own_width(const char* s, int len) { return len > 0 ? (int)(fl_width(s, len) + 0.5) : 0; }

// The width of a column: a digit of the font.
int column_width() {
  static int font = -1, size = -1, width = 1;
  if (fl_font() != font || fl_size() != size) {
    font = fl_font();
    size = fl_size();
    width = own_width("0", 1);
    if (width < 1) width = 1;
  }
  return width;
}

// Where a glyph from its place's left goes, and at which size. The ink, not the advance, is
// centred in the place: most glyphs of a wider font still fit whole at the pane's size, and
// only wider ones are drawn smaller. Kept, as measuring costs more than drawing.
struct Placed {
  int x, size;
};

const Placed& placed(const char* t, int n, int from, int size, int place) {
  static std::unordered_map<uint64_t, Placed> known;
  int len;
  unsigned cp = decode_utf8((const unsigned char*)t, n, len);
  uint64_t key = (uint64_t)(unsigned)from << 40 | (uint64_t)(size & 0xFFFF) << 24 |
                 (uint64_t)(place & 0xFF) << 21 | cp;
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  if (known.size() >= 1 << 16) known.clear();
  fl_font((Fl_Font)from, size);
  int dx, dy, w, h, used = size;
  fl_text_extents(t, n, dx, dy, w, h);
  if (w > place && w > 0) {
    int smaller = size * place / w;
    used = smaller > 1 ? smaller : 1;
    fl_font((Fl_Font)from, used);
    fl_text_extents(t, n, dx, dy, w, h);
  }
  return known[key] = {(place - w) / 2 - dx, used};
}

bool all_ascii(const char* s, int len) {
  for (int i = 0; i < len; i++)
    if ((unsigned char)s[i] >= 0x80) return false;
  return true;
}

// Walks text in pieces: runs the font draws in its own place, and single characters that
// take a place of their own (drawn from another font, or wide). `own(from, len)` and
// `single(at, len, font, columns)` are called in order.
template <class Own, class Single>
void pieces(const char* s, int len, Own own, Single single) {
  FontChoices& f = choices_for(fl_font());
  const unsigned char* u = (const unsigned char*)s;
  int run = 0;
  for (int i = 0, n; i < len; i += n) {
    if (u[i] < 0x80) {
      n = 1;
      continue;
    }
    unsigned cp = decode_utf8(u + i, len - i, n);
    uint16_t k = choice(f, cp);
    bool wide = wide_char(cp);
    if (k == kOwn && !wide) continue;
    own(s + run, i - run);
    single(s + i, n, k == kOwn ? f.font : (int)k, wide ? 2 : 1);
    run = i + n;
  }
  own(s + run, len - run);
}

}  // namespace

namespace glyph_fonts {

int width(const char* s, int len) {
  if (all_ascii(s, len)) return own_width(s, len);
  int w = 0;
  pieces(
      s, len, [&](const char* t, int n) { w += own_width(t, n); },
      [&](const char*, int, int, int columns) { w += columns * column_width(); });
  return w;
}

void draw(const char* s, int len, int x, int y) {
  if (all_ascii(s, len)) {
    fl_draw(s, len, x, y);
    return;
  }
  const int font = fl_font(), size = fl_size();
  pieces(
      s, len,
      [&](const char* t, int n) {
        if (n <= 0) return;
        fl_draw(t, n, x, y);
        x += own_width(t, n);
      },
      [&](const char* t, int n, int from, int columns) {
        int place = columns * column_width();
        const Placed& g = placed(t, n, from, size, place);
        if (from != font || g.size != size) fl_font((Fl_Font)from, g.size);
        fl_draw(t, n, x + g.x, y);
        if (fl_font() != font || fl_size() != size) fl_font((Fl_Font)font, size);
        x += place;
      });
}

}  // namespace glyph_fonts
