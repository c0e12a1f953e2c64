/*
 * ColourEmoji loads a colour bitmap font through FreeType and maps a UTF-8 emoji cluster to one
 * glyph. It looks up each code point's glyph, then applies the font's GSUB ligature lookups, which
 * the constructor reads once into lookups_. Results are cached by the cluster's bytes in known_.
 * picture renders a glyph's BGRA bitmap into straight RGBA pixels. When FreeType, the face or a
 * fixed size is unavailable, face_ is not set, and glyph and picture return 0 and false.
 */
#include "platform/colour_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>

#include "core/text/wide_chars.h"

const char* const ColourEmoji::kDefaultPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

namespace {

const unsigned kVs16 = 0xFE0F;
// These are OpenType GSUB lookup types: 4 is ligature substitution, and 7 is an extension that
// wraps a subtable of another type at a 32-bit offset.
const int kLigatureSubst = 4, kExtension = 7;

// Big-endian reads that stay inside the table: what lies outside reads as 0.
struct Table {
  std::vector<unsigned char> bytes;
  unsigned u16(size_t at) const {
    return at + 2 <= bytes.size() ? (unsigned)(bytes[at] << 8 | bytes[at + 1]) : 0;
  }
  unsigned long u32(size_t at) const { return (unsigned long)u16(at) << 16 | u16(at + 2); }
};

// Every glyph a coverage table covers, in coverage order.
std::vector<unsigned> covered(const Table& t, size_t cov) {
  std::vector<unsigned> out;
  unsigned format = t.u16(cov), count = t.u16(cov + 2);
  for (unsigned i = 0; i < count; i++) {
    // Format 1 lists glyph ids in coverage order.
    if (format == 1) out.push_back(t.u16(cov + 4 + 2 * i));
    if (format == 2) {
      // Format 2 holds 6-byte range records (first, last, start index), so glyph g gets coverage
      // index index + g - first. For example, range 10..12 with index 3 fills out[3..5] with 10,
      // 11, 12.
      size_t r = cov + 4 + 6 * i;
      unsigned first = t.u16(r), last = t.u16(r + 2), index = t.u16(r + 4);
      if (out.size() < index + (last - first + 1)) out.resize(index + (last - first + 1));
      for (unsigned g = first; g <= last; g++) out[index + g - first] = g;
    }
  }
  return out;
}

}  // namespace

ColourEmoji::ColourEmoji(const char* path) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face;
  if (FT_New_Face(lib, path, 0, &face) != 0) return;
  // A colour font is bitmaps of one size: pictures are scaled where they are drawn.
  if (!FT_HAS_COLOR(face) || face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) {
    FT_Done_Face(face);
    return;
  }
  face_ = face;
  read_ligatures();
}

ColourEmoji::~ColourEmoji() {
  if (face_) FT_Done_Face((FT_Face)face_);
  if (library_) FT_Done_FreeType((FT_Library)library_);
}

void ColourEmoji::read_ligatures() {
  FT_Face face = (FT_Face)face_;
  FT_ULong len = 0;
  // The first call, with no buffer, asks only for the length; a table under 10 bytes cannot hold
  // the lookup list offset read at byte 8.
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &len) != 0 || len < 10) return;
  Table t;
  t.bytes.resize(len);
  if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, t.bytes.data(), &len) != 0) return;
  size_t list = t.u16(8);
  unsigned n_lookups = t.u16(list);
  for (unsigned l = 0; l < n_lookups; l++) {
    size_t lookup = list + t.u16(list + 2 + 2 * l);
    unsigned type = t.u16(lookup), n_sub = t.u16(lookup + 4);
    Ligatures ligs;
    for (unsigned s = 0; s < n_sub; s++) {
      size_t sub = lookup + t.u16(lookup + 6 + 2 * s);
      unsigned sub_type = type;
      // An extension subtable of format 1 keeps the real type at +2 and a 32-bit offset at +4,
      // counted from the extension subtable itself.
      if (type == kExtension && t.u16(sub) == 1) {
        sub_type = t.u16(sub + 2);
        sub += t.u32(sub + 4);
      }
      // Only ligature substitution in format 1 is read; any other subtable is skipped.
      if (sub_type != kLigatureSubst || t.u16(sub) != 1) continue;
      // Coverage index i gives the first glyph of ligature set i, so the loop stops at whichever
      // of the two counts is shorter.
      std::vector<unsigned> firsts = covered(t, sub + t.u16(sub + 2));
      unsigned n_sets = t.u16(sub + 4);
      for (unsigned i = 0; i < n_sets && i < firsts.size(); i++) {
        size_t set = sub + t.u16(sub + 6 + 2 * i);
        unsigned n_ligs = t.u16(set);
        for (unsigned k = 0; k < n_ligs; k++) {
          size_t lig = set + t.u16(set + 2 + 2 * k);
          // The component count includes the first glyph, so a three-code-point sequence has
          // n_comp 3 and two glyphs in rest.
          unsigned n_comp = t.u16(lig + 2);
          std::vector<unsigned> rest;
          for (unsigned c = 1; c < n_comp; c++) rest.push_back(t.u16(lig + 4 + 2 * (c - 1)));
          ligs.emplace(firsts[i], std::make_pair(rest, t.u16(lig)));
        }
      }
    }
    // Each lookup keeps its own ligatures, so substitute can apply lookups one after another; a
    // lookup with no ligatures is dropped.
    if (!ligs.empty()) lookups_.push_back(std::move(ligs));
  }
}

// The glyphs after every ligature lookup, each applied over the whole run in turn, its first
// matching ligature taken at each place, as a shaper does.
std::vector<unsigned> ColourEmoji::substitute(std::vector<unsigned> g) const {
  for (const Ligatures& ligs : lookups_) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < g.size();) {
      bool joined = false;
      auto range = ligs.equal_range(g[i]);
      for (auto it = range.first; it != range.second && !joined; ++it) {
        const std::vector<unsigned>& rest = it->second.first;
        // A ligature longer than the glyphs left cannot match here.
        if (i + 1 + rest.size() > g.size()) continue;
        if (!std::equal(rest.begin(), rest.end(), g.begin() + (long)i + 1)) continue;
        out.push_back(it->second.second);
        i += 1 + rest.size();
        joined = true;
      }
      // With no ligature at i, the glyph passes through unchanged.
      if (!joined) out.push_back(g[i++]);
    }
    g.swap(out);
  }
  return g;
}

unsigned ColourEmoji::glyph(const unsigned char* s, int len) {
  if (!face_ || len <= 0) return 0;
  // The cache is keyed by the exact bytes, and a cluster with no picture is cached as 0 too.
  std::string key((const char*)s, (size_t)len);
  auto known = known_.find(key);
  if (known != known_.end()) return known->second;
  FT_Face face = (FT_Face)face_;
  // The selector 16 only asks for the picture: a font that maps it to no glyph leaves it out.
  std::vector<unsigned> glyphs;
  for (int i = 0; i < len;) {
    int n;
    unsigned c = decode_utf8(s + i, len - i, n);
    i += n;
    unsigned g = FT_Get_Char_Index(face, c);
    if (!g && c == kVs16) continue;
    glyphs.push_back(g);
  }
  unsigned found = 0;
  if (!glyphs.empty()) {
    std::vector<unsigned> out = substitute(glyphs);
    // The cluster's picture is the first glyph after substitution. A sequence that did not join
    // into one ligature yields the first code point's glyph alone.
    found = out.empty() ? 0 : out[0];
  }
  known_[key] = found;
  return found;
}

bool ColourEmoji::picture(unsigned glyph, std::vector<unsigned char>& rgba, int& w, int& h) {
  if (!face_ || !glyph) return false;
  FT_Face face = (FT_Face)face_;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return false;
  const FT_Bitmap& b = face->glyph->bitmap;
  // Only a non-empty colour BGRA bitmap counts as a picture.
  if (b.pixel_mode != FT_PIXEL_MODE_BGRA || !b.width || !b.rows) return false;
  w = (int)b.width;
  h = (int)b.rows;
  rgba.resize((size_t)w * h * 4);
  for (int y = 0; y < h; y++) {
    // pitch is the byte length of a row, so rows are stepped by pitch and not by 4 * width.
    const unsigned char* row = b.buffer + (long)y * b.pitch;
    for (int x = 0; x < w; x++) {
      const unsigned char* px = row + 4 * x;
      unsigned char* o = &rgba[((size_t)y * w + x) * 4];
      // Undoing premultiplication rounds to nearest: with alpha 128, a stored 64 gives (64 * 255 +
      // 64) / 128 = 128, and alpha 0 gives 0.
      unsigned a = px[3];
      // FreeType gives premultiplied colour.
      auto un = [a](unsigned v) { return (unsigned char)(a ? (v * 255 + a / 2) / a : 0); };
      // BGRA becomes RGBA, so bytes 0 and 2 swap.
      o[0] = un(px[2]);
      o[1] = un(px[1]);
      o[2] = un(px[0]);
      o[3] = (unsigned char)a;
    }
  }
  return true;
}
