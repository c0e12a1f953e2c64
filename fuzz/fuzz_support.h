#pragma once
// What the targets share: a scratch directory (on tmpfs when there is one, since every save
// syncs), anonymous undo logs, and whole-file reads and writes.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/text/buffer_view.h"

namespace fuzz {

// Aborts with the message: libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Made once per process. A home too long for an undo directory's name leaves every undo log an
// anonymous temporary file, so that millions of runs leave no file behind.
inline const char* scratch_dir() {
  static char dir[64] = "";
  if (!dir[0]) {
    strcpy(dir, access("/dev/shm", W_OK) == 0 ? "/dev/shm/nuvk-fuzz-XXXXXX" : "/tmp/nuvk-fuzz-XXXXXX");
    if (!mkdtemp(dir)) fail("cannot make a scratch directory");
    BufferView::home_dir = strdup(("/" + std::string(300, 'h')).c_str());
    BufferView::undo_dir[0] = 0;
    strcpy(BufferView::user_charset, "UTF-8");
    atexit([] { system((std::string("rm -rf '") + scratch_dir() + "'").c_str()); });
  }
  return dir;
}

inline std::string path(const char* name) { return std::string(scratch_dir()) + "/" + name; }

inline bool write_bytes(const std::string& p, const void* data, size_t n) {
  FILE* f = fopen(p.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

inline std::string read_bytes(const std::string& p) {
  std::string out;
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) fail("cannot read a saved file back");
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

}  // namespace fuzz
