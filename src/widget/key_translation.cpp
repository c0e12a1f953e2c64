#include "widget/key_translation.h"

#include <FL/Enumerations.H>

#include <cstdio>

#include "core/text/wide_chars.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"

using namespace keys;   // this file makes the key codes

namespace {

const int kXkSuperL = 0xffeb, kXkSuperR = 0xffec, kXkHyperL = 0xffed, kXkHyperR = 0xffee;
const int kXkLevel3Shift = 0xfe03, kXkLevel5Shift = 0xfe11, kXkModeSwitch = 0xff7e;
const int kXkShiftLock = 0xffe6;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The unshifted keys whose Ctrl forms have codes of their own.
bool ctrl_key_char(int key) {
  if (is_digit(key)) return true;
  switch (key) {
    case '-': case ',': case '.': case ';': case '=': return true;
  }
  return false;
}

// The private-use character some toolkits give as the text of a function key. Only a key of the
// function-key range types it so: a Unicode key symbol is text whatever its code point.
bool function_key_text(int key, const char* text) {
  return (unsigned char)text[0] == 0xEF && is_function_key(key);
}

}  // namespace

int key_modifiers(int event_state) {
  int m = event_state & (kKeyShift | kKeyCtrl);
  if (event_state & (FL_ALT | FL_META)) m |= kKeyMeta;
  return m;
}

bool is_modifier_key(int key) {
  if (key >= FL_Shift_L && key <= FL_Alt_R) return true;   // Shift .. Alt, Caps and Shift Lock
  switch (key) {
    case kXkSuperL: case kXkSuperR: case kXkHyperL: case kXkHyperR:
    case kXkLevel3Shift: case kXkLevel5Shift: case kXkModeSwitch: case kXkShiftLock:
    case FL_Num_Lock: case FL_Scroll_Lock:
      return true;
  }
  return false;
}

void codeless_key_name(int key, int modifiers, char* out, int n) {
  char base[16];
  switch (key) {
    case FL_Print: snprintf(base, sizeof base, "Print"); break;
    case FL_Pause: snprintf(base, sizeof base, "Pause"); break;
    case FL_Menu: snprintf(base, sizeof base, "Menu"); break;
    case FL_Help: snprintf(base, sizeof base, "Help"); break;
    default:
      if (key > FL_F && key <= FL_F_Last) snprintf(base, sizeof base, "F%d", key - FL_F);
      else snprintf(base, sizeof base, "Key-%#x", (unsigned)key);
  }
  snprintf(out, (size_t)n, "%s%s%s%s", modifiers & kKeyMeta ? "Meta-" : "",
           modifiers & kKeyShift ? "Shift-" : "", modifiers & kKeyCtrl ? "^" : "", base);
}

bool is_function_key(int key) { return key >= kFunctionKeys && key <= kLastFunctionKey; }

int key_char(int key, int modifiers, const char* text, int len) {
  int c = -1;
  if (text && len > 0 && (unsigned char)text[0] < 0x80) {
    // An ASCII byte as typed: the conversion of pasted text would drop a CR (Ctrl-M).
    c = (unsigned char)text[0];
  } else if (text && len > 0 && !function_key_text(key, text)) {
    // Only the first character counts. One with no one-byte code has no key code either (its
    // raw lead byte would read as a Latin-1 letter), nor has an emoji (its code as an editing key).
    int first = 0;
    decode_utf8((const unsigned char*)text, len, first);
    unsigned char out[4];
    if (NuvWidget::utf2iso((const unsigned char*)text, out, first) == 1 &&
        (out[0] < 0x80 || out[0] >= kFirstLatin1))
      c = out[0];
  }
  if (modifiers & kKeyCtrl) {
    int k = key;
    if (k >= FL_KP + '0' && k <= FL_KP + '9') k -= FL_KP;
    bool printable = c >= kSpace && c != kDelete;
    if (ctrl_key_char(k) && !printable) c = k;
  }
  return c;
}

bool key_types_text(int key, int modifiers, const char* text, int len) {
  if (!text || len <= 0 || (unsigned char)text[0] < 0x80 || function_key_text(key, text))
    return false;
  if (modifiers & (kKeyCtrl | kKeyMeta)) return false;
  unsigned char out[64];
  if (len > (int)sizeof out) return true;
  int n = NuvWidget::utf2iso((const unsigned char*)text, out, len);
  return n != 1 || out[0] < 0xA0;
}

int translate_key(int key, int m, int c) {
  const int shift = m == kKeyShift, ctrl = m == kKeyCtrl;
  int code = -1;

  // 1. Editing keys, by key symbol.
  switch (key) {
    case FL_Home: code = shift ? kShiftHome : ctrl ? kCtrlHome : kHome; break;
    case FL_Left: code = shift ? kShiftLeft : ctrl ? kCtrlLeft : kLeft; break;
    case FL_Up: code = shift ? kShiftUp : ctrl ? kCtrlUp : kUp; break;
    case FL_Right: code = shift ? kShiftRight : ctrl ? kCtrlRight : kRight; break;
    case FL_Down: code = shift ? kShiftDown : ctrl ? kCtrlDown : kDown; break;
    case FL_Page_Up: code = kPgUp; break;
    case FL_Page_Down: code = kPgDn; break;
    case FL_End: code = shift ? kShiftEnd : ctrl ? kCtrlEnd : kEnd; break;
    case FL_Insert: code = kInsert; break;
    case FL_Delete: code = kDelete; break;
    case FL_BackSpace: code = kBackSpace; break;
    case FL_Tab: code = shift ? kShiftTab : ctrl ? kCtrlTab : kTab; break;
    case FL_Enter: case FL_KP_Enter: code = kReturn; break;
    case FL_Escape: code = kEsc; break;
    case ' ':
      // 4. The space key by its symbol.
      code = shift ? kShiftSpace : ctrl ? kCtrlAt : kSpace;
      break;
    default:
      // 2. A modifier key alone; 3. every other key: the character it typed, if any.
      if (is_modifier_key(key) || c < 0) return -1;
      code = c;
      if (code == kSpace && ctrl) code = kCtrlAt;
      break;
  }

  // 5. Ctrl with punctuation and digits.
  if (m & kKeyCtrl) {
    int named = -1;
    switch (code) {
      case kCtrlUnderscore: case '-': named = kCtrlMinus; break;
      case '!': named = kCtrlExclam; break;
      case '+': named = kCtrlPlus; break;
      case ',': case '<': named = kCtrlLess; break;
      case '.': case '>': named = kCtrlGreater; break;
      case ':': named = kCtrlColon; break;
      case ';': named = kCtrlSemicolon; break;
      case '=': named = kCtrlEqual; break;
    }
    if (named >= 0) return named;   // nothing below applies with Ctrl held
    if (is_digit(code)) code = kCtrlDigitBase + (code - '0');
  }
  // 6. Shift-Ctrl letters.
  if (m == (kKeyShift | kKeyCtrl) && code >= kCtrlA && code <= kCtrlZ)
    return code + kShiftControlBase;
  // 7. Shift alone.
  if (shift) {
    if (code == kReturn) return kShiftReturn;
    if (code == kBackSpace) return kShiftBackSpace;
    return code < kNumKeys ? code : -1;
  }
  // 8. Meta alone: Meta with the characters 32-95, letters folded to upper case.
  if (m == kKeyMeta) {
    if (code >= '`' && code <= 'z') code &= 95;
    if (code >= kFirstMetaChar && code <= kLastMetaChar) code += kMetaBase;
  }
  // 9.
  return code < kNumKeys ? code : -1;
}

int translate_key_event(int key, int event_state, const char* text, int len, int* modifiers) {
  int m = key_modifiers(event_state);
  int c = key_char(key, m, text, len);
  if (c == kTab) m &= ~kKeyCtrl;
  if (modifiers) *modifiers = m;
  return translate_key(key, m, c);
}
