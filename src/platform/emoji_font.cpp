/*
 * Opens the system's colour emoji font once per process and turns a UTF-8 cluster into a
 * straight-alpha RGBA picture of a requested size. The first call to available or picture runs
 * open_font: fontconfig names the file, FreeType loads it at its tallest bitmap strike (or 128
 * pixels for outline fonts), and HarfBuzz wraps the face. picture then shapes the cluster to one
 * glyph with glyph_of, draws it with render and caches the result per bytes and size. All of this
 * shares the single file-level Font.
 */
#include "platform/emoji_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <map>
#include <string>

namespace emoji_font {

namespace {

// tried is set before the first attempt, so a font that failed to open is never tried again; a
// non-null shaper is what marks the font as usable.
struct Font {
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
};
Font font;

// The file of the first colour font fontconfig offers for emoji.
std::string font_file() {
  if (!FcInit()) return "";
  std::string path;
  FcPattern* p = FcPatternCreate();
  if (!p) return "";
  FcPatternAddString(p, FC_FAMILY, (const FcChar8*)"emoji");
  FcPatternAddBool(p, FC_COLOR, FcTrue);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  // A match can still be a font without colour, so its file is taken only when the match itself
  // reports FC_COLOR.
  if (FcPattern* m = FcFontMatch(nullptr, p, &r)) {
    FcBool colour = FcFalse;
    FcChar8* file = nullptr;
    if (FcPatternGetBool(m, FC_COLOR, 0, &colour) == FcResultMatch && colour &&
        FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
      path = (const char*)file;
    FcPatternDestroy(m);
  }
  FcPatternDestroy(p);
  return path;
}

bool open_font() {
  // Later calls return the outcome of the first attempt.
  if (font.tried) return font.shaper != nullptr;
  font.tried = true;
  std::string path = font_file();
  if (path.empty() || FT_Init_FreeType(&font.library)) return false;
  if (FT_New_Face(font.library, path.c_str(), 0, &font.face) || !FT_HAS_COLOR(font.face)) {
    if (font.face) FT_Done_Face(font.face);
    font.face = nullptr;
    return false;
  }
  // A bitmap font: its largest strike, scaled down here.
  if (font.face->num_fixed_sizes > 0) {
    // Picks the tallest strike; render only averages the bitmap down, so the largest source gives
    // the finest result.
    int best = 0;
    for (int i = 1; i < font.face->num_fixed_sizes; i++)
      if (font.face->available_sizes[i].height > font.face->available_sizes[best].height) best = i;
    if (FT_Select_Size(font.face, best)) return false;
  } else if (FT_Set_Pixel_Sizes(font.face, 0, 128)) {
    return false;
  }
  font.shaper = hb_ft_font_create_referenced(font.face);
  return font.shaper != nullptr;
}

// The glyph the font shows for the cluster: its ligature when it has one, else the glyph of
// its first character; 0 when it has none.
unsigned glyph_of(const char* s, int len) {
  hb_buffer_t* b = hb_buffer_create();
  hb_buffer_add_utf8(b, s, len, 0, len);
  hb_buffer_guess_segment_properties(b);
  hb_shape(font.shaper, b, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
  // The first output glyph is the ligature when the font joins the cluster, else the glyph of its
  // first character; glyph 0 counts as none for the caller.
  unsigned glyph = n ? info[0].codepoint : 0;
  hb_buffer_destroy(b);
  return glyph;
}

// The glyph's premultiplied BGRA bitmap averaged down to fit size x size, alpha made straight.
bool render(unsigned glyph, int size, Picture& out) {
  if (FT_Load_Glyph(font.face, glyph, FT_LOAD_COLOR)) return false;
  FT_GlyphSlot g = font.face->glyph;
  if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL)) return false;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return false;
  int sw = (int)bm.width, sh = (int)bm.rows;
  int big = sw > sh ? sw : sh;
  // The longer side becomes size and the other keeps its ratio, e.g. a 136x128 bitmap at size 64
  // gives big=136, w=64, h=128*64/136=60.
  int w = (int)((int64_t)sw * size / big), h = (int)((int64_t)sh * size / big);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  out.w = w;
  out.h = h;
  out.rgba.assign((size_t)w * h * 4, 0);
  for (int y = 0; y < h; y++) {
    // Each output row averages source rows [y0,y1), e.g. sh=128, h=60, y=0 gives rows 0 to 1; when
    // enlarging, at least one row is taken.
    int y0 = (int)((int64_t)y * sh / h), y1 = (int)((int64_t)(y + 1) * sh / h);
    if (y1 <= y0) y1 = y0 + 1;
    for (int x = 0; x < w; x++) {
      int x0 = (int)((int64_t)x * sw / w), x1 = (int)((int64_t)(x + 1) * sw / w);
      if (x1 <= x0) x1 = x0 + 1;
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int j = y0; j < y1; j++) {
        const unsigned char* row = bm.buffer + (int64_t)j * bm.pitch;
        for (int i = x0; i < x1; i++)
          for (int k = 0; k < 4; k++) sum[k] += row[4 * i + k];
      }
      // n is the number of source pixels averaged, used only for the alpha.
      uint64_t n = (uint64_t)(y1 - y0) * (x1 - x0);
      uint64_t a = sum[3];
      uint8_t* o = &out.rgba[((size_t)y * w + x) * 4];
      // A fully transparent pixel stays zero, and this also avoids dividing by zero below.
      if (a == 0) continue;
      // premultiplied blue, green, red: divided by the alpha they were multiplied by
      o[0] = (uint8_t)(sum[2] * 255 / a > 255 ? 255 : sum[2] * 255 / a);
      o[1] = (uint8_t)(sum[1] * 255 / a > 255 ? 255 : sum[1] * 255 / a);
      o[2] = (uint8_t)(sum[0] * 255 / a > 255 ? 255 : sum[0] * 255 / a);
      o[3] = (uint8_t)(a / n);
    }
  }
  return true;
}

}  // namespace

bool available() { return open_font(); }

const Picture* picture(const char* s, int len, int size) {
  // Sizes above 1024 are refused.
  if (len < 1 || size < 1 || size > 1024 || !open_font()) return nullptr;
  static std::map<std::pair<std::string, int>, Picture> known;
  std::pair<std::string, int> key(std::string(s, (size_t)len), size);
  auto it = known.find(key);
  // Failures are cached too, as an empty Picture with w 0, and return null without shaping again.
  if (it != known.end()) return it->second.w ? &it->second : nullptr;
  // The whole cache is dropped at 1024 entries, so a pointer from an earlier call is invalid after
  // any later call.
  if (known.size() >= 1024) known.clear();
  Picture& p = known[key];
  unsigned glyph = glyph_of(s, len);
  // On failure the entry is reset to an empty Picture, which records the failure for later calls.
  if (!glyph || !render(glyph, size, p)) p = Picture();
  return p.w ? &p : nullptr;
}

}  // namespace emoji_font
