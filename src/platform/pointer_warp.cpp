/*
 * Moves the pointer relative to the root window, flushing so the request goes out at once.
 */
#include "platform/pointer_warp.h"

#include <FL/Fl.H>
#include <FL/x.H>

bool warp_pointer_to(int screen_x, int screen_y) {
  if (!fl_display) return false;
  XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, screen_x, screen_y);
  XFlush(fl_display);
  return true;
}
