#include "pdf/pdf_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
// The library's own records, which its package installs: the glyphs a font embeds.
#include <hpdf_doc.h>
#include <hpdf_fontdef.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "core/text/safe_write.h"
#include "core/text/wide_chars.h"
#include "platform/emoji_font.h"

const char* PDFPage::font_dir = "/usr/share/fonts/truetype";
bool PDFPage::fail_next_save = false;

namespace {

const HPDF_UINT kAllStreams = 15;   // text, images and metadata compressed
const char* const kUnicode = "UTF-8";

struct FaceFile {
  const char* file;   // under PDFPage::font_dir
  int index;          // in a collection
  int instead;        // the face used when this one cannot be loaded, -1 none
};

// The toolkit's fonts (Helvetica, Courier, Times in four styles, then Symbol) in DejaVu, whose
// slanted styles come in a package of their own, then the fallbacks. The CJK face is the
// monospaced member of its collection: ideographs twice as wide as a Latin letter, as in a
// pane. The free fonts come last, for the scripts the others lack.
const FaceFile kFaceFiles[] = {
    {"dejavu/DejaVuSans.ttf", 0, 4},
    {"dejavu/DejaVuSans-Bold.ttf", 0, 0},
    {"dejavu/DejaVuSans-Oblique.ttf", 0, 0},
    {"dejavu/DejaVuSans-BoldOblique.ttf", 0, 1},
    {"dejavu/DejaVuSansMono.ttf", 0, -1},
    {"dejavu/DejaVuSansMono-Bold.ttf", 0, 4},
    {"dejavu/DejaVuSansMono-Oblique.ttf", 0, 4},
    {"dejavu/DejaVuSansMono-BoldOblique.ttf", 0, 5},
    {"dejavu/DejaVuSerif.ttf", 0, 0},
    {"dejavu/DejaVuSerif-Bold.ttf", 0, 8},
    {"dejavu/DejaVuSerif-Italic.ttf", 0, 8},
    {"dejavu/DejaVuSerif-BoldItalic.ttf", 0, 9},
    {"dejavu/DejaVuSans.ttf", 0, 4},                 // Symbol: Greek letters are in DejaVu Sans
    {"wqy/wqy-zenhei.ttc", 1, -1},
    {"freefont/FreeSerif.ttf", 0, -1},   // Thai, Devanagari and other scripts DejaVu lacks
    {"freefont/FreeMono.ttf", 0, -1},
};
const int kNumFaces = sizeof kFaceFiles / sizeof kFaceFiles[0];
const int kSans = 0, kCJK = 13, kFreeSerif = 14, kFreeMono = 15;
// face_for's answers for a character no face has: drawn as a box, or not at all.
const int kNoFace = -2, kNothing = -3;

// Characters that only steer how others are shown (joiners, variation selectors, tags, a soft
// hyphen): a face that lacks them draws nothing, not a missing-character mark.
bool ignorable(uint32_t c) {
  return c == 0xAD || c == 0x34F || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// fit's room for the whole text, for width.
const float kWhole = -1;

// A combining mark, drawn over the character before it.
bool is_mark(uint32_t c) { return c >= 0x300 && !ignorable(c) && zero_width_char(c); }

// The width of a missing character's box per 1000 units: a cell, two for a wide character.
float box_width(uint32_t c) { return wide_char(c) ? 1000 : 600; }

// The code point of the UTF-8 character at s (len bytes long, 1 to 4), or U+FFFD.
uint32_t code_point(const unsigned char* s, int len) {
  if (len == 1) return s[0] < 0x80 ? s[0] : 0xFFFD;
  uint32_t c = s[0] & (0x7F >> len);
  for (int i = 1; i < len; i++) c = (c << 6) | (s[i] & 0x3F);
  return c;
}

// Length of the UTF-8 character at s, n bytes left: a byte that starts no complete sequence
// is one character of its own.
int char_len(const unsigned char* s, int n) {
  unsigned char c = s[0];
  int len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  if (len > n) return 1;
  for (int i = 1; i < len; i++)
    if ((s[i] & 0xC0) != 0x80) return 1;
  return len;
}

// The library's "ToUnicode" map of a font in its UTF-8 encoding is the encoding's own CMap
// (a cidrange), which readers refuse with a warning on every page. Its codes are the
// characters of the Basic Multilingual Plane themselves, so the map readers expect is the
// identity: bfranges within one high byte each, at most 100 to a block, the surrogates left out.
void write_identity_to_unicode(HPDF_Font font) {
  HPDF_Dict map = (HPDF_Dict)HPDF_Dict_GetItem((HPDF_Dict)font, "ToUnicode", HPDF_OCLASS_DICT);
  if (!map || !map->stream) return;
  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<int> highs;
  for (int h = 0; h < 256; h++)
    if (h < 0xD8 || h > 0xDF) highs.push_back(h);
  for (size_t i = 0; i < highs.size(); i += 100) {
    size_t n = std::min<size_t>(100, highs.size() - i);
    text += std::to_string(n) + " beginbfrange\n";
    char line[40];
    for (size_t k = i; k < i + n; k++) {
      snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", highs[k], highs[k], highs[k]);
      text += line;
    }
    text += "endbfrange\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  HPDF_MemStream_FreeData(map->stream);
  HPDF_Stream_Write(map->stream, (const HPDF_BYTE*)text.data(), (HPDF_UINT)text.size());
  for (const char* key : {"CMapName", "CIDSystemInfo", "WMode", "Type"})
    HPDF_Dict_RemoveElement(map, key);
}

}  // namespace

struct PDFPage::Faces {
  FT_Library ft = nullptr;
  struct Face {
    bool tried = false;
    HPDF_Font font = nullptr;
    FT_Face ft = nullptr;
    HPDF_TTFontDefAttr glyphs = nullptr;   // the library's record of the glyphs to embed
    std::vector<bool> checked;             // glyphs whose parts are marked to be embedded
    bool ascii_checked[128] = {};          // the same by character, without a look-up
    float ascii[128];   // widths per 1000 units, < 0 not measured yet
  } face[kNumFaces];
  ~Faces() {
    for (Face& f : face)
      if (f.ft) FT_Done_Face(f.ft);
    if (ft) FT_Done_FreeType(ft);
  }
};

void PDFPage::error_handler(HPDF_STATUS error, HPDF_STATUS, void* data) {
  PDFPage* p = static_cast<PDFPage*>(data);
  if (!p->failed) p->failed = error;
}

PDFPage::PDFPage() : faces(new Faces) { document = HPDF_New(&PDFPage::error_handler, this); }

PDFPage::~PDFPage() {
  if (document) HPDF_Free(document);
}

bool PDFPage::start() {
  if (!document) return false;
  HPDF_SetCompressionMode(document, kAllStreams);
  HPDF_UseUTFEncodings(document);
  return !failed;
}

bool PDFPage::add_page() {
  page = HPDF_AddPage(document);
  if (!page) return false;
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_Concat(page, 1, 0, 0, 1, 0, HPDF_Page_GetHeight(page));
  // A new page has no font nor colour of its own yet.
  page_font = nullptr;
  page_size = -1;
  cur_rgb = 0xffffffff;
  return !failed;
}

float PDFPage::page_width() const { return page ? HPDF_Page_GetWidth(page) : 0; }
float PDFPage::page_height() const { return page ? HPDF_Page_GetHeight(page) : 0; }

HPDF_Font PDFPage::face_font(int i) {
  Faces::Face& f = faces->face[i];
  if (!f.tried) {
    f.tried = true;
    for (float& w : f.ascii) w = -1;
    // Two numbers naming one file share its loaded face.
    for (int j = 0; j < i; j++)
      if (!strcmp(kFaceFiles[j].file, kFaceFiles[i].file) &&
          kFaceFiles[j].index == kFaceFiles[i].index && faces->face[j].font) {
        f.font = faces->face[j].font;
        f.glyphs = faces->face[j].glyphs;
        break;
      }
    std::string path = std::string(font_dir) + "/" + kFaceFiles[i].file;
    if (!f.font && access(path.c_str(), R_OK) == 0) {
      HPDF_STATUS before = failed;
      const char* name =
          kFaceFiles[i].index
              ? HPDF_LoadTTFontFromFile2(document, path.c_str(), (HPDF_UINT)kFaceFiles[i].index,
                                         HPDF_TRUE)
              : HPDF_LoadTTFontFromFile(document, path.c_str(), HPDF_TRUE);
      if (name) f.font = HPDF_GetFont(document, name, kUnicode);
      if (f.font) {
        write_identity_to_unicode(f.font);
        // A map left as the library made it only costs readers a warning.
        if (failed != before) {
          HPDF_ResetError(document);
          failed = before;
        }
      }
      HPDF_FontDef def = name ? HPDF_Doc_FindFontDef(document, name) : nullptr;
      if (def && def->type == HPDF_FONTDEF_TYPE_TRUETYPE) f.glyphs = (HPDF_TTFontDefAttr)def->attr;
      if (!f.font) {
        // A font file that does not load is not the document's failure: another face draws.
        HPDF_ResetError(document);
        failed = before;
      }
    }
    if (f.font && (faces->ft || FT_Init_FreeType(&faces->ft) == 0))
      if (FT_New_Face(faces->ft, path.c_str(), kFaceFiles[i].index, &f.ft) != 0) f.ft = nullptr;
    if (f.ft) f.checked.assign((size_t)f.ft->num_glyphs, false);
  }
  return f.font;
}

// The library embeds only the glyphs it saw used, not the parts a composite glyph is drawn
// from (an accent, the letter under it, pieces of a Hangul syllable): without them the
// character prints blank. The parts are marked used, however deep.
void PDFPage::embed_parts(int face, uint32_t c) {
  Faces::Face& f = faces->face[face];
  if (!f.ft || !f.glyphs || !f.glyphs->glyph_tbl.flgs) return;
  if (c < 128) {
    if (f.ascii_checked[c]) return;
    f.ascii_checked[c] = true;
  }
  std::vector<FT_UInt> todo{FT_Get_Char_Index(f.ft, c)};
  while (!todo.empty()) {
    FT_UInt g = todo.back();
    todo.pop_back();
    if (g >= f.checked.size() || g >= f.glyphs->num_glyphs || f.checked[g]) continue;
    f.checked[g] = true;
    f.glyphs->glyph_tbl.flgs[g] = 1;
    if (FT_Load_Glyph(f.ft, g, FT_LOAD_NO_RECURSE | FT_LOAD_NO_SCALE) != 0 ||
        f.ft->glyph->format != FT_GLYPH_FORMAT_COMPOSITE)
      continue;
    for (FT_UInt k = 0; k < f.ft->glyph->num_subglyphs; k++) {
      FT_Int part;
      FT_UInt flags;
      FT_Int a1, a2;
      FT_Matrix m;
      if (FT_Get_SubGlyph_Info(f.ft->glyph, k, &part, &flags, &a1, &a2, &m) == 0 && part >= 0)
        todo.push_back((FT_UInt)part);
    }
  }
}

int PDFPage::face_for(int f, uint32_t c) {
  // The font's own face, or the one standing for it.
  int own = f;
  while (own >= 0 && !face_font(own)) own = kFaceFiles[own].instead;
  if (own < 0) return -1;
  if (c < 0x80) return own;   // every face holds ASCII
  // The document's text is written in two bytes a character: beyond them nothing prints.
  if (c <= 0xFFFF)
    for (int i : {own, kSans, kCJK, kFreeSerif, kFreeMono}) {
      if (!face_font(i)) continue;
      FT_Face ft = faces->face[i].ft;
      if (ft && FT_Get_Char_Index(ft, c)) return i;
    }
  return ignorable(c) ? kNothing : kNoFace;
}

float PDFPage::char_width(int face, const char* s, int len, uint32_t c) {
  Faces::Face& f = faces->face[face];
  if (c < 0x80 && f.ascii[c] >= 0) return f.ascii[c];
  HPDF_TextWidth tw = HPDF_Font_TextWidth(f.font, (const HPDF_BYTE*)s, (HPDF_UINT)len);
  float w = (float)tw.width;
  if (c < 0x80) f.ascii[c] = w;
  return w;
}

void PDFPage::show_run(int face, const std::string& run, float x, float y) {
  HPDF_Font hf = faces->face[face].font;
  if (hf != page_font || font_size != page_size) {
    HPDF_Page_SetFontAndSize(page, hf, font_size);
    page_font = hf;
    page_size = font_size;
  }
  HPDF_Page_BeginText(page);
  HPDF_Page_MoveTextPos(page, x, -y);
  HPDF_Page_ShowText(page, run.c_str());
  HPDF_Page_EndText(page);
}

void PDFPage::print(const char* s, int n, float x, float y) {
  if (n <= 0 || !page || cur_font < 0) return;
  const unsigned char* u = (const unsigned char*)s;
  std::string run;
  int run_face = -1;
  float run_x = x;
  // The last character with a width of its own: where a combining mark after it goes.
  float base_x = x, base_w = -1;
  auto flush = [&]() {
    if (!run.empty()) show_run(run_face, run, run_x, y);
    run.clear();
    run_x = x;
  };
  for (int i = 0; i < n;) {
    int len = char_len(u + i, n - i);
    uint32_t c = code_point(u + i, len);
    int face = face_for(cur_font, c);
    if (face == kNothing) {
      i += len;
      continue;
    }
    if (face == kNoFace) {
      flush();
      float w = box_width(c) * font_size / 1000;
      draw_box(x, y, w);
      missing++;
      base_x = x;
      base_w = w;
      x += w;
      run_x = x;
      i += len;
      continue;
    }
    if (face < 0) return;
    // A byte that is no character prints as the replacement character.
    const char* text = c == 0xFFFD && len == 1 ? "\xEF\xBF\xBD" : s + i;
    int text_len = c == 0xFFFD && len == 1 ? 3 : len;
    embed_parts(face, c);
    float w = char_width(face, s + i, len, c) * font_size / 1000;
    int at = i;
    i += len;
    if (base_w >= 0 && is_mark(c)) {
      // After a character of another face, or without a place over one: the face places it
      // from the end of the character before, in the same run when it can (the library writes
      // no text of no width), else as a shape.
      if (face == run_face || w > 0) {
        if (face != run_face) {
          flush();
          run_face = face;
        }
        run.append(text, (size_t)text_len);
        x += w;
      } else {
        flush();
        draw_shape(c, x, y);
      }
      continue;
    }
    // A monospaced face gives combining marks a cell of their own: a letter with such marks is
    // drawn in the proportional face, whose marks sit over their letter, centred in the cell.
    int end = is_mark(c) ? i : cell_cluster(face, s, at, n);
    if (end > i) {
      flush();
      for (int k = at; k < end;) {
        int ml = char_len(u + k, end - k);
        embed_parts(kSans, code_point(u + k, ml));
        k += ml;
      }
      float sw = char_width(kSans, s + at, len, c) * font_size / 1000;
      show_run(kSans, std::string(s + at, (size_t)(end - at)), x + (w - sw) / 2, y);
      base_x = x;
      base_w = w;
      x += w;
      run_x = x;
      i = end;
      continue;
    }
    if (face != run_face) {
      flush();
      run_face = face;
    }
    run.append(text, (size_t)text_len);
    base_x = x;
    base_w = w;
    x += w;
  }
  flush();
}

void PDFPage::print(const char* s, float x, float y) { print(s, (int)strlen(s), x, y); }

int PDFPage::cell_cluster(int face, const char* s, int at, int n) {
  const unsigned char* u = (const unsigned char*)s;
  int end = at + char_len(u + at, n - at);
  // Marks begin at U+0300, whose UTF-8 starts with 0xCC: most text never gets further.
  if (face == kSans || end >= n || u[end] < 0xCC) return end;
  bool cell_marks = false;
  int k = end;
  while (k < n) {
    int ml = char_len(u + k, n - k);
    uint32_t m = code_point(u + k, ml);
    if (!is_mark(m)) break;
    cell_marks = cell_marks || (face_for(cur_font, m) == face && char_width(face, s + k, ml, m) > 0);
    k += ml;
  }
  if (!cell_marks || !face_font(kSans)) return end;
  FT_Face sans = faces->face[kSans].ft;
  for (int j = at; j < k;) {
    int ml = char_len(u + j, k - j);
    if (!sans || !FT_Get_Char_Index(sans, code_point(u + j, ml))) return end;
    j += ml;
  }
  return k;
}

float PDFPage::width(const char* s, int n) {
  if (n < 0) n = (int)strlen(s);
  fit(s, n, kWhole);
  return fit_width;
}

int PDFPage::fit(const char* s, int n, float room) {
  fit_width = 0;
  if (cur_font < 0 || n <= 0 || (room <= 0 && room != kWhole)) return 0;
  const unsigned char* u = (const unsigned char*)s;
  float limit = room * 1000 / font_size, w = 0;
  int i = 0;
  while (i < n) {
    int len = char_len(u + i, n - i);
    uint32_t c = code_point(u + i, len);
    int face = face_for(cur_font, c);
    int next = i + len;
    float add = 0;
    if (face == kNoFace) add = box_width(c);
    else if (face == kNothing) {}
    else if (face < 0) break;
    else {
      add = char_width(face, s + i, len, c);
      if (!is_mark(c)) next = cell_cluster(face, s, i, n);
    }
    if (room != kWhole && w + add > limit) break;
    w += add;
    i = next;
  }
  fit_width = w * font_size / 1000;
  return i;
}

void PDFPage::draw_image(HPDF_Image image, float x, float y, int w) {
  if (!image || w <= 0) {
    // A missing or broken image is not the document's failure.
    HPDF_ResetError(document);
    failed = 0;
    return;
  }
  unsigned iw = HPDF_Image_GetWidth(image), ih = HPDF_Image_GetHeight(image);
  if (!iw) return;
  int h = (int)(ih * (unsigned)w / iw);
  HPDF_Page_DrawImage(page, image, x, -y - h, w, h);
}

void PDFPage::print_image(const char* file, float x, float y, int w) {
  if (!page) return;
  size_t len = strlen(file);
  if (len < 4) return;
  const char* ext = file + len - 4;
  HPDF_STATUS before = failed;
  HPDF_Image image;
  if (!strcmp(ext, ".png")) image = HPDF_LoadPngImageFromFile(document, file);
  else if (!strcmp(ext, ".jpg")) image = HPDF_LoadJpegImageFromFile(document, file);
  else return;
  draw_image(image, x, y, w);
  if (before) failed = before;
}

void PDFPage::print_image(const unsigned char* png, unsigned size, float x, float y, int w) {
  if (!page || !png) return;
  HPDF_STATUS before = failed;
  // The same picture is embedded once however often it is drawn.
  HPDF_Image image = nullptr;
  for (const MemImage& m : mem_images)
    if (m.data == png) image = m.image;
  if (!image) {
    image = HPDF_LoadPngImageFromMem(document, png, size);
    if (image) mem_images.push_back({png, image});
  }
  draw_image(image, x, y, w);
  if (before) failed = before;
}

namespace {

// Pictures are made for print: as many pixels as their printed width takes at this resolution.
const float kEmojiDotsPerInch = 600;

int emoji_pixels(float points) {
  float px = points * kEmojiDotsPerInch / 72;
  return px < 16 ? 16 : px > 1024 ? 1024 : (int)(px + 0.5f);
}

}  // namespace

bool PDFPage::has_emoji(const char* s, int len) {
  return emoji_font::picture(s, len, emoji_pixels(font_size)) != nullptr;
}

bool PDFPage::print_emoji(const char* s, int len, float x, float y, float w) {
  if (!page) return false;
  int pixels = emoji_pixels(w);
  HPDF_Image& image = emoji_images[std::make_pair(std::string(s, (size_t)len), pixels)];
  if (!image) {
    const emoji_font::Picture* picture = emoji_font::picture(s, len, pixels);
    if (!picture) return false;
    int iw = picture->w, ih = picture->h;
    const std::vector<uint8_t>& rgba = picture->rgba;
    // The colour, and its transparency as a mask of its own.
    std::vector<unsigned char> rgb((size_t)iw * ih * 3), alpha((size_t)iw * ih);
    for (size_t k = 0; k < alpha.size(); k++) {
      memcpy(&rgb[3 * k], &rgba[4 * k], 3);
      alpha[k] = rgba[4 * k + 3];
    }
    HPDF_STATUS before = failed;
    image = HPDF_LoadRawImageFromMem(document, rgb.data(), (HPDF_UINT)iw, (HPDF_UINT)ih,
                                     HPDF_CS_DEVICE_RGB, 8);
    HPDF_Image mask = image ? HPDF_LoadRawImageFromMem(document, alpha.data(), (HPDF_UINT)iw,
                                                       (HPDF_UINT)ih, HPDF_CS_DEVICE_GRAY, 8)
                            : nullptr;
    if (mask) HPDF_Image_AddSMask(image, mask);
    if (failed != before) {
      HPDF_ResetError(document);
      failed = before;
      image = nullptr;
      return false;
    }
  }
  float h = w * (float)HPDF_Image_GetHeight(image) / (float)HPDF_Image_GetWidth(image);
  // Standing on the text's baseline as a letter's ascent would.
  HPDF_Page_DrawImage(page, image, x, -y - h, w, h);
  return true;
}

void PDFPage::draw_box(float x, float y, float w) {
  float size = font_size, inset = size * 0.08f;
  HPDF_Page_GSave(page);
  HPDF_Page_SetLineWidth(page, size * 0.06f);
  HPDF_Page_Rectangle(page, x + inset, -(y + size * 0.05f), w - 2 * inset, size * 0.75f);
  HPDF_Page_Stroke(page);
  HPDF_Page_GRestore(page);
}

namespace {

// An outline turned into the page's path: font units scaled to points about the origin.
struct ShapePath {
  HPDF_Page page;
  float scale, x, y;
  FT_Vector at{0, 0};
  float px(FT_Pos v) const { return x + v * scale; }
  float py(FT_Pos v) const { return -y + v * scale; }
};

int move_to(const FT_Vector* to, void* user) {
  ShapePath& p = *static_cast<ShapePath*>(user);
  HPDF_Page_MoveTo(p.page, p.px(to->x), p.py(to->y));
  p.at = *to;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  ShapePath& p = *static_cast<ShapePath*>(user);
  HPDF_Page_LineTo(p.page, p.px(to->x), p.py(to->y));
  p.at = *to;
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  ShapePath& p = *static_cast<ShapePath*>(user);
  HPDF_Page_CurveTo(p.page, p.px(c1->x), p.py(c1->y), p.px(c2->x), p.py(c2->y), p.px(to->x),
                    p.py(to->y));
  p.at = *to;
  return 0;
}

// A quadratic curve is the cubic whose controls lie two thirds of the way to its control.
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  ShapePath& p = *static_cast<ShapePath*>(user);
  FT_Vector c1{p.at.x + 2 * (c->x - p.at.x) / 3, p.at.y + 2 * (c->y - p.at.y) / 3};
  FT_Vector c2{to->x + 2 * (c->x - to->x) / 3, to->y + 2 * (c->y - to->y) / 3};
  return cubic_to(&c1, &c2, to, user);
}

}  // namespace

bool PDFPage::draw_shape(uint32_t c, float x, float y) {
  if (!page || cur_font < 0) return false;
  int face = face_for(cur_font, c);
  if (face < 0) return false;
  FT_Face ft = faces->face[face].ft;
  if (!ft || FT_Load_Char(ft, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return false;
  ShapePath path{page, font_size / (float)ft->units_per_EM, x, y};
  FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
  if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &path) != 0) return false;
  HPDF_Page_Fill(page);
  return true;
}

void PDFPage::colour(unsigned char r, unsigned char g, unsigned char b) {
  unsigned rgb = ((unsigned)r << 24) | ((unsigned)g << 16) | ((unsigned)b << 8);
  if (rgb == cur_rgb || !page) return;
  cur_rgb = rgb;
  HPDF_Page_SetRGBStroke(page, r / 255.0f, g / 255.0f, b / 255.0f);
  HPDF_Page_SetRGBFill(page, r / 255.0f, g / 255.0f, b / 255.0f);
}

void PDFPage::colour(unsigned rgb) {
  colour((unsigned char)(rgb >> 24), (unsigned char)(rgb >> 16), (unsigned char)(rgb >> 8));
}

void PDFPage::set_font(int f, float size) {
  if (f < 0 || f >= kNumFonts) f = kMono;
  font_size = size;
  if (f == cur_font && font) return;
  int own = f;
  while (own >= 0 && !face_font(own)) own = kFaceFiles[own].instead;
  if (own < 0) {
    // No face to draw with: the export cannot go on.
    if (!failed) failed = HPDF_TTF_CANNOT_EMBEDDING_FONT;
    return;
  }
  cur_font = f;
  font = faces->face[own].font;
  ascent = (float)HPDF_Font_GetAscent(font);
  descent = (float)HPDF_Font_GetDescent(font);
}

void PDFPage::begin_page(float x, float y, float size, float w, float h, int n) {
  HPDF_Page_GSave(page);
  // Text goes on after the page number in its own font and colour.
  int text_font = cur_font;
  float text_size = font_size;
  unsigned text_rgb = cur_rgb;
  if (frame) {
    HPDF_Page_Rectangle(page, x - 4, -(y - 4) - (h + 8 - size), w + 8, h + 8 - size);
    HPDF_Page_Stroke(page);
  }
  if (page_number) {
    char num[16];
    snprintf(num, sizeof num, "%d", n);
    set_font(1, 11);
    colour(0, 0, 0);
    print(num, x + w / 2, y + h - size + 16);
    if (text_rgb != 0xffffffff) colour(text_rgb);
  }
  if (text_font >= 0) set_font(text_font, text_size);
  HPDF_Page_Rectangle(page, x, -(y - 3) - (h + 6), w, h + 6);
  HPDF_Page_Clip(page);
  HPDF_Page_EndPath(page);
}

bool PDFPage::save(const char* path) {
  save_error = 0;
  if (!document || failed) return false;
  if (HPDF_SaveToStream(document) != HPDF_OK || failed) return false;
  // A link keeps naming the file it names: that file is the one replaced, keeping its mode,
  // or created when it does not exist yet.
  std::string target = write_target(path);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    save_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  SafeWrite out;
  if (!out.begin(target.c_str(), 0666, exists ? &st : nullptr)) {
    save_error = out.err;
    return false;
  }
  HPDF_ResetStream(document);
  unsigned char buf[65536];
  for (;;) {
    HPDF_UINT32 n = sizeof buf;
    HPDF_STATUS st = HPDF_ReadFromStream(document, buf, &n);
    if (n && fwrite(buf, 1, n, out.fp) != n) {   // abandoned by the destructor
      save_error = errno ? errno : EIO;
      return false;
    }
    if (st == HPDF_STREAM_EOF) break;
    if (st != HPDF_OK) {
      save_error = EIO;
      return false;
    }
  }
  failed = 0;   // the end of the stream is reported as an error too
  HPDF_ResetError(document);
  if (fail_next_save) {
    fail_next_save = false;
    save_error = EIO;
    return false;
  }
  if (!out.commit(target.c_str())) {
    save_error = out.err;
    return false;
  }
  return true;
}
