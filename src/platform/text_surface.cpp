#include "platform/text_surface.h"

#include <FL/Fl.H>
#define FL_INTERNALS   // the toolkit's current Xft font
#include <FL/x.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <X11/Xft/Xft.h>

#include <vector>

namespace {

struct Surface {
  int depth = 0;
  XftDraw* draw = nullptr;
  Window drawable = 0;
};
Surface surface;

}  // namespace

TextSurface::TextSurface() : outer(surface.depth++ == 0) {}

TextSurface::~TextSurface() {
  --surface.depth;
  if (!outer || !surface.draw) return;
  // Kept no longer than the painting: the drawable may go with its window.
  XftDrawDestroy(surface.draw);
  surface.draw = nullptr;
  surface.drawable = 0;
}

void TextSurface::draw(const char* s, int n, int x, int y) {
  XftFont* font = static_cast<XftFont*>(fl_xftfont);
  if (!surface.depth || !fl_display || !font || !fl_window || n <= 0) {
    fl_draw(s, n, x, y);
    return;
  }
  if (!surface.draw) {
    surface.draw = XftDrawCreate(fl_display, fl_window, fl_visual->visual, fl_colormap);
  } else if (surface.drawable != fl_window) {
    XftDrawChange(surface.draw, fl_window);
  }
  if (!surface.draw) {
    fl_draw(s, n, x, y);
    return;
  }
  surface.drawable = fl_window;
  Fl_Region clip = fl_clip_region();
  if (clip && XEmptyRegion(clip)) return;
  XftDrawSetClip(surface.draw, clip);
  // The colour as the toolkit hands it to Xft, and the text as code points the way it
  // converts them, so that the pixels are the toolkit's own.
  XftColor colour;
  const Fl_Color c = fl_color();
  uchar r, g, b;
  Fl::get_color(c, r, g, b);
  colour.pixel = fl_xpixel(c);
  colour.color.red = (unsigned short)(r * 0x101);
  colour.color.green = (unsigned short)(g * 0x101);
  colour.color.blue = (unsigned short)(b * 0x101);
  colour.color.alpha = 0xffff;
  static std::vector<wchar_t> wide;
  if (wide.size() < (size_t)n + 1) wide.resize((size_t)n + 1);
  unsigned len = fl_utf8towc(s, (unsigned)n, wide.data(), (unsigned)wide.size());
  if (len >= wide.size()) {
    wide.resize(len + 1);
    len = fl_utf8towc(s, (unsigned)n, wide.data(), (unsigned)wide.size());
  }
  XftDrawString32(surface.draw, &colour, font, x, y, reinterpret_cast<const FcChar32*>(wide.data()),
                  (int)len);
}
