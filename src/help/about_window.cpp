/*
 * Builds the About and credits windows on first request and keeps them for reuse, so later calls
 * only reset and show them. The About window's buttons open the credits window and the manual, and
 * hand the HTML save the status box, which the About callback clears each time it shows.
 * about_window and credits_window give other code the windows, null until built.
 */
#include "help/about_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <hpdf_version.h>

#include <cstdio>

#include "help/help_window.h"
#include "window/window_base.h"
#include "widget/nuv_widget.h"

// The About and credits windows. Their pictures are embedded images of the program; until the
// images are part of it, framed boxes stand in for them.

namespace {

Fl_Double_Window* about_win = nullptr;
Fl_Box* about_status = nullptr;
Fl_Double_Window* credits_win = nullptr;

// Ctrl-G hides the About window and "d" opens the user manual.
class DblWin : public Fl_Double_Window {
public:
  DblWin(int w, int h, const char* title) : Fl_Double_Window(w, h, title) {}
  int handle(int event) override {
    // Ctrl-G and d are also taken on FL_SHORTCUT, which FLTK sends when no widget used the key;
    // any other event goes to the base window.
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      if (Fl::event_key() == 'g' && Fl::event_state(FL_CTRL)) {
        hide();
        return 1;
      }
      if (Fl::event_key() == 'd' && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
        show_manual_cb(-1, nullptr);
        return 1;
      }
    }
    return Fl_Double_Window::handle(event);
  }
};

// Weighs the top three bytes by 0.3, 0.59 and 0.11, the usual luma weights for red, green and blue
// packed as 0xRRGGBB00: white 0xFFFFFF00 gives 255, black 0.
double brightness(uint32_t c) {
  return 0.3 * (c >> 24) + 0.59 * ((c >> 16) & 0xff) + 0.11 * ((c >> 8) & 0xff);
}

}  // namespace

const char* credits_text() {
  // Static because the box that shows it keeps the pointer rather than a copy; snprintf cuts
  // anything past 511 characters.
  static char text[512];
  snprintf(text, sizeof text,
           "NUVEK: written and maintained by its developers.\n"
           "Manual, startup file and modes: the NUVEK contributors.\n"
           "FLTK %d.%d.%d  -  libharu %s",
           FL_MAJOR_VERSION, FL_MINOR_VERSION, FL_PATCH_VERSION, HPDF_VERSION_TEXT);
  return text;
}

void credits_cb(Fl_Widget*, void*) {
  if (!credits_win) {
    credits_win = new Fl_Double_Window(400, 140, "Contributors");
    // Light text on a dark background when the default foreground is the brighter colour; decided
    // once, when the window is first built.
    const bool dark = brightness(draw_options.default_foreground_colour) >
                      brightness(draw_options.default_background_colour);
    auto* box = new Fl_Box(FL_BORDER_FRAME, 10, 10, 380, 95, credits_text());
    box->labelsize(13);
    box->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER | FL_ALIGN_WRAP);
    credits_win->color(dark ? FL_BLACK : FL_WHITE);
    box->labelcolor(dark ? FL_WHITE : FL_BLACK);
    if (dark) box->labelfont(FL_HELVETICA_BOLD);
    auto* close = new Fl_Button(310, 110, 80, 25, "Close");
    close->callback([](Fl_Widget*, void*) { credits_win->hide(); });
    credits_win->end();
  }
  credits_win->show();
}

void about_cb(Fl_Widget*, void* centred) {
  if (!about_win) {
    about_win = new DblWin(360, 300, "About NUVEK");
    auto* picture = new Fl_Box(FL_BORDER_FRAME, 30, 20, 300, 224, "NUVEK\nVersion 2511.13");
    picture->labelsize(24);
    about_status = new Fl_Box(10, 240, 350, 20);
    about_status->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    (new Fl_Button(10, 265, 80, 25, "Credits"))->callback(credits_cb);
    (new Fl_Button(125, 265, 110, 25, "User Manual"))->callback([](Fl_Widget*, void*) {
      show_manual_cb(-1, nullptr);
    });
    (new Fl_Button(260, 265, 90, 25, "Save HTML"))->callback([](Fl_Widget* button, void*) {
      save_manual_cb(button, about_status);
    });
    about_win->end();
  }
  about_status->copy_label("");
  // With centred set, a 1920-pixel-wide screen puts the 360-pixel window at x 780.
  if (centred)
    about_win->position((NuvBase::scr_w - about_win->w()) / 2, (NuvBase::scr_h - about_win->h()) / 2);
  about_win->show();
}

Fl_Window* about_window() { return about_win; }
Fl_Window* credits_window() { return credits_win; }
