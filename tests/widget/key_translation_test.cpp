#include <gtest/gtest.h>

#include <FL/Enumerations.H>

#include <string>

#include "widget/key_codes.h"
#include "widget/key_translation.h"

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
