#include "widget/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// "dir/.name.pid-n" beside the target; n counts the names already taken.
char* temp_name(const char* target, int n) {
  const char* slash = strrchr(target, '/');
  int dir_len = slash ? (int)(slash - target) + 1 : 0;
  size_t size = strlen(target) + 40;
  char* t = (char*)malloc(size);
  if (t) snprintf(t, size, "%.*s.%s.%ld-%d", dir_len, target, target + dir_len, (long)getpid(), n);
  return t;
}

// Giving the file to another owner needs privilege; failing that, it keeps at least its group,
// and failing that it becomes ours, as a new file would.
void keep_owner(int fd, const struct stat& st) {
  if (st.st_uid == geteuid() && st.st_gid == getegid()) return;
  if (fchown(fd, st.st_uid, st.st_gid) == 0) return;
  if (fchown(fd, (uid_t)-1, st.st_gid) == 0) return;
}

void sync_directory_of(const char* target) {
  const char* slash = strrchr(target, '/');
  char* dir = slash ? strndup(target, (size_t)(slash - target) + 1) : strdup(".");
  if (!dir) return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);   // best effort: the data itself is already on disk
    close(fd);
  }
  free(dir);
}

}  // namespace

bool SafeWrite::begin(const char* target, mode_t mode, const struct stat* like) {
  abandon();
  // A copy of a private file must not be readable by others even for a moment: it starts
  // private and opens up once it belongs to the right owner.
  mode_t create_mode = like ? 0600 : mode;
  int fd = -1;
  for (int n = 0; fd < 0 && n < 100; n++) {
    free(tmp);
    tmp = temp_name(target, n);
    if (!tmp) {
      err = ENOMEM;
      return false;
    }
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    err = errno;
    free(tmp);
    tmp = nullptr;
    return false;
  }
  if (like) {
    keep_owner(fd, *like);
    fchmod(fd, like->st_mode & 07777);   // after chown, which clears the set-id bits
  }
  fp = fdopen(fd, "wb");
  if (!fp) {
    err = errno;
    close(fd);
    abandon();
    return false;
  }
  return true;
}

bool SafeWrite::commit(const char* target) {
  bool ok = fflush(fp) == 0 && fsync(fileno(fp)) == 0;
  if (!ok) err = errno;
  if (fclose(fp) != 0 && ok) {
    err = errno;
    ok = false;
  }
  fp = nullptr;
  if (ok && rename(tmp, target) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    abandon();
    return false;
  }
  free(tmp);
  tmp = nullptr;
  sync_directory_of(target);
  return true;
}

void SafeWrite::abandon() {
  if (fp) fclose(fp);
  fp = nullptr;
  if (tmp) {
    int e = errno;   // the caller's message is about the failure, not the clean-up
    unlink(tmp);
    errno = e;
    free(tmp);
    tmp = nullptr;
  }
}
