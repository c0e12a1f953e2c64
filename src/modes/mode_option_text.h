#pragma once
#include <cstddef>

class NuvMode;

// The value of a mode key in one mode as the manual shows it: texts as they are, booleans
// "true"/"false", numbers in decimal, delimiters without the three blanks every mode starts
// with, dictionaries with "~" for the home directory, fonts by name; "noedit" for keys that have
// no single text. Writes at most size bytes (cut whole characters never matter here: the
// caller escapes and bounds what it shows). Returns out.
char* mode_option_text(const NuvMode* mode, int code, char* out, size_t size);
