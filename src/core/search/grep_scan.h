#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// Finding, in the files of one directory, the first line matching the compiled regular
// expression (core/search/regex.h). No display and no external program: the files are read
// here. Lines are tested without their newline (nor a carriage return before it), a NUL does
// not end a line, and a file in UTF-8 is matched in the internal code, as the buffer would
// hold it.

struct GrepHit {
  std::string name;                         // the whole base name
  dev_t dev;
  ino_t ino;
  int line;                                 // the first matching line, counted from 0
};

// The regular files of dir in directory order, except names beginning with "." or ending in
// ".o", and, when keep is given, those it refuses. Each is searched up to its first match; a
// file that cannot be opened is passed over. Returns 0 when done, -1 when the engine's work
// bound ran out on some line (the search stops there), -2 when the directory cannot be read.
// The expression must have been compiled.
int grep_directory(const std::string& dir, bool (*keep)(const char* name, void* data), void* data,
                   std::vector<GrepHit>& hits);

// The first line of the open file fd that matches: its number from 0, -1 none, -2 the work
// bound ran out, -3 a read error.
int grep_fd(int fd);
