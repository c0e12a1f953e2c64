#include "pdf/pdf_page.h"

#include <cstring>
#include <string>

#include "widget/safe_write.h"

const char* const PDFPage::font_name[13] = {
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol"};

bool PDFPage::fail_next_save = false;

namespace {
const HPDF_UINT kAllStreams = 15;   // text, images and metadata compressed
const char* const kEncoding = "WinAnsiEncoding";
}  // namespace

void PDFPage::error_handler(HPDF_STATUS error, HPDF_STATUS, void* data) {
  PDFPage* p = static_cast<PDFPage*>(data);
  if (!p->failed) p->failed = error;
}

PDFPage::PDFPage() { document = HPDF_New(&PDFPage::error_handler, this); }

PDFPage::~PDFPage() {
  if (document) HPDF_Free(document);
}

bool PDFPage::start() {
  if (!document) return false;
  HPDF_SetCompressionMode(document, kAllStreams);
  return !failed;
}

bool PDFPage::add_page() {
  page = HPDF_AddPage(document);
  if (!page) return false;
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Page_Concat(page, 1, 0, 0, 1, 0, HPDF_Page_GetHeight(page));
  // A new page has no font nor colour of its own yet.
  cur_font = -1;
  cur_size = -1;
  cur_rgb = 0xffffffff;
  return !failed;
}

float PDFPage::page_width() const { return page ? HPDF_Page_GetWidth(page) : 0; }
float PDFPage::page_height() const { return page ? HPDF_Page_GetHeight(page) : 0; }

void PDFPage::print(const char* s, int n, float x, float y) {
  if (n <= 0 || !page) return;
  char buf[1024];
  if (n >= (int)sizeof buf) n = (int)sizeof buf - 1;
  memcpy(buf, s, (size_t)n);
  buf[n] = 0;
  HPDF_Page_BeginText(page);
  HPDF_Page_MoveTextPos(page, x, -y);
  HPDF_Page_ShowText(page, buf);
  HPDF_Page_EndText(page);
}

void PDFPage::print(const char* s, float x, float y) { print(s, (int)strlen(s), x, y); }

float PDFPage::width(const char* s, int n) {
  if (!font) return 0;
  if (n < 0) n = (int)strlen(s);
  HPDF_TextWidth tw = HPDF_Font_TextWidth(font, (const HPDF_BYTE*)s, (HPDF_UINT)n);
  return (float)tw.width * font_size / 1000;
}

int PDFPage::fit(const char* s, int n, float room) {
  if (!font || n <= 0 || room <= 0) return 0;
  return (int)HPDF_Font_MeasureText(font, (const HPDF_BYTE*)s, (HPDF_UINT)n, room, font_size, 0,
                                    0, HPDF_FALSE, nullptr);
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
  if (f < 0 || f > 12) f = kCourier;
  if (f != cur_font || !font) {
    if (f == 12) {
      font = HPDF_GetFont(document, font_name[12], nullptr);
      ascent = 20;
      descent = -10;
    } else {
      font = HPDF_GetFont(document, font_name[f], kEncoding);
      if (font) {
        ascent = (float)HPDF_Font_GetAscent(font);
        descent = (float)HPDF_Font_GetDescent(font);
      }
    }
  }
  font_size = size;
  if (!page || !font || (f == cur_font && size == cur_size)) return;
  cur_font = f;
  cur_size = size;
  HPDF_Page_SetFontAndSize(page, font, size);
}

void PDFPage::begin_page(float x, float y, float size, float w, float h, int n) {
  HPDF_Page_GSave(page);
  int text_font = cur_font;
  float text_size = font_size;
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
  } else if (text_font >= 0) {
    set_font(text_font, text_size);
  }
  HPDF_Page_Rectangle(page, x, -(y - 3) - (h + 6), w, h + 6);
  HPDF_Page_Clip(page);
  HPDF_Page_EndPath(page);
}

bool PDFPage::save(const char* path) {
  if (!document || failed) return false;
  if (HPDF_SaveToStream(document) != HPDF_OK || failed) return false;
  SafeWrite out;
  if (!out.begin(path, 0666, nullptr)) return false;
  HPDF_ResetStream(document);
  unsigned char buf[65536];
  for (;;) {
    HPDF_UINT32 n = sizeof buf;
    HPDF_STATUS st = HPDF_ReadFromStream(document, buf, &n);
    if (n && fwrite(buf, 1, n, out.fp) != n) return false;   // abandoned by the destructor
    if (st == HPDF_STREAM_EOF) break;
    if (st != HPDF_OK) return false;
  }
  failed = 0;   // the end of the stream is reported as an error too
  HPDF_ResetError(document);
  if (fail_next_save) {
    fail_next_save = false;
    return false;
  }
  return out.commit(path);
}
