/*
 * Reads the root window's _XKB_RULES_NAMES property and copies the name of its first keyboard
 * layout into the caller's buffer.
 */
#include "platform/keyboard_layout.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <cstring>

// E.g. "evdev\0pc105\0us,fr\0..." gives "us".
void layout_from_rules_names(const char* value, size_t len, char* out, size_t size) {
  out[0] = 0;
  size_t i = 0;
  for (int field = 0; field < 2; field++) {  // skip rules and model
    while (i < len && value[i]) i++;
    // A value with fewer than two NULs names no layout, so out stays empty.
    if (i >= len) return;
    i++;
  }
  size_t n = 0;
  while (i + n < len && value[i + n] && value[i + n] != ',' && n + 1 < size) n++;
  memcpy(out, value + i, n);
  out[n] = 0;
}

bool read_keyboard_layout(char* out, size_t size) {
  out[0] = 0;
  if (!fl_display) return false;
  // Passing True asks the server not to create the atom, so this gives None when no server has set
  // the property.
  Atom rules = XInternAtom(fl_display, "_XKB_RULES_NAMES", True);
  if (rules == None) return false;
  Atom type;
  int format;
  unsigned long n_items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), rules, 0, 1024, False,
                         XA_STRING, &type, &format, &n_items, &after, &data) != Success || !data)
    return false;
  // With format 8, n_items is a count of bytes.
  if (type == XA_STRING && format == 8)
    layout_from_rules_names(reinterpret_cast<char*>(data), n_items, out, size);
  XFree(data);
  return out[0] != 0;
}
