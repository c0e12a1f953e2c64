#pragma once
// A file replaced whole or not at all: the new bytes go into a temporary file beside the target
// (so that the rename stays within one file system), are flushed to disk, and the temporary is
// renamed over the target. A failure leaves the target as it was and no temporary behind; `err`
// keeps the errno of the step that failed, for the caller's own message.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

struct SafeWrite {
  char* tmp = nullptr;   // malloc'd name of the temporary
  FILE* fp = nullptr;    // open on the temporary between begin and commit
  int err = 0;

  SafeWrite() = default;
  SafeWrite(const SafeWrite&) = delete;
  SafeWrite& operator=(const SafeWrite&) = delete;
  ~SafeWrite() { abandon(); }

  // Creates the temporary beside `target`. With `like` (the file to be replaced) it takes that
  // file's owner, group and mode where it may; otherwise it gets `mode` narrowed by the umask,
  // as any new file does.
  bool begin(const char* target, mode_t mode, const struct stat* like);
  // Flushes the temporary to disk, closes it and renames it over `target`.
  bool commit(const char* target);
  // Closes and removes the temporary, if any (nothing is reported).
  void abandon();
};
