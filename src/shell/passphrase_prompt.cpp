#include "shell/passphrase_prompt.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/x.H>

#include <cstdio>

namespace {

bool answered = false;

void si_cb(Fl_Widget* w, void*) {
  Fl_Secret_Input* input = static_cast<Fl_Secret_Input*>(w);
  // Only ssh reads it, through the pipe it gave as standard output.
  fputs(input->value(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
  answered = true;
  input->window()->hide();
}

}  // namespace

int passphrase_prompt(const char*) {
  fl_open_display();
  int mx, my, sx, sy, sw, sh;
  Fl::get_mouse(mx, my);
  Fl::screen_xywh(sx, sy, sw, sh, mx, my);
  Fl_Double_Window win(sx + (sw - 400) / 2, sy + (sh - 40) / 2, 400, 40, "SSH passphrase");
  Fl_Secret_Input input(0, 0, 400, 40);
  input.tooltip("Type your ssh passphrase");
  input.when(FL_WHEN_ENTER_KEY_ALWAYS);
  input.callback(si_cb);
  win.end();
  win.show();
  Fl::run();
  // The text stays in the widget until it goes: cleared so that no copy of it lingers.
  input.value("");
  return answered ? 0 : 1;
}
