#include "widget/glyph_fonts.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/text/grapheme.h"
#include "core/text/wide_chars.h"
#include "platform/font_coverage.h"
#include "platform/emoji_font.h"
#include "platform/text_surface.h"

namespace {

const uint16_t kOwn = 0;        // the font has the character (or fontconfig knows nothing of it)
const uint16_t kNone = 0xFFFF;  // no installed font has it: a box is drawn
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
  if (next_index >= kNone) return kOwn;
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
        k = name.empty() ? kNone : (uint16_t)index_for(name);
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

// Characters that change how others are shown and have no picture of their own: joiners,
// variation selectors, tags.
bool invisible(unsigned cp) {
  return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0000 && cp <= 0xE01EF);
}

// A piece that takes a place of its own: a cluster (a character with what joins it) whose first
// character is drawn from another font, is wide, has marks, no font has, or is an emoji.
struct Piece {
  enum Kind { kGlyph, kBox, kEmoji } kind;
  int font;        // of the first character
  int columns;     // 1 or 2
  int base_len;    // bytes of the first character; the marks follow
  bool own_width;  // a character of the pane's font with marks: as wide as it alone
};

// Walks text in pieces: runs the font draws in its own place, and pieces that take a place of
// their own. `own(from, len)` and `single(at, len, piece)` are called in order.
template <class Own, class Single>
void pieces(const char* s, int len, Own own, Single single) {
  FontChoices& f = choices_for(fl_font());
  const unsigned char* u = (const unsigned char*)s;
  int run = 0;
  for (int i = 0, n; i < len; i += n) {
    if (u[i] < 0x80 && (i + 1 >= len || u[i + 1] < 0x80)) {
      n = 1;
      continue;
    }
    int end = (int)grapheme::utf8_cluster_end(s, len, i);
    if (end <= i) end = i + 1;
    unsigned cp = decode_utf8(u + i, len - i, n);
    int base = n;
    if (end - i > n || grapheme::emoji_presentation(cp)) {
      if (grapheme::emoji_cluster(s + i, end - i) && emoji_font::available()) {
        own(s + run, i - run);
        single(s + i, end - i, Piece{Piece::kEmoji, f.font, 2, base, false});
        run = end;
        n = end - i;
        continue;
      }
    }
    uint16_t k = cp < 0x80 ? kOwn : choice(f, cp);
    bool wide = wide_char(cp);
    if (end - i == n && k == kOwn && !wide) continue;
    own(s + run, i - run);
    Piece::Kind kind = k == kNone ? Piece::kBox : Piece::kGlyph;
    single(s + i, end - i,
           Piece{kind, k == kOwn || k == kNone ? f.font : (int)k, wide ? 2 : 1, base,
                 k == kOwn && !wide});
    run = end;
    n = end - i;
  }
  own(s + run, len - run);
}

int piece_width(const char* t, const Piece& p) {
  return p.own_width ? own_width(t, p.base_len) : p.columns * column_width();
}

// A character no font has: an outline inside its place, from the baseline up to the height
// of a capital; a mark no font has, a small one at the top.
void draw_box(int x, int y, int place, bool mark) {
  int asc = fl_height() - fl_descent();
  int w = place - 2 > 2 ? place - 2 : 2;
  int h = mark ? asc / 3 : asc - 2;
  if (h < 3) h = 3;
  fl_rect(x + 1, y - asc + (mark ? 1 : 2), w, h);
}

// The marks of a cluster over its first character: each mark's ink centred over the place,
// at the height its font gives it.
void draw_marks(const char* t, int len, const Piece& p, int x, int y, int place, int size) {
  FontChoices& f = choices_for(p.font);
  const unsigned char* u = (const unsigned char*)t;
  for (int i = p.base_len, n; i < len; i += n) {
    unsigned cp = decode_utf8(u + i, len - i, n);
    if (invisible(cp)) continue;
    uint16_t k = choice(f, cp);
    if (k == kNone) {
      draw_box(x, y, place, true);
      continue;
    }
    int from = k == kOwn ? p.font : (int)k;
    fl_font((Fl_Font)from, size);
    int dx, dy, w, h;
    fl_text_extents(t + i, n, dx, dy, w, h);
    TextSurface::draw(t + i, n, x + (place - w) / 2 - dx, y);
  }
}

// Emoji pictures as images, kept per cluster and size.
Fl_RGB_Image* emoji_image(const char* t, int len, int size) {
  static std::map<std::pair<std::string, int>, Fl_RGB_Image*> known;
  std::pair<std::string, int> key(std::string(t, (size_t)len), size);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  if (known.size() >= 512) {
    for (auto& k : known) delete k.second;
    known.clear();
  }
  Fl_RGB_Image* img = nullptr;
  if (const emoji_font::Picture* pic = emoji_font::picture(t, len, size)) {
    // the image keeps a copy: the picture may be forgotten
    uchar* data = new uchar[pic->rgba.size()];
    memcpy(data, pic->rgba.data(), pic->rgba.size());
    img = new Fl_RGB_Image(data, pic->w, pic->h, 4);
    img->alloc_array = 1;
  }
  return known[key] = img;
}

}  // namespace

namespace glyph_fonts {

int width(const char* s, int len) {
  if (all_ascii(s, len)) return own_width(s, len);
  int w = 0;
  pieces(
      s, len, [&](const char* t, int n) { w += own_width(t, n); },
      [&](const char* t, int, const Piece& p) { w += piece_width(t, p); });
  return w;
}

void draw(const char* s, int len, int x, int y) {
  if (all_ascii(s, len)) {
    TextSurface::draw(s, len, x, y);
    return;
  }
  const int font = fl_font(), size = fl_size();
  pieces(
      s, len,
      [&](const char* t, int n) {
        if (n <= 0) return;
        TextSurface::draw(t, n, x, y);
        x += own_width(t, n);
      },
      [&](const char* t, int n, const Piece& p) {
        int place = piece_width(t, p);
        if (p.kind == Piece::kEmoji) {
          // as high as the line, standing on its bottom, like the pictures of the one-byte codes
          int line = fl_height();
          int side = line < place ? line : place;
          if (Fl_RGB_Image* img = emoji_image(t, n, side)) {
            img->draw(x + (place - img->w()) / 2, y + fl_descent() - img->h());
            x += place;
            return;
          }
        }
        if (p.kind == Piece::kBox) {
          draw_box(x, y, place, false);
        } else if (p.own_width) {
          TextSurface::draw(t, p.base_len, x, y);
        } else {
          const Placed& g = placed(t, p.base_len, p.font, size, place);
          if (p.font != font || g.size != size) fl_font((Fl_Font)p.font, g.size);
          TextSurface::draw(t, p.base_len, x + g.x, y);
        }
        if (n > p.base_len) draw_marks(t, n, p, x, y, place, size);
        if (fl_font() != font || fl_size() != size) fl_font((Fl_Font)font, size);
        x += place;
      });
}

}  // namespace glyph_fonts
