#pragma once
#include "core/help/html_page.h"

class Fl_RGB_Image;

// Text measured with the toolkit's current-font calls. Widths of ASCII bytes are kept per font
// and size, so that a word costs a few additions instead of a call into the font library.
class FlHtmlMeasure : public HtmlMeasure {
public:
  int width(const char* text, int n, int font, int size) override;
  int ascent(int font, int size) override;
  int descent(int font, int size) override;
  void image_size(const DocImage* image, int& w, int& h) override;
  // The decoded image (kept for the run), or null when it does not decode.
  static Fl_RGB_Image* image(const DocImage* image);
  static FlHtmlMeasure& shared();
};
