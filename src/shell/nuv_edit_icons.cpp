#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <vector>

#include "shell/nuv_edit.h"

namespace {

// The status icons are drawn, not decoded: a coloured dot, a grip, or a short word in a frame.
// Each keeps the width-to-height ratio its picture has, so the buttons size themselves alike.
struct IconLook {
  const char* text;    // null: a dot or the grip
  uint32_t colour;     // 0xRRGGBB00
  int width, height;   // natural size
};

const IconLook kLooks[NuvEdit::kNumIcons] = {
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
    if (icon_ == NuvEdit::kIconResize) {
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

int icons_font_size = 0;        // gui_font_size the icons were made for
std::vector<Fl_Image*> retired;  // sets made for an earlier size

}  // namespace

int NuvEdit::icon_width() {
  make_icons();
  return icons_pix[kIconIso]->w();
}

void NuvEdit::make_icons() {
  if (icons_font_size == gui_font_size && icons_pix[0]) return;
  Fl::visible_focus(0);
  // Buttons keep pointers to the old icons until they are given the new ones, so an old set
  // is kept alive (a font-size change is rare; a set is a few bytes).
  if (icons_pix[0]) retired.insert(retired.end(), icons_pix, icons_pix + kNumIcons);
  const int h = gui_font_size > 4 ? gui_font_size : 4;
  for (int i = 0; i < kNumIcons; i++) {
    int w = (h + 1) * kLooks[i].width / kLooks[i].height;
    icons_pix[i] = new StandInIcon(i, w, h);
  }
  icons_font_size = gui_font_size;
}
