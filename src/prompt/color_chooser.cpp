/*
 * Runs a modal colour dialog with one or two panels, each an FLTK colour chooser with a sample of
 * the new colour next to the starting one. my_color_chooser builds the window on the stack,
 * installs an event filter so ^G cancels, and loops in Fl::wait until the window hides. The OK and
 * Cancel callbacks set the file-wide status before hiding it. the_color_chooser marks the open
 * dialog, so a second call returns 0 at once, and chosen values are copied back only when status
 * is 1.
 */
#include "prompt/color_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include "platform/event_filters.h"

namespace {

// A sample of one colour, framed.
class ColoredRect : public Fl_Widget {
public:
  ColoredRect(int x, int y, int w, int h, unsigned char r, unsigned char g, unsigned char b)
      : Fl_Widget(x, y, w, h), r(r), g(g), b(b) {
    box(FL_ENGRAVED_FRAME);
  }
  void draw() override {
    // The frame is drawn only on full damage, but the fill is always painted, so a redraw after a
    // colour change repaints the sample.
    if (damage() & FL_DAMAGE_ALL) draw_box();
    fl_color(r, g, b);
    fl_rectf(x() + Fl::box_dx(box()), y() + Fl::box_dy(box()), w() - Fl::box_dw(box()),
             h() - Fl::box_dh(box()));
  }
  unsigned char r, g, b;
};

// One panel: the wheel, the new colour and the colour it started from.
struct ColorChooser {
  ColorChooser(int x, double r, double g, double b) {
    chooser = new Fl_Color_Chooser(x + 10, 10, 195, 115);
    chooser->mode(2);   // hexadecimal values
    chooser->rgb(r, g, b);
    chooser->callback(chooser_cb, this);
    // chooser_cb updates fresh as the chooser changes; initial keeps the starting colour.
    fresh = new ColoredRect(x + 10, 130, 95, 25, colour_byte(r), colour_byte(g), colour_byte(b));
    initial = new ColoredRect(x + 110, 130, 95, 25, colour_byte(r), colour_byte(g), colour_byte(b));
  }
  static void chooser_cb(Fl_Widget*, void* data) {
    ColorChooser* c = (ColorChooser*)data;
    c->fresh->r = colour_byte(c->chooser->r());
    c->fresh->g = colour_byte(c->chooser->g());
    c->fresh->b = colour_byte(c->chooser->b());
    c->fresh->redraw();
  }
  Fl_Color_Chooser* chooser;
  ColoredRect* fresh;
  ColoredRect* initial;
};

Fl_Window* the_color_chooser = nullptr;
int status = 0;

// A key press whose text begins with ^G (byte 7) inside the dialog cancels it; every other event
// goes to Fl::handle_.
int my_color_handler(int event, Fl_Window* w) {
  if (event == FL_KEYDOWN && the_color_chooser && w && w->top_window() == the_color_chooser &&
      Fl::event_length() > 0 && Fl::event_text()[0] == 7) {
    status = 0;
    the_color_chooser->hide();
    return 1;
  }
  return Fl::handle_(event, w);
}

}  // namespace

unsigned char colour_byte(double v) {
  // The negated test also sends NaN to 0; for example, 0.5 gives 127.5+0.5, which is 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return (unsigned char)(v * 255 + 0.5);
}

int my_color_chooser(const char* title, unsigned char& r, unsigned char& g, unsigned char& b,
                     unsigned char* r2, unsigned char* g2, unsigned char* b2) {
  if (the_color_chooser) return 0;   // one at a time: the filter serves one window
  bool two = r2 && g2 && b2;
  Fl_Double_Window win(two ? 420 : 215, 200, title);
  ColorChooser first(0, r / 255.0, g / 255.0, b / 255.0);
  // The second panel is on the heap and deleted before returning; the first lives on the stack
  // with the window.
  ColorChooser* second = two ? new ColorChooser(205, *r2 / 255.0, *g2 / 255.0, *b2 / 255.0) : nullptr;
  Fl_Return_Button ok(10, 165, 95, 25, fl_ok);
  Fl_Button cancel(two ? 315 : 110, 165, 95, 25, fl_cancel);
  ok.callback([](Fl_Widget* w, void*) {
    status = 1;
    w->window()->hide();
  });
  cancel.callback([](Fl_Widget* w, void*) {
    status = 0;
    w->window()->hide();
  });
  // An empty close callback means the dialog ends only through OK, Cancel or ^G.
  win.callback([](Fl_Widget*, void*) {});   // the close box is ignored
  win.end();
  win.set_modal();
  int mx, my;
  Fl::get_mouse(mx, my);
  // The window is centred on the mouse pointer.
  win.position(mx - win.w() / 2, my - win.h() / 2);
  // Reset before the loop so a 1 left from an earlier dialog is not read.
  status = 0;
  the_color_chooser = &win;
  win.show();
  {
    // A prompt may wait in another window with its own filter beneath.
    ScopedEventFilter filter(my_color_handler);
    while (win.shown()) Fl::wait();
  }
  the_color_chooser = nullptr;
  int result = status;
  if (result == 1) {
    r = colour_byte(first.chooser->r());
    g = colour_byte(first.chooser->g());
    b = colour_byte(first.chooser->b());
    if (second) {
      *r2 = colour_byte(second->chooser->r());
      *g2 = colour_byte(second->chooser->g());
      *b2 = colour_byte(second->chooser->b());
    }
  }
  delete second;
  return result;
}
