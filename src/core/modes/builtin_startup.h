#pragma once

// The startup text compiled into the program: read with -no-nuvkrc, and written out as the
// user's startup file on the first run. Pure ASCII, so that it reads the same whether it is
// parsed from memory or from the written-out file.
extern const char builtin_startup_text[];
// Length of the text, without the terminating NUL.
extern const unsigned builtin_startup_size;
