#pragma once

// East Asian wide characters (those wcwidth counts as two) take two columns of a pane's grid.
// The answer is the C library's for a UTF-8 locale, whatever locale the process runs in.
bool wide_char(unsigned cp);

// Characters the C library counts as no column: combining marks over the character before them,
// and the format characters.
bool zero_width_char(unsigned cp);

// The code point of the UTF-8 sequence at s (len bytes at most) and its length; a byte that
// starts no valid sequence stands for itself, one byte long.
unsigned decode_utf8(const unsigned char* s, int len, int& n);

// Columns of UTF-8 text: two for a wide character or an emoji picture, one for any other; a
// grapheme cluster takes the columns of its first character.
int utf8_columns(const char* s, int len);
