#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include <algorithm>
#include <iterator>
#include <string>

#include "widget/key_codes.h"
#include "widget/key_translation.h"
#include "../keys/xdotool_keys.h"

namespace {

// Key events as X11 and FLTK deliver them: the key symbol is the unshifted key, the text is
// what XLookupString typed (Ctrl turns letters and some digits into control bytes).
struct KeyCase {
  const char* what;
  int key;
  int state;
  std::string text;
  int code;
};

const int S = FL_SHIFT, C = FL_CTRL, A = FL_ALT, M = FL_META, CAPS = FL_CAPS_LOCK;

TEST(KeyTranslation, KeyEventsGiveTheirCodes) {
  const KeyCase cases[] = {
      {"Ctrl-Space", ' ', C, std::string(1, '\0'), 0},
      {"Shift-Space", ' ', S, " ", 159},
      {"Space", ' ', 0, " ", 32},
      {"Alt-Space", ' ', A, " ", 288},
      {"Ctrl-Shift-A", 'a', S | C, "\x01", 256},
      {"Ctrl-Shift-Z", 'z', S | C, "\x1a", 281},
      {"Ctrl-A", 'a', C, "\x01", 1},
      {"Ctrl-M is a control character, not a dropped CR", 'm', C, "\r", 13},
      {"Shift-Return", FL_Enter, S, "\r", 268},
      {"Return", FL_Enter, 0, "\r", 13},
      {"keypad Enter", FL_KP_Enter, 0, "\r", 13},
      {"Shift-BackSpace", FL_BackSpace, S, "\b", 263},
      {"Alt-x is Meta-x", 'x', A, "x", 344},
      {"Super-x is Meta-x", 'x', M, "x", 344},
      {"Meta-X with Caps Lock", 'x', A | CAPS, "X", 344},
      {"Meta-Shift-x: the plain character", 'x', A | S, "X", 'X'},
      {"Meta-Shift-1: the plain character", '1', A | S, "!", '!'},
      {"Meta-_", '-', A, "-", '-' + 256},
      {"Meta-e-acute stays Latin-1", 0xe9, A, "\xc3\xa9", 0xe9},
      {"Ctrl-5 (Xlib types 0x1d)", '5', C, "\x1d", 357},
      {"Ctrl-2 (Xlib types NUL)", '2', C, std::string(1, '\0'), 354},
      {"Ctrl-8 (Xlib types DEL)", '8', C, "\x7f", 360},
      {"Ctrl-0", '0', C, "0", 352},
      {"Ctrl-keypad 9", FL_KP + '9', C, "\x1f", 361},
      {"Ctrl-<", ',', S | C, "<", 145},
      {"Ctrl-,", ',', C, ",", 145},
      {"Ctrl->", '.', S | C, ">", 147},
      {"Ctrl-:", ';', S | C, ":", 143},
      {"Ctrl-;", ';', C, ";", 144},
      {"Ctrl-=", '=', C, "=", 146},
      {"Ctrl-+", '=', S | C, "+", 148},
      {"Ctrl--", '-', C, "-", 149},
      {"Ctrl-_", '-', S | C, "\x1f", 149},
      {"Ctrl-!", '1', S | C, "!", 150},
      {"Ctrl-Tab typed as a Tab text", FL_Tab, C, "\t", 9},
      {"Ctrl-Shift-Tab typed as a Tab text", FL_Tab, S | C, "\t", 141},
      {"Shift-Tab", FL_Tab, S, "\t", 141},
      {"Ctrl-Tab without text", FL_Tab, C, "", 142},
      {"Home", FL_Home, 0, "", 134},
      {"Shift-Home", FL_Home, S, "", 157},
      {"Ctrl-Home", FL_Home, C, "", 155},
      {"Ctrl-Shift-Home: neither form", FL_Home, S | C, "", 134},
      {"Left", FL_Left, 0, "", 128},
      {"Shift-Left", FL_Left, S, "", 151},
      {"Ctrl-Left", FL_Left, C, "", 137},
      {"Right", FL_Right, 0, "", 129},
      {"Up", FL_Up, 0, "", 130},
      {"Ctrl-Up", FL_Up, C, "", 139},
      {"Shift-Down", FL_Down, S, "", 154},
      {"PgUp", FL_Page_Up, 0, "", 132},
      {"PgDn", FL_Page_Down, S, "", 133},
      {"End", FL_End, 0, "", 135},
      {"Ctrl-End", FL_End, C, "", 156},
      {"Shift-End", FL_End, S, "", 158},
      {"Insert", FL_Insert, 0, "", 136},
      {"Delete", FL_Delete, 0, "\x7f", 127},
      {"Escape", FL_Escape, 0, "\x1b", 27},
      {"Alt-Escape is not a Meta character", FL_Escape, A, "\x1b", 27},
      {"e-acute", 0xe9, 0, "\xc3\xa9", 0xe9},
      {"euro sign, internal code", 0x20ac, 0, "\xe2\x82\xac", 0xa4},
      {"Shift-a types A", 'a', S, "A", 'A'},
      {"Num Lock does not count", 'a', FL_NUM_LOCK, "a", 'a'},
      {"AltGr (Mod5) is not Meta", 0xe9, FL_SCROLL_LOCK, "\xc3\xa9", 0xe9},
  };
  for (const KeyCase& k : cases)
    EXPECT_EQ(translate_key_event(k.key, k.state, k.text.data(), (int)k.text.size()), k.code)
        << k.what;
}

TEST(KeyTranslation, KeysThatTypeNothingDispatchNothing) {
  const KeyCase cases[] = {
      {"Shift alone", FL_Shift_L, 0, "", -1},
      {"Control alone", FL_Control_R, C, "", -1},
      {"Alt alone", FL_Alt_L, 0, "", -1},
      {"Meta alone", FL_Meta_L, 0, "", -1},
      {"Super alone", 0xffeb, 0, "", -1},
      {"Caps Lock", FL_Caps_Lock, 0, "", -1},
      {"AltGr alone", 0xfe03, 0, "", -1},
      {"F1", FL_F + 1, 0, "", -1},
      {"a private-use function-key character", FL_F + 2, 0, "\xef\x9c\x85", -1},
  };
  for (const KeyCase& k : cases)
    EXPECT_EQ(translate_key_event(k.key, k.state, k.text.data(), (int)k.text.size()), k.code)
        << k.what;
}

TEST(KeyTranslation, ModifierStateKeepsShiftCtrlAndMeta) {
  EXPECT_EQ(key_modifiers(S | CAPS | FL_NUM_LOCK), kKeyShift);
  EXPECT_EQ(key_modifiers(C | A), kKeyCtrl | kKeyMeta);
  EXPECT_EQ(key_modifiers(M), kKeyMeta);
  EXPECT_EQ(key_modifiers(FL_BUTTON1 | S), kKeyShift);
  // A Tab text clears Ctrl in the state the event leaves, as the click tests later read it.
  int m = -1;
  translate_key_event(FL_Tab, C | S, "\t", 1, &m);
  EXPECT_EQ(m, kKeyShift);
  translate_key_event('a', C | S, "\x01", 1, &m);
  EXPECT_EQ(m, kKeyShift | kKeyCtrl);
}

// Every code the translation can give is a valid key code, and the ranges the key names never
// come from the keyboard stay unused.
TEST(KeyTranslation, CodesStayInTheirRange) {
  const int states[] = {0, S, C, A, S | C, S | A, C | A, S | C | A};
  for (int state : states)
    for (int key = 1; key < 0x100; key++) {
      char text[2] = {(char)key, 0};
      int code = translate_key_event(key, state, text, key < 0x80 ? 1 : 0);
      EXPECT_LT(code, keys::kNumKeys) << key << " " << state;
      EXPECT_FALSE(code >= keys::kShiftEsc && code <= keys::kShiftCtrlSpace) << key << " " << state;
      EXPECT_FALSE(code >= keys::kFirstUnnamedKey) << key << " " << state;
    }
}

const int kUnicodeKeysym = 0x01000000;   // X11's key symbol of a code point: this + code point

// A character typed through its Unicode key symbol is text, whatever the low 16 bits of the
// symbol look like: U+FF1A's is 0x0100FF1A, beside the function keys' 0xFF1A. Only a key of
// the function-key range has its private-use text refused.
TEST(KeyTranslation, EveryCharacterOutsideLatin1IsTypedAsText) {
  const unsigned blocks[][2] = {
      {0x100, 0xD7FF},      // the rest of the BMP before the surrogates
      {0xE000, 0xF8FF},     // private use
      {0xF900, 0xFFFD},     // compatibility ideographs, forms, half- and full-width, specials
      {0x10000, 0x10FFF},   // supplementary planes: a few of each
      {0x1F300, 0x1FFFF},   // pictographs, emoji (those of the table too)
      {0x10FF00, 0x10FFFD}, // the last plane's end
  };
  // The characters with codes in Latin-1's range (its four slots, and mu as the micro sign)
  // are keys like the letters there.
  const unsigned slots[] = {0x20AC, 0x152, 0x153, 0x2019, 0x3BC};
  for (const auto& b : blocks)
    for (unsigned cp = b[0]; cp <= b[1]; cp++) {
      if (std::find(std::begin(slots), std::end(slots), cp) != std::end(slots)) continue;
      const std::string t = xdotool_keys::utf8(cp);
      const int key = kUnicodeKeysym + (int)cp;
      ASSERT_TRUE(key_types_text(key, 0, t.data(), (int)t.size())) << std::hex << cp;
      ASSERT_TRUE(key_types_text(key, kKeyShift, t.data(), (int)t.size())) << std::hex << cp;
      // With Ctrl it has no key code: never the Latin-1 letter of its raw lead byte, nor the
      // editing key an emoji's one-byte code would read as.
      ASSERT_EQ(translate_key_event(key, FL_CTRL, t.data(), (int)t.size()), -1) << std::hex << cp;
    }
  for (unsigned cp : slots) {
    const std::string t = xdotool_keys::utf8(cp);
    EXPECT_FALSE(key_types_text(kUnicodeKeysym + (int)cp, 0, t.data(), (int)t.size())) << cp;
  }
}

TEST(KeyTranslation, FullWidthFormsAndFunctionKeys) {
  struct Case {
    const char* what;
    int key;
    std::string text;
    bool typed;
  } cases[] = {
      {"full-width colon", kUnicodeKeysym + 0xFF1A, "\xEF\xBC\x9A", true},
      {"full-width A", kUnicodeKeysym + 0xFF21, "\xEF\xBC\xA1", true},
      {"half-width light vertical (low bits Meta_R)", kUnicodeKeysym + 0xFFE8, "\xEF\xBF\xA8", true},
      {"replacement character", kUnicodeKeysym + 0xFFFD, "\xEF\xBF\xBD", true},
      {"CJK compatibility form", kUnicodeKeysym + 0xFE30, "\xEF\xB8\xB0", true},
      {"ideographic full stop", kUnicodeKeysym + 0x3002, "\xE3\x80\x82", true},
      {"a legacy key symbol typing a private-use character", 0x0ea1, "\xEF\x80\x80", true},
      {"F2 as some toolkits give it", FL_F + 2, "\xEF\x9C\x85", false},
      {"keypad key with private-use text", FL_KP + '1', "\xEF\x80\x80", false},
      {"ISO_Left_Tab with private-use text", 0xfe20, "\xEF\x80\x80", false},
      {"e-acute has its code", 0xe9, "\xC3\xA9", false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(key_types_text(k.key, 0, k.text.data(), (int)k.text.size()), k.typed) << k.what;
  for (int key : {FL_F + 1, FL_Home, FL_Shift_L, 0xfe03, kLastFunctionKey})
    EXPECT_TRUE(is_function_key(key)) << std::hex << key;
  for (int key : {(int)'a', 0xe9, 0x0ea1, kUnicodeKeysym + 0xFF1A, kUnicodeKeysym + 0xFFFF,
                  kUnicodeKeysym + 0xFE20, 0x1008ff13})
    EXPECT_FALSE(is_function_key(key)) << std::hex << key;
  // Ctrl with a letter of another script dispatches nothing rather than a Latin-1 letter.
  EXPECT_EQ(translate_key_event(0x6d6, FL_CTRL, "\xD0\xB6", 2), -1);   // Cyrillic zhe
  EXPECT_EQ(translate_key_event(kUnicodeKeysym + 0x101, FL_ALT, "\xC4\x81", 2), -1);
  EXPECT_EQ(translate_key_event(0xe9, FL_CTRL, "\xC3\xA9", 2), 0xe9);
}

}  // namespace

// The keys without a code are named for explain-key's answer.
TEST(KeyTranslation, CodelessKeysHaveNames) {
  struct Case {
    int key, modifiers;
    const char* name;
  } cases[] = {
      {FL_F + 7, 0, "F7"},
      {FL_F + 12, kKeyShift, "Shift-F12"},
      {FL_F + 1, kKeyCtrl | kKeyMeta, "Meta-^F1"},
      {FL_Print, 0, "Print"},
      {FL_Menu, 0, "Menu"},
      {0x1008ff13, 0, "Key-0x1008ff13"},
  };
  for (const Case& c : cases) {
    char name[32];
    codeless_key_name(c.key, c.modifiers, name, (int)sizeof name);
    EXPECT_STREQ(name, c.name);
  }
}
