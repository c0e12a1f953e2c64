#pragma once
#include <cstdint>

#include "shell/filereq.h"

class NuvWidget;

// What the files of one request opened.
enum class LoadResult {
  kNone,    // no window: the caller may open an empty one
  kOpened,  // at least one window
  kClosed,  // none, but only because the files are shown in windows already (loading closed
            // the windows made for them): the caller opens no replacement
};

// Opens the files of one request, each in a window of its own, placed and sized by its record
// (or the record the file-information file keeps for it) and with the cursor where it was left
// or just past the search string. `fd` is the client's connection (-1 for the server's own
// command line); a window keeps it for a waiting client (pid 0 or more).
LoadResult load_files(Filereq* files, int count, bool fundamental, int pid, int fd);

// The window's top left corner for a requested x, y (0 unset, X + 1 for +X, -(X + 1) for -X):
// a negative value counts from the screen's right (bottom) edge to the window's right (bottom)
// edge. left is -1 when the request leaves the place to the window system.
void request_place(int x, int y, int width, int height, int& left, int& top);

// The cursor, mark (offsets, clamped to the buffer) and first visible line of a loaded file.
void place_cursor(NuvWidget* pane, int64_t position, int64_t mark, int vshift);
