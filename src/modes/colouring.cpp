#include "modes/colouring.h"

// Modes do not colour anything yet: every attribute keeps its style code.
void filter_buffer(NuvMode*, BufferView*, unsigned char*&, unsigned char*&, unsigned char*&) {}

void filter_curline(NuvMode*, unsigned char*&, unsigned char*&, unsigned char*&, unsigned char*&) {}
