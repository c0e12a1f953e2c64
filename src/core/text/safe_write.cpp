#include "core/text/safe_write.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/text/disk_thread.h"

int (*safe_write_rename)(const char* from, const char* to) = ::rename;

namespace {

// ".name.nuvk-save-PID-N" beside the target: the pid tells a later save whether the process
// that wrote it still lives. The name is cut so that the whole stays within NAME_MAX.
const char kTempTag[] = ".nuvk-save-";
const int kKeptNameBytes = 180;

char* directory_of(const char* target) {
  const char* slash = strrchr(target, '/');
  if (!slash) return strdup(".");
  if (slash == target) return strdup("/");
  return strndup(target, (size_t)(slash - target));
}

char* temp_name(const char* target, int n) {
  const char* slash = strrchr(target, '/');
  int dir_len = slash ? (int)(slash - target) + 1 : 0;
  size_t size = (size_t)dir_len + kKeptNameBytes + 64;
  char* t = (char*)malloc(size);
  if (t)
    snprintf(t, size, "%.*s.%.*s%s%ld-%d", dir_len, target, kKeptNameBytes, target + dir_len,
             kTempTag, (long)getpid(), n);
  return t;
}

// The pid of a name of our pattern, or 0.
long temp_owner_pid(const char* name) {
  if (name[0] != '.') return 0;
  const char* tag = nullptr;
  for (const char* p = strstr(name, kTempTag); p; p = strstr(p + 1, kTempTag)) tag = p;
  if (!tag) return 0;
  const char* p = tag + sizeof kTempTag - 1;
  char* end;
  long pid = strtol(p, &end, 10);
  if (end == p || *end != '-' || pid <= 0) return 0;
  const char* q = end + 1;
  strtol(q, &end, 10);
  if (end == q || *end) return 0;
  return pid;
}

bool directory_writable(const char* target) {
  char* dir = directory_of(target);
  if (!dir) return false;
  bool ok = faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0;
  free(dir);
  return ok;
}

// fsync's errno, or 0; with `between`, waited for on a disk thread.
int synced(int fd, const std::function<void()>& between) {
  int copy = between ? dup(fd) : -1;
  if (copy < 0) return fsync(fd) == 0 ? 0 : errno;
  int err = 0;
  wait_for_disk_thread([copy, &err] {
    if (fsync(copy) != 0) err = errno ? errno : EIO;
    close(copy);
  }, between, {copy});
  return err;
}

void sync_directory_of(const char* target, const std::function<void()>& between) {
  char* dir = directory_of(target);
  if (!dir) return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    synced(fd, between);   // best effort: the data itself is already on disk
    close(fd);
  }
  free(dir);
}

// The temporary takes the replaced file's group and mode; false when it cannot, since the
// rename would then change more than the content.
bool take_group_and_mode(int fd, const struct stat& like) {
  if (like.st_gid != getegid() && fchown(fd, (uid_t)-1, like.st_gid) != 0) return false;
  return fchmod(fd, like.st_mode & 07777) == 0;   // after chown, which clears the set-id bits
}

// The temporaries being written now: a process that exits in the middle of a save (a SIGTERM
// while events run between its pieces) removes them, the old files being whole.
std::mutex live_lock;
std::vector<const SafeWrite*> live;

void remove_live_temporaries() {
  std::lock_guard<std::mutex> hold(live_lock);
  for (const SafeWrite* w : live)
    if (w->tmp) unlink(w->tmp);
  live.clear();
}

void track(const SafeWrite* w, bool on) {
  static bool registered = atexit(remove_live_temporaries) == 0;
  (void)registered;
  std::lock_guard<std::mutex> hold(live_lock);
  auto it = std::find(live.begin(), live.end(), w);
  if (on && it == live.end()) live.push_back(w);
  if (!on && it != live.end()) live.erase(it);
}

// The files written in place now, by (dev, ino).
std::vector<const SafeWrite*> in_place_now;

void track_in_place(const SafeWrite* w, bool on) {
  std::lock_guard<std::mutex> hold(live_lock);
  auto it = std::find(in_place_now.begin(), in_place_now.end(), w);
  if (on && it == in_place_now.end()) in_place_now.push_back(w);
  if (!on && it != in_place_now.end()) in_place_now.erase(it);
}

}  // namespace

bool written_in_place(const struct stat& st) {
  std::lock_guard<std::mutex> hold(live_lock);
  for (const SafeWrite* w : in_place_now)
    if (w->dev == st.st_dev && w->ino == st.st_ino) return true;
  return false;
}

void remove_stale_temporaries(const char* target) {
  char* dir = directory_of(target);
  if (!dir) return;
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  free(dir);
  if (dfd < 0) return;
  DIR* d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return;
  }
  int e = errno;
  while (const struct dirent* ent = readdir(d)) {
    long pid = temp_owner_pid(ent->d_name);
    if (pid == 0 || pid == (long)getpid()) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;   // alive, or not ours to know
    struct stat st;
    if (fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    unlinkat(dfd, ent->d_name, 0);
  }
  closedir(d);
  errno = e;
}

bool SafeWrite::begin(const char* target, mode_t mode, const struct stat* like) {
  abandon();
  err = 0;
  remove_stale_temporaries(target);
  in_place = like && (like->st_nlink != 1 || like->st_uid != geteuid() ||
                      !directory_writable(target));
  if (!in_place) {
    // A copy of a private file must not be readable by others even for a moment: it starts
    // private and opens up once it has the right group.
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
    if (like && !take_group_and_mode(fd, *like)) {
      // Not a copy of the file: write the file itself instead.
      close(fd);
      abandon();
      in_place = true;
    } else {
      fp = fdopen(fd, "wb");
      if (!fp) {
        err = errno;
        close(fd);
        abandon();
        return false;
      }
      track(this, true);
      return true;
    }
  }
  // In place: the very file stat described, or nothing (it may have been replaced meanwhile).
  int fd = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat now;
  if (fd < 0 || fstat(fd, &now) != 0) {
    err = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  if (now.st_dev != like->st_dev || now.st_ino != like->st_ino || !S_ISREG(now.st_mode)) {
    close(fd);
    err = EAGAIN;
    return false;
  }
  if (written_in_place(now)) {
    close(fd);
    err = EBUSY;
    return false;
  }
  fp = fdopen(fd, "wb");   // "wb" on an open descriptor does not truncate
  if (!fp) {
    err = errno;
    close(fd);
    return false;
  }
  dev = now.st_dev;
  ino = now.st_ino;
  track_in_place(this, true);
  return true;
}

bool SafeWrite::commit(const char* target, const std::function<void()>& between) {
  if (!fp) {
    if (!err) err = EBADF;
    return false;
  }
  bool ok = fflush(fp) == 0;
  if (ok && in_place) {
    // Written over the old bytes from the start: what is left of them is cut off.
    off_t end = lseek(fileno(fp), 0, SEEK_CUR);
    ok = end >= 0 && ftruncate(fileno(fp), end) == 0;
  }
  if (!ok) {
    err = errno ? errno : EIO;
  } else if (int e = synced(fileno(fp), between)) {
    err = e;
    ok = false;
  }
  if (fclose(fp) != 0 && ok) {
    err = errno;
    ok = false;
  }
  fp = nullptr;
  track_in_place(this, false);
  if (in_place) return ok;
  if (ok && safe_write_rename(tmp, target) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    abandon();
    return false;
  }
  track(this, false);
  free(tmp);
  tmp = nullptr;
  sync_directory_of(target, between);
  return true;
}

void SafeWrite::abandon() {
  if (fp) fclose(fp);
  fp = nullptr;
  track_in_place(this, false);
  if (tmp) {
    int e = errno;   // the caller's message is about the failure, not the clean-up
    track(this, false);
    unlink(tmp);
    errno = e;
    free(tmp);
    tmp = nullptr;
  }
}

std::string write_target(const char* path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (hops == 0) return p;
      // The directories on the way may be links too: the file is the same, named plainly.
      char* real = realpath(p.c_str(), nullptr);
      std::string named = real ? real : p;
      free(real);
      return named;
    }
    std::string to(4096, '\0');
    ssize_t n = readlink(p.c_str(), &to[0], to.size());
    if (n <= 0 || (size_t)n >= to.size()) return path;
    to.resize((size_t)n);
    if (to[0] == '/') {
      p = to;
    } else {
      size_t slash = p.rfind('/');
      p = slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
    }
  }
  return path;
}
