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

FontMetrics& select(int font, int size) {
  fl_open_display();
  fl_font(font, size);
  auto it = metrics.find(font * 4096 + size);
  if (it != metrics.end()) return it->second;
  FontMetrics& m = metrics[font * 4096 + size];
  for (float& w : m.ascii) w = -1;
  m.descent = fl_descent();
  m.ascent = fl_height() - m.descent;
  return m;
}

}  // namespace

int FlHtmlMeasure::width(const char* text, int n, int font, int size) {
  FontMetrics& m = select(font, size);
  double w = 0;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 128) return (int)lround(fl_width(text, n));
    if (m.ascii[c] < 0) {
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
