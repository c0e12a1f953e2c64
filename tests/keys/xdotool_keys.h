#pragma once
// xdotool key names ("ctrl+x", "Return", "A", "exclam", "eacute") turned into the key events the
// toolkit would deliver for them on a US keyboard under X: the key symbol of the unshifted key,
// the event state and the text XLookupString types. No display is needed: Xlib's name table is
// compiled in.
#include <FL/Enumerations.H>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct KeyEvent {
  std::string name;   // as written, for failure messages
  int key = 0;        // the toolkit's key symbol
  int state = 0;      // FL_SHIFT, FL_CTRL, FL_ALT, FL_META
  std::string text;   // UTF-8, as the toolkit's event text
};

namespace xdotool_keys {

// The US layout's shifted punctuation, each above the key that types it.
const char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
const char kUnshifted[] = "1234567890-=[]\\;',./`";

inline int unshifted_key(int c) {
  const char* p = c ? strchr(kShifted, c) : nullptr;
  return p ? kUnshifted[p - kShifted] : c;
}

inline int shifted_char(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  const char* p = c ? strchr(kUnshifted, c) : nullptr;
  return p ? kShifted[p - kUnshifted] : c;
}

// Xlib's control translation of a typed ASCII character.
inline int control_char(int c) {
  if ((c >= '@' && c < 0x7f) || c == ' ') return c & 0x1f;
  if (c == '2') return 0;
  if (c >= '3' && c <= '7') return c - ('3' - 0x1b);
  if (c == '8') return 0x7f;
  if (c == '/') return '_' & 0x1f;
  return c;
}

inline std::string utf8(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s += (char)cp;
  } else if (cp < 0x800) {
    s += (char)(0xc0 | (cp >> 6));
    s += (char)(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    s += (char)(0xe0 | (cp >> 12));
    s += (char)(0x80 | ((cp >> 6) & 0x3f));
    s += (char)(0x80 | (cp & 0x3f));
  } else {
    s += (char)(0xf0 | (cp >> 18));
    s += (char)(0x80 | ((cp >> 12) & 0x3f));
    s += (char)(0x80 | ((cp >> 6) & 0x3f));
    s += (char)(0x80 | (cp & 0x3f));
  }
  return s;
}

// Function keys whose keysym types its low seven bits (Xlib's rule).
inline bool types_low_bits(KeySym ks) {
  return (ks >= XK_BackSpace && ks <= XK_Clear) || ks == XK_Return || ks == XK_Escape ||
         ks == XK_KP_Space || ks == XK_KP_Tab || ks == XK_KP_Enter ||
         (ks >= XK_KP_Multiply && ks <= XK_KP_9) || ks == XK_KP_Equal || ks == XK_Delete;
}

inline int modifier_bit(const std::string& m) {
  if (m == "ctrl" || m == "control" || m == "Control_L" || m == "Control_R") return FL_CTRL;
  if (m == "shift" || m == "Shift_L" || m == "Shift_R") return FL_SHIFT;
  if (m == "alt" || m == "Alt_L" || m == "Alt_R") return FL_ALT;
  if (m == "super" || m == "meta" || m == "Super_L" || m == "Super_R" || m == "Meta_L" ||
      m == "Meta_R")
    return FL_META;
  return 0;
}

}  // namespace xdotool_keys

// One xdotool key name with its modifiers ("ctrl+shift+a"); false with *why set when a part
// names no key or no modifier.
inline bool parse_key(const std::string& name, KeyEvent* ev, std::string* why) {
  using namespace xdotool_keys;
  *ev = KeyEvent();
  ev->name = name;
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(name);
  while (std::getline(in, part, '+')) parts.push_back(part);
  if (parts.empty() || name.back() == '+') {
    *why = "no key in '" + name + "'";
    return false;
  }
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    int bit = modifier_bit(parts[i]);
    if (!bit) {
      *why = "unknown modifier '" + parts[i] + "' in '" + name + "'";
      return false;
    }
    ev->state |= bit;
  }
  KeySym ks = XStringToKeysym(parts.back().c_str());
  if (ks == NoSymbol) {
    *why = "unknown key name '" + parts.back() + "'";
    return false;
  }

  int c = -1;   // the character typed, -1 none
  if (ks >= 0x20 && ks <= 0x7e) {
    // A character of the US layout: xdotool holds Shift for the shifted ones.
    int base = (ks >= 'A' && ks <= 'Z') ? (int)ks - 'A' + 'a' : unshifted_key((int)ks);
    if (base != (int)ks) ev->state |= FL_SHIFT;
    ev->key = base;
    c = (ev->state & FL_SHIFT) ? shifted_char(base) : base;
  } else if (ks >= 0xa0 && ks <= 0xff) {
    ev->key = (int)ks;   // a Latin-1 key xdotool maps onto a spare key code
    c = (int)ks;
  } else if (ks >= 0x1000100 && ks <= 0x110ffff) {
    ev->key = (int)ks;
    c = (int)(ks & 0xffffff);
  } else if (ks == XK_EuroSign) {
    ev->key = (int)ks;
    c = 0x20ac;
  } else if (ks >= 0xff00 && ks <= 0xffff) {
    ev->key = (int)ks;   // the toolkit's key symbols are X's
    if (types_low_bits(ks)) c = (int)(ks & 0x7f);
  } else {
    *why = "key name '" + parts.back() + "' types no character this runner knows";
    return false;
  }
  if (c >= 0 && c < 0x80 && (ev->state & FL_CTRL)) c = control_char(c);
  if (c >= 0) ev->text = utf8((unsigned)c);
  return true;
}

// The names of a keys file: separated by blanks or line ends; a line whose first non-blank
// character is '#' is a comment (the key '#' is named numbersign).
inline bool parse_keys(const std::string& text, std::vector<KeyEvent>* out, std::string* why) {
  out->clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      KeyEvent ev;
      if (!parse_key(word, &ev, why)) return false;
      out->push_back(ev);
    }
  }
  return true;
}
