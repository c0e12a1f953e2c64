#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/keymap.h"
#include "widget/safe_write.h"

// The checkpoint "%s#" is replaced whole or not at all: written to a temporary file, flushed
// to disk, then renamed over it. A directory's file mode mask is given to the new file
// itself; the process umask is never changed.
bool NuvWidget::auto_save_file() {
  if (monoline) return false;
  if (!file_name || !*file_name) {
    message("Cannot auto-save the buffer: no filename provided");
    return false;
  }
  char name[512];
  int len = snprintf(name, sizeof name, "%s#", file_name);
  if (len < 0 || (size_t)len >= sizeof name) {
    message("Cannot auto-save the buffer: file name too long");
    return false;
  }
  int mask = decode_umask(name);
  mode_t mode = mask >= 0 ? (mode_t)(0666 & ~mask) : 0666;

  SafeWrite out;
  if (!out.begin(name, mode, nullptr)) {
    message("Cannot auto-save in '%s': %s", name, strerror(out.err));
    return false;
  }
  // The new file's mode is narrowed by the process umask; the directory's own mask replaces it.
  if (mask >= 0 && fchmod(fileno(out.fp), mode) != 0) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    return false;
  }
  if (!write_file(out.fp, name)) return false;   // says why
  if (!out.commit(name)) {
    message("Cannot auto-save in '%s': %s", name, strerror(out.err));
    return false;
  }
  message("auto saved in '%s'", name);
  return true;
}
