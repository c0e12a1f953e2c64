#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <initializer_list>
#include <vector>

#include "window/window_base.h"

namespace {

// The status icons are drawn, not decoded: a coloured dot, a grip, or a short word in a frame.
// Each keeps the width-to-height ratio its picture has, so the buttons size themselves alike.
struct IconLook {
  const char* text;    // null: a dot or the grip
  uint32_t colour;     // 0xRRGGBB00
  int width, height;   // natural size
};

const IconLook kLooks[NuvBase::kNumIcons] = {
    {"nsp", 0x80808000, 32, 16},  {nullptr, 0xe0202000, 16, 16}, {nullptr, 0x20b02000, 16, 16},
    {nullptr, 0x2040e000, 16, 16}, {"ASC", 0x20202000, 32, 16}, {"ISO", 0x20202000, 32, 16},
    {"UTF8", 0x20202000, 32, 16}, {"DOS", 0x20202000, 32, 16}, {"UNX", 0x20202000, 32, 16},
    {"AW", 0x20202000, 32, 16},   {"LL", 0x20202000, 32, 16},  {"INS", 0x20202000, 32, 16},
    {"REP", 0xc0202000, 32, 16},  {"ZIP", 0x20202000, 32, 16}, {"CRY", 0x20202000, 32, 16},
    {"Z+C", 0x20202000, 32, 16},  {"STD", 0x20202000, 32, 16}, {"ML", 0x20202000, 32, 16},
    {nullptr, 0x40404000, 16, 16},
};

class StandInIcon : public Fl_Image {
public:
  StandInIcon(int icon, int w, int h) : Fl_Image(w, h, 0), icon_(icon) {}
  Fl_Image* copy(int w, int h) override { return new StandInIcon(icon_, w, h); }
  void draw(int X, int Y, int W, int H, int cx, int cy) override {
    const IconLook& look = kLooks[icon_];
    const int x = X - cx, y = Y - cy, w = this->w(), h = this->h();
    fl_push_clip(X, Y, W, H);
    fl_color(look.colour);
    if (icon_ == NuvBase::kIconResize) {
      for (int d = 3; d < w; d += 4) fl_line(x + w - 1, y + d, x + d, y + h - 1);
    } else if (!look.text) {
      int r = (h < w ? h : w) - 4;
      fl_pie(x + (w - r) / 2, y + (h - r) / 2, r, r, 0, 360);
    } else {
      fl_rect(x, y + 1, w, h - 2);
      fl_font(FL_HELVETICA_BOLD, h * 3 / 5 > 6 ? h * 3 / 5 : 6);
      fl_draw(look.text, x, y, w, h, FL_ALIGN_CENTER, nullptr, 0);
    }
    fl_pop_clip();
  }

private:
  int icon_;
};

// The languages' flags, drawn as their stripes (index: the word lists' language numbers).
class FlagIcon : public Fl_Image {
public:
  FlagIcon(int lang, int w, int h) : Fl_Image(w, h, 0), lang_(lang) {}
  Fl_Image* copy(int w, int h) override { return new FlagIcon(lang_, w, h); }
  void draw(int X, int Y, int W, int H, int cx, int cy) override {
    const int x = X - cx, y = Y - cy, w = this->w(), h = this->h();
    fl_push_clip(X, Y, W, H);
    switch (lang_) {
      case 0: stripes(x, y, w, h, true, {0x0055a400, 0xffffff00, 0xef414000}, {1, 1, 1}); break;
      case 1: union_flag(x, y, w, h); break;
      case 2: stripes(x, y, w, h, false, {0x00000000, 0xdd000000, 0xffce0000}, {1, 1, 1}); break;
      case 3: stripes(x, y, w, h, false, {0xaa151b00, 0xf1bf0000, 0xaa151b00}, {1, 2, 1}); break;
      case 4: stripes(x, y, w, h, true, {0x00660000, 0xff000000}, {2, 3}); break;
      default: stripes(x, y, w, h, true, {0x00924600, 0xffffff00, 0xce2b3700}, {1, 1, 1}); break;
    }
    fl_color(0x60606000);
    fl_rect(x, y, w, h);
    fl_pop_clip();
  }

private:
  // Bands across (vertical) or down the flag, each as wide as its share of the parts.
  static void stripes(int x, int y, int w, int h, bool vertical, std::initializer_list<uint32_t> colours,
                      std::initializer_list<int> parts) {
    int total = 0, done = 0;
    for (int p : parts) total += p;
    const int size = vertical ? w : h;
    const int* part = parts.begin();
    for (uint32_t c : colours) {
      const int from = size * done / total, to = size * (done += *part++) / total;
      fl_color(c);
      if (vertical) fl_rectf(x + from, y, to - from, h);
      else fl_rectf(x, y + from, w, to - from);
    }
  }
  static void union_flag(int x, int y, int w, int h) {
    fl_color(0x01216900);
    fl_rectf(x, y, w, h);
    const int t = h / 6 > 1 ? h / 6 : 1;
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID, t + 1);
    fl_line(x, y, x + w, y + h);
    fl_line(x + w, y, x, y + h);
    fl_color(0xc8102e00);
    fl_line_style(FL_SOLID, t > 2 ? t / 2 : 1);
    fl_line(x, y, x + w, y + h);
    fl_line(x + w, y, x, y + h);
    fl_line_style(0);
    fl_color(FL_WHITE);
    fl_rectf(x + (w - 2 * t - 1) / 2, y, 2 * t + 1, h);
    fl_rectf(x, y + (h - 2 * t - 1) / 2, w, 2 * t + 1);
    fl_color(0xc8102e00);
    fl_rectf(x + (w - t) / 2, y, t, h);
    fl_rectf(x, y + (h - t) / 2, w, t);
  }
  int lang_;
};

int icons_font_size = 0;        // gui_font_size the icons were made for
std::vector<Fl_Image*> retired;  // sets made for an earlier size

}  // namespace

int NuvBase::icon_width() {
  make_icons();
  return icons_pix[kIconIso]->w();
}

void NuvBase::make_icons() {
  if (icons_font_size == gui_font_size && icons_pix[0]) return;
  Fl::visible_focus(0);
  // Buttons keep pointers to the old icons until they are given the new ones, so an old set
  // is kept alive (a font-size change is rare; a set is a few bytes).
  if (icons_pix[0]) retired.insert(retired.end(), icons_pix, icons_pix + kNumIcons);
  if (lang_flag[0]) retired.insert(retired.end(), lang_flag, lang_flag + 6);
  const int h = gui_font_size > 4 ? gui_font_size : 4;
  for (int i = 0; i < kNumIcons; i++) {
    int w = (h + 1) * kLooks[i].width / kLooks[i].height;
    icons_pix[i] = new StandInIcon(i, w, h);
  }
  for (int i = 0; i < 6; i++) lang_flag[i] = new FlagIcon(i, h * 3 / 2, h);
  icons_font_size = gui_font_size;
}
