#pragma once
#include <cstddef>

// The first keyboard layout named by the X server's XKB rules ("us", "fr", ...), into out.
// Needs the display open. False (and an empty text) when the server names none.
bool read_keyboard_layout(char* out, size_t size);

// The layout field (third) of an _XKB_RULES_NAMES value: NUL-separated rules, model, layouts,
// variants, options; only the first of comma-separated layouts is kept.
void layout_from_rules_names(const char* value, size_t len, char* out, size_t size);
