#pragma once

// The modal colour dialog of the option editor: one colour, or two side by side when r2, g2
// and b2 are given. 1 when OK was pressed (the arguments then hold the chosen colours), 0 when
// cancelled (Cancel, ^G) with the arguments unchanged, or when a dialog is already open.
int my_color_chooser(const char* title, unsigned char& r, unsigned char& g, unsigned char& b,
                     unsigned char* r2 = nullptr, unsigned char* g2 = nullptr,
                     unsigned char* b2 = nullptr);

// A component of the chooser (0 to 1) as a byte.
unsigned char colour_byte(double v);
