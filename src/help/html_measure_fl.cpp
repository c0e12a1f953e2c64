/*
 * Measures text and images for the HTML layout through FLTK. For each font and size it keeps the
 * ascent, the descent and the widths of ASCII bytes, each width measured on first use; a text
 * holding a byte of 128 or more is measured whole by fl_width when a display is open. Each image
 * is decoded from its PNG bytes once and kept, a failure as null, in a map keyed by the DocImage
 * pointer.
 */
#include "help/html_measure_fl.h"

#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

struct FontMetrics {
  float ascii[128];                         // < 0: not measured yet
  int ascent, descent;
};

std::unordered_map<int, FontMetrics> metrics;
std::unordered_map<const DocImage*, Fl_RGB_Image*> images;

// Without a display (tests) every byte is half the size wide.
// The toolkit's font is set only when something is measured by it.
FontMetrics& select(int font, int size) {
  // The key stays distinct while size < 4096; font 1 at size 14 gives 4110.
  auto it = metrics.find(font * 4096 + size);
  if (it != metrics.end()) return it->second;
  if (fl_display) fl_font(font, size);
  FontMetrics& m = metrics[font * 4096 + size];
  for (float& w : m.ascii) w = fl_display ? -1 : size / 2.0f;
  m.descent = fl_display ? fl_descent() : size / 5;
  m.ascent = fl_display ? fl_height() - m.descent : size - size / 5;
  return m;
}

}  // namespace

int FlHtmlMeasure::width(const char* text, int n, int font, int size) {
  FontMetrics& m = select(font, size);
  double w = 0;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    // One non-ASCII byte sends the whole text to fl_width, so that UTF-8 sequences get their real
    // width.
    if (c >= 128 && fl_display) {
      fl_font(font, size);
      return (int)lround(fl_width(text, n));
    }
    // Without a display a non-ASCII byte is counted as 'x'.
    if (c >= 128) c = 'x';
    if (m.ascii[c] < 0) {
      fl_font(font, size);
      char s = (char)c;
      m.ascii[c] = (float)fl_width(&s, 1);
    }
    w += m.ascii[c];
  }
  return (int)lround(w);
}

int FlHtmlMeasure::ascent(int font, int size) { return select(font, size).ascent; }
int FlHtmlMeasure::descent(int font, int size) { return select(font, size).descent; }

Fl_RGB_Image* FlHtmlMeasure::image(const DocImage* image) {
  if (!image || !image->data) return nullptr;
  auto it = images.find(image);
  if (it != images.end()) return it->second;
  Fl_PNG_Image* png = new Fl_PNG_Image(image->name, image->data, (int)image->size);
  Fl_RGB_Image* kept = png->w() > 0 && png->h() > 0 ? png : nullptr;
  if (!kept) delete png;
  // A failed decode is stored as null, so it is not retried.
  images[image] = kept;
  return kept;
}

void FlHtmlMeasure::image_size(const DocImage* doc, int& w, int& h) {
  Fl_RGB_Image* im = image(doc);
  w = im ? im->w() : 0;
  h = im ? im->h() : 0;
}

FlHtmlMeasure& FlHtmlMeasure::shared() {
  static FlHtmlMeasure m;
  return m;
}
