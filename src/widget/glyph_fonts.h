#pragma once

// Text in the current toolkit font with each character drawn from a font that has it: the
// font itself, else the one fontconfig offers for that character. An East Asian wide character
// is two digits wide, a character from another font one, so that a fixed-pitch pane's grid
// holds; a glyph wider than its place is drawn smaller. A grapheme cluster takes the place of
// its first character, its marks drawn over it; an emoji cluster (a sequence, a flag, a skin
// tone) is one picture of the colour emoji font in two columns; a character no font has is a
// box. Which font draws which character is found once per range of 256 characters, so text
// the font has costs one table look-up more a character, and ASCII none.
namespace glyph_fonts {

// The width of UTF-8 text in the current font, as draw() advances over it.
int width(const char* s, int len);
void draw(const char* s, int len, int x, int y);

}  // namespace glyph_fonts
