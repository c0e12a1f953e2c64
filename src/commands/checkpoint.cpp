#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/keymap.h"

namespace {

// "dir/.base#.pid-n" beside the checkpoint, so that the rename stays on one file system.
bool temp_name(const char* target, int n, char* out, size_t size) {
  const char* slash = strrchr(target, '/');
  int dir_len = slash ? (int)(slash - target) + 1 : 0;
  int len = snprintf(out, size, "%.*s.%s.%ld-%d", dir_len, target, target + dir_len,
                     (long)getpid(), n);
  return len > 0 && (size_t)len < size;
}

}  // namespace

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
  char tmp[600];
  int len = snprintf(name, sizeof name, "%s#", file_name);
  if (len < 0 || (size_t)len >= sizeof name) {
    message("Cannot auto-save the buffer: file name too long");
    return false;
  }
  int mask = decode_umask(name);
  mode_t mode = mask >= 0 ? (mode_t)(0666 & ~mask) : 0666;

  int fd = -1;
  for (int n = 0; fd < 0 && n < 100; n++) {
    if (!temp_name(name, n, tmp, sizeof tmp)) {
      message("Cannot auto-save the buffer: file name too long");
      return false;
    }
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    return false;
  }
  // open's mode is narrowed by the process umask; the directory's own mask replaces it.
  if (mask >= 0 && fchmod(fd, mode) != 0) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    close(fd);
    unlink(tmp);
    return false;
  }
  FILE* fp = fdopen(fd, "wb");
  if (!fp) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    close(fd);
    unlink(tmp);
    return false;
  }
  bool ok = write_file(fp, name);   // says why when it fails
  if (ok && (fflush(fp) != 0 || fsync(fileno(fp)) != 0)) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    ok = false;
  }
  if (fclose(fp) != 0 && ok) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    ok = false;
  }
  if (ok && rename(tmp, name) != 0) {
    message("Cannot auto-save in '%s': %s", name, strerror(errno));
    ok = false;
  }
  if (!ok) {
    unlink(tmp);
    return false;
  }
  message("auto saved in '%s'", name);
  return true;
}
