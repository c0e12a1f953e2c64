#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/keymap.h"
#include "core/text/safe_write.h"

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
  // The checkpoint holds the file's text: it gets the file's permissions, and loses those of
  // the group when it cannot have the file's group. A file not yet on disk gets what a new
  // file would.
  struct stat file_st;
  bool file_exists = stat(file_name, &file_st) == 0;
  int mask = decode_umask(name);
  mode_t mode = file_exists ? (mode_t)(file_st.st_mode & 0777)
                : mask >= 0 ? (mode_t)(0666 & ~mask)
                            : 0666;

  SafeWrite out;
  if (!out.begin(name, file_exists ? 0600 : mode, nullptr)) {
    message("Cannot auto-save in '%s': %s", name, strerror(out.err));
    return false;
  }
  int fd = fileno(out.fp);
  if (file_exists && file_st.st_gid != getegid() && fchown(fd, (uid_t)-1, file_st.st_gid) != 0)
    mode &= ~(mode_t)070;
  // The new file's mode is narrowed by the process umask; the file's own mode, or the
  // directory's mask, replaces it.
  if ((file_exists || mask >= 0) && fchmod(fd, mode) != 0) {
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
