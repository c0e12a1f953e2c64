#pragma once
#include <hpdf.h>

#include <vector>

// A writer of A4 portrait pages over libharu whose origin is the page's top-left corner, y
// growing downwards. It owns one document and its current page and keeps the current font.
//
// Errors: the library reports them to error_handler, which only records them (`failed`); the
// exporter checks `failed` after its steps and gives up, freeing the document. A failed image
// load is cleared at once: it draws nothing and the document goes on.
class PDFPage {
public:
  HPDF_Page page = nullptr;
  HPDF_Doc document = nullptr;
  HPDF_Font font = nullptr;
  float font_size = 0, ascent = 0, descent = 0;   // ascent and descent per 1000 units
  bool frame = true;                              // begin_page draws a frame
  bool page_number = true;                        // and the page number
  HPDF_STATUS failed = 0;                         // the first error reported, 0 none

  // The 13 standard fonts by the toolkit's font number; others print in Courier.
  static const char* const font_name[13];
  static const int kCourier = 4;

  PDFPage();                                      // creates the document
  ~PDFPage();                                     // frees it
  PDFPage(const PDFPage&) = delete;
  PDFPage& operator=(const PDFPage&) = delete;

  bool start();                                   // false: no document
  bool add_page();
  float page_width() const;
  float page_height() const;
  void print(const char* s, int n, float x, float y);   // baseline start at (x, y)
  void print(const char* s, float x, float y);
  float width(const char* s, int n);              // n -1: up to the NUL
  int fit(const char* s, int n, float room);      // bytes of s whose width stays within room
  // An image w points wide, its top-left corner at (x, y); a name ending neither in ".png"
  // nor in ".jpg", or an image that does not load, draws nothing.
  void print_image(const char* file, float x, float y, int w);
  void print_image(const unsigned char* png, unsigned size, float x, float y, int w);
  void colour(unsigned char r, unsigned char g, unsigned char b);
  void colour(unsigned rgb);                      // 0xRRGGBB00
  // Font f (the toolkit's number) at `size`; unchanged font and size are not set again.
  void set_font(int f, float size);
  void set_font_face(int f) { set_font(f, font_size); }
  // Frame, page number and clip of page n whose text area is (x, y, w, h).
  void begin_page(float x, float y, float size, float w, float h, int n);
  // Writes the document to `path` whole: a temporary beside it, renamed over it. False (and
  // nothing changed on disk) on any failure.
  bool save(const char* path);

  static bool fail_next_save;                     // tests: the next save fails before renaming

private:
  static void error_handler(HPDF_STATUS error, HPDF_STATUS detail, void* data);
  void draw_image(HPDF_Image image, float x, float y, int w);
  int cur_font = -1;
  float cur_size = -1;
  unsigned cur_rgb = 0xffffffff;
  struct MemImage {
    const unsigned char* data;
    HPDF_Image image;
  };
  std::vector<MemImage> mem_images;
};
