/*
 * Opens and reads files while refusing anything but a regular file, so that a FIFO, device or
 * socket cannot block the process. open_regular does every check and gives back a blocking
 * descriptor; fopen_regular wraps it in a stream and read_whole_file reads it to the end. Each
 * failure goes through refuse, which sets errno and the user's reason together.
 */
#include "core/text/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char kNotRegularFile[] = "not a regular file";

namespace {

const char kDirectory[] = "is a directory";

// Always returns -1 so callers can return it as is; errno is set last, after any close, so the
// caller sees the saved error.
int refuse(const char** why, int err, const char* text) {
  if (why) *why = text;
  errno = err;
  return -1;
}

}  // namespace

int open_regular(const char* path, const char** why, struct stat* info, int flags) {
  if (!path || !*path) return refuse(why, ENOENT, strerror(ENOENT));
  // O_NONBLOCK: a FIFO opens at once, writer or not; O_NOCTTY: a terminal named here does not
  // become the server's.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all: it is refused for what it is, not "no such device".
    struct stat st;
    if (err == ENXIO && stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return refuse(why, ENODEV, kNotRegularFile);
    return refuse(why, err, strerror(err));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved before close, which may change errno.
    const int err = errno;
    close(fd);
    return refuse(why, err, strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? refuse(why, EISDIR, kDirectory)
                               : refuse(why, ENODEV, kNotRegularFile);
  }
  // The descriptor goes back to blocking, so reads of the regular file behave as callers expect.
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    const int err = errno;
    close(fd);
    return refuse(why, err, strerror(err));
  }
  if (info) *info = st;
  return fd;
}

FILE* fopen_regular(const char* path, const char** why, struct stat* info) {
  int fd = open_regular(path, why, info);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, "rb");
  if (!fp) {
    const int err = errno;
    close(fd);
    refuse(why, err, strerror(err));
  }
  return fp;
}

bool read_whole_file(const std::string& path, std::string& out, struct stat* info,
                     const char** why) {
  struct stat st;
  int fd = open_regular(path.c_str(), why, &st);
  if (fd < 0) return false;
  out.clear();
  // A hint only: the loop reads to end of file, so a file whose size changed since fstat is still
  // read whole.
  out.reserve((size_t)st.st_size);
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      refuse(why, err, strerror(err));
      return false;
    }
    if (n == 0) break;
    out.append(buf, (size_t)n);
  }
  close(fd);
  if (info) *info = st;
  return true;
}
