#pragma once

// Turning one key press into the key code (0-367) that key bindings speak. Pure functions of
// the toolkit's key symbol, event state and event text: no display is needed.

// Modifier bits of a key code's modifier state, as the toolkit numbers them.
const int kKeyShift = 0x10000;
const int kKeyCtrl = 0x40000;
const int kKeyMeta = 0x400000;

// The key symbols of the keyboard's function, keypad, editing and modifier keys. A character's
// key symbol lies elsewhere: Latin-1 and the older scripts below, and every other character as
// 0x01000000 + its code point, whatever the low bits of that look like (U+FF1A is 0x0100FF1A).
const int kFunctionKeys = 0xfe00;
const int kLastFunctionKey = 0xffff;
bool is_function_key(int key);

// The modifier state kept for key and click tests: Shift, Ctrl and Meta only. On X11 Alt and
// Super both count as Meta, so that Alt+x gives Meta-x.
int key_modifiers(int event_state);

// The character a key press typed, as one byte of the internal code, or -1 when it typed none
// (empty text, text that converts to nothing, a character with no one-byte code, or the
// private-use character some toolkits give as a function key's text).
// With Ctrl held Xlib turns digits into control bytes (Ctrl-5 types 0x1d): the key symbol
// stands for the character then.
int key_char(int key, int modifiers, const char* text, int len);

// Whether a key press typed a character that is inserted as text rather than dispatched as a
// key code: one with no one-byte code, or an emoji whose code would read as an editing key.
// Keys with Ctrl or Meta held are always dispatched. `key` is the key symbol: only a function
// key's private-use text is not typed.
bool key_types_text(int key, int modifiers, const char* text, int len);

// The key code of a key press from its symbol, modifier state and typed character; -1 when
// nothing is to be dispatched (a modifier key alone, a key that typed nothing, a code of 368
// or more).
int translate_key(int key, int modifiers, int c);

// All three steps for one toolkit key event. The modifier state the event leaves (without
// Ctrl when the text was a Tab) goes to *modifiers when given.
int translate_key_event(int key, int event_state, const char* text, int len,
                        int* modifiers = nullptr);

// The name of a key press that has no key code (a function key, Print, Menu ...), with its
// modifiers as the key names write them: "F7", "Shift-F7", "^F7". Written into out (size n).
void codeless_key_name(int key, int modifiers, char* out, int n);

// Shift, Control, Caps Lock, Meta, Alt and Super keys, left and right, and the other keys
// that only shift the keyboard: pressing one alone dispatches nothing.
bool is_modifier_key(int key);
