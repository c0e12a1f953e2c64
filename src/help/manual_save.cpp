/*
 * Writes the generated manual page and its pictures to disk. save_manual_page passes an existing
 * file's stat to SafeWrite::begin, or null when there is none, and then writes and commits the
 * page. save_images writes each embedded picture beside the others in dir, and removes any picture
 * it could not write completely.
 */
#include "help/manual_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/help/doc_images.h"
#include "core/text/safe_write.h"

bool save_manual_page(const char* path, const char* page, size_t len, std::string& why) {
  struct stat st;
  const bool exists = stat(path, &st) == 0;
  SafeWrite out;
  bool ok = out.begin(path, 0644, exists ? &st : nullptr) &&
            fwrite(page, 1, len, out.fp) == len && out.commit(path);
  if (!ok) {
    // SafeWrite's own error code comes before errno. EIO is used when both are 0, so the message
    // always names some cause.
    int err = out.err ? out.err : errno;
    why = std::string("Cannot save ") + path + ": " + strerror(err ? err : EIO);
    out.abandon();
  }
  return ok;
}

int save_images(const char* dir) {
  int written = 0;
  for (int i = 0; i < doc_image_count; i++) {
    const DocImage& image = doc_images[i];
    std::string path = std::string(dir) + "/" + image.name;
    // Never through a link, never over a file that is there: /tmp is shared.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) fprintf(stderr, "Warning: cannot create '%s'\n", path.c_str());
      continue;
    }
    size_t done = 0;
    while (done < image.size) {
      ssize_t n = write(fd, image.data + done, image.size - done);
      // An interrupted write is retried. A failed or zero-length write ends the loop with done
      // short, and the check below then deletes the partial file.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += (size_t)n;
    }
    if (close(fd) != 0 || done != image.size) {
      fprintf(stderr, "Warning: cannot create '%s'\n", path.c_str());
      unlink(path.c_str());   // a cut picture would stay forever: it is never rewritten
      continue;
    }
    written++;
  }
  return written;
}
