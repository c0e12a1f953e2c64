#pragma once

// Emoji as the text holds them: one character, or a sequence drawn as one picture (a flag of two
// regional indicators, a keycap, a pictograph with its skin tone, variation selector 16 or tags,
// pictographs joined by zero-width joiners).

// Characters shown as emoji unless a variation selector 15 asks for text.
bool emoji_presentation(unsigned cp);
// Pictographs, which become emoji with a variation selector 16 or in a joined sequence.
bool extended_pictographic(unsigned cp);
// Bytes of the emoji sequence at the start of the UTF-8 text s (n bytes), 0 when the text does
// not start with an emoji.
int emoji_sequence_len(const unsigned char* s, int n);
