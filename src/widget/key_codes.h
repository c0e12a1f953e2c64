#pragma once

// The key code: one integer 0..kNumKeys-1 naming a key with its modifiers. Key translation
// produces it, keymaps are indexed by it, and the dispatcher and the prompts react to it.
// Printable ASCII (32-126) and Latin-1 (160-255, internal code) stand for themselves.

namespace keys {

// Control characters: Ctrl with @, A-Z, [, \, ], ^, _ as the window system types them.
constexpr int kCtrlAt = 0;              // also Ctrl-Space
constexpr int kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6,
              kCtrlG = 7, kCtrlH = 8, kCtrlI = 9, kCtrlJ = 10, kCtrlK = 11, kCtrlL = 12,
              kCtrlM = 13, kCtrlN = 14, kCtrlO = 15, kCtrlP = 16, kCtrlQ = 17, kCtrlR = 18,
              kCtrlS = 19, kCtrlT = 20, kCtrlU = 21, kCtrlV = 22, kCtrlW = 23, kCtrlX = 24,
              kCtrlY = 25, kCtrlZ = 26;
constexpr int kEsc = 27, kCtrlBackslash = 28, kCtrlRightBracket = 29, kCtrlCaret = 30,
              kCtrlUnderscore = 31;
constexpr int kBackSpace = kCtrlH, kTab = kCtrlI, kReturn = kCtrlM;
constexpr int kSpace = 32;
constexpr int kDelete = 127;

// Editing keys and the Ctrl and Shift forms that have codes of their own.
constexpr int kFirstEditingKey = 128;
constexpr int kLeft = 128, kRight = 129, kUp = 130, kDown = 131, kPgUp = 132, kPgDn = 133,
              kHome = 134, kEnd = 135, kInsert = 136;
constexpr int kCtrlLeft = 137, kCtrlRight = 138, kCtrlUp = 139, kCtrlDown = 140;
constexpr int kShiftTab = 141, kCtrlTab = 142;
constexpr int kCtrlColon = 143, kCtrlSemicolon = 144, kCtrlLess = 145, kCtrlEqual = 146,
              kCtrlGreater = 147, kCtrlPlus = 148, kCtrlMinus = 149, kCtrlExclam = 150;
constexpr int kShiftLeft = 151, kShiftRight = 152, kShiftUp = 153, kShiftDown = 154;
constexpr int kCtrlHome = 155, kCtrlEnd = 156, kShiftHome = 157, kShiftEnd = 158;
constexpr int kShiftSpace = 159;

// Latin-1 characters in the internal code. 160 stands for a newline in a one-line field and
// does not type itself.
constexpr int kFirstLatin1 = 160, kLastLatin1 = 255;

// Shift with a control character: control character + kShiftControlBase. Only the letters
// (Shift-Ctrl-A .. Shift-Ctrl-Z), Return and BackSpace come from the keyboard; Shift-Esc and
// the forms of \ ] ^ _ and Space are names only.
constexpr int kShiftControlBase = 255;
constexpr int kShiftCtrlA = kShiftControlBase + kCtrlA;          // 256
constexpr int kShiftBackSpace = kShiftControlBase + kBackSpace;  // 263
constexpr int kShiftReturn = kShiftControlBase + kReturn;        // 268
constexpr int kShiftEsc = kShiftControlBase + kEsc;              // 282
constexpr int kShiftCtrlSpace = kShiftControlBase + kSpace;      // 287, the last of them

// Meta with the characters 32-95 (Meta-Space .. Meta-_): character + kMetaBase; Meta with a
// lower-case letter is folded to upper case first.
constexpr int kMetaBase = 256;
constexpr int kFirstMetaChar = ' ', kLastMetaChar = '_';

// Ctrl with a digit: kCtrlDigitBase + digit (Ctrl-0 .. Ctrl-9).
constexpr int kCtrlDigitBase = 352;

// 362 .. kNumKeys-1 have no key and no name.
constexpr int kFirstUnnamedKey = 362;
constexpr int kNumKeys = 368;

// A typed character with no one-byte code (a CJK character, Cyrillic, a full-width form, an
// emoji): the one code for all of them, their text kept by the dispatcher while the code goes
// through its states as any typed key's does.
constexpr int kTypedText = kFirstUnnamedKey;

// The codes that a full keymap binds to self-insert: printable ASCII, Latin-1 and the
// characters with no one-byte code.
constexpr bool types_itself(int code) {
  return (code >= kSpace && code < kDelete) || (code > kFirstLatin1 && code <= kLastLatin1) ||
         code == kTypedText;
}

}  // namespace keys
