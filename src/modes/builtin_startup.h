#pragma once

// The startup text compiled into the program: read with -no-nuvkrc, and written out as the
// user's ~/.nuvkrc on the first run.
extern const char builtin_startup_text[];
extern const unsigned builtin_startup_size;   // bytes, without the closing NUL
