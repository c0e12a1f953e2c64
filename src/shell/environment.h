#pragma once
#include <cstddef>

// Language and character set from a LANG value: unset, "C", "C.*" or "POSIX" give "en" and
// "ISO-8859-1"; otherwise the first two letters and the text after the first "." (or ISO-8859-1).
void parse_lang(const char* lang, char out_lang[3], char* charset, size_t charset_size);

// HOME, USER, LANG, the host name and the administrator flag, into the process-wide values.
// An unset HOME or USER falls back to the password database.
void read_environment();
