#include "shell/splash.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include "shell/nuv_edit.h"

static Fl_Window* splash = nullptr;

// Close requests are ignored: the splash goes away on its own.
static void close_cb(Fl_Widget*, void*) {}

void show_splash() {
  splash = new Fl_Window((NuvEdit::scr_w - 300) / 2, (NuvEdit::scr_h - 424) / 2, 300, 234);
  splash->clear_border();
  auto* button = new Fl_Button(0, 0, 300, 224, "Version: 2511.13");
  button->align(FL_ALIGN_BOTTOM | FL_ALIGN_INSIDE);
  splash->end();
  splash->callback(close_cb);
  splash->set_override();  // border-less and kept above the other windows
  splash->show();
}

void splash_handler(void*) {
  if (splash) splash->hide();
}
