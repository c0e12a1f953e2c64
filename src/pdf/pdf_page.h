#pragma once
#include <hpdf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>


// A writer of A4 portrait pages over libharu whose origin is the page's top-left corner, y
// growing downwards. It owns one document and its current page and keeps the current font.
//
// Text is UTF-8, drawn in TrueType fonts embedded in the document: the toolkit's font number
// picks a DejaVu face, and a character that face lacks is drawn in the first of the fallback
// faces that has it (DejaVu Sans, a CJK face, the free fonts), so that every character prints and a
// reader of the file gets it back. Fonts are loaded when first used. A character that no face
// has is drawn as a box, in the drawing only, and counted in `missing`. Emoji are pictures
// from the colour emoji font, drawn by the caller through print_emoji.
//
// Errors: the library reports them to error_handler, which only records them (`failed`); the
// exporter checks `failed` after its steps and gives up, freeing the document. A failed image
// load is cleared at once: it draws nothing and the document goes on.
class PDFPage {
public:
  HPDF_Page page = nullptr;
  HPDF_Doc document = nullptr;
  HPDF_Font font = nullptr;                       // the current font's own face
  float font_size = 0, ascent = 0, descent = 0;   // ascent and descent per 1000 units
  bool frame = true;                              // begin_page draws a frame
  bool page_number = true;                        // and the page number
  HPDF_STATUS failed = 0;                         // the first error reported, 0 none
  int missing = 0;                                // characters drawn as boxes

  // The faces of the toolkit's 13 font numbers (file names under the fonts directory); others
  // print in the monospaced face.
  static const int kNumFonts = 13;
  static const int kMono = 4;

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
  // Bytes of s, whole characters, whose width stays within room.
  int fit(const char* s, int n, float room);
  // An image w points wide, its top-left corner at (x, y); a name ending neither in ".png"
  // nor in ".jpg", or an image that does not load, draws nothing.
  void print_image(const char* file, float x, float y, int w);
  void print_image(const unsigned char* png, unsigned size, float x, float y, int w);
  // Whether the colour emoji font has a picture for the UTF-8 emoji cluster s (len bytes).
  bool has_emoji(const char* s, int len);
  // Its picture w points wide, top-left corner at (x, y); false when there is none.
  bool print_emoji(const char* s, int len, float x, float y, float w);
  // The shape of character c of the current font filled at baseline (x, y): seen on the page,
  // never text that a reader copies. False when no face has it.
  bool draw_shape(uint32_t c, float x, float y);
  void colour(unsigned char r, unsigned char g, unsigned char b);
  void colour(unsigned rgb);                      // 0xRRGGBB00
  // Font f (the toolkit's number) at `size`.
  void set_font(int f, float size);
  void set_font_face(int f) { set_font(f, font_size); }
  // Frame, page number and clip of page n whose text area is (x, y, w, h).
  void begin_page(float x, float y, float size, float w, float h, int n);
  // Writes the document to `path` whole: a temporary beside it, renamed over it, or the file
  // itself where a rename would change more than its content (another owner, hard links). A
  // link is followed: the file it names is replaced and the link stays. False (errno kept in
  // `save_error`, and nothing changed on disk) on any failure.
  bool save(const char* path);
  int save_error = 0;

  static const char* font_dir;                    // where the font packages put their files
  static bool fail_next_save;                     // tests: the next save fails before renaming

private:
  struct Faces;
  static void error_handler(HPDF_STATUS error, HPDF_STATUS detail, void* data);
  void draw_image(HPDF_Image image, float x, float y, int w);
  // The face (index into the face table) that draws code point c in font f.
  int face_for(int f, uint32_t c);
  HPDF_Font face_font(int face);                  // loaded on first use; null when it cannot be
  float char_width(int face, const char* s, int len, uint32_t c);
  void embed_parts(int face, uint32_t c);
  int cur_font = -1;                              // the toolkit's number
  HPDF_Font page_font = nullptr;                  // what the page's text state holds
  float page_size = -1;
  unsigned cur_rgb = 0xffffffff;
  struct MemImage {
    const unsigned char* data;
    HPDF_Image image;
  };
  std::vector<MemImage> mem_images;
  // By cluster and pixel size, each embedded once.
  std::map<std::pair<std::string, int>, HPDF_Image> emoji_images;
  void draw_box(float x, float y, float w);
  void show_run(int face, const std::string& run, float x, float y);   // one face's text
  // Where the letter at s + at (drawn in face) ends with the marks the proportional face draws
  // over it: after its marks when face would give them cells of their own, else after itself.
  int cell_cluster(int face, const char* s, int at, int n);
  float fit_width = 0;                            // of what the last fit took, in points
  std::unique_ptr<Faces> faces;
};
