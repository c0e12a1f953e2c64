#pragma once

// Dropped files arrive as a text/uri-list ("file:///home/a%20b.txt", CR-LF between names) or,
// from some sources, as plain names one a line. This reads them one at a time.

enum DroppedName { kNoMoreNames = 0, kDroppedName = 1, kRefusedName = -1 };

// Reads the line of `text` (len bytes) that starts at *pos and moves *pos past it. A line
// beginning with "file://" loses that prefix (and a host name up to the path's first '/') and
// has its %XX escapes decoded; other lines are taken as they are. Empty lines and uri-list
// comments are skipped. Result: kDroppedName with the name in out; kRefusedName, out holding
// the line as it came (cut to fit), when the name does not fit `size` bytes with its NUL,
// would hold a NUL, or is a URI of another scheme; kNoMoreNames at the end of the text.
DroppedName next_dropped_name(const char* text, int len, int* pos, char* out, int size);
