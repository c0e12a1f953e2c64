/*
 * Manages the per-user undo directory and the log files inside it. Each log this process creates
 * is recorded by path, device and inode in one process-wide list. That list lets the other logs in
 * the directory be listed as foreign, and it limits removal to the files created here. Build the
 * directory path first, then prepare the directory, then create logs in it, and remove our own
 * logs last.
 */
#include "core/text/undo_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A log this process created: its path and the file it named then.
struct OwnLog {
  std::string path;
  dev_t dev;
  ino_t ino;
};

// A function-local static, made on first use. create_undo_log adds entries to it and
// remove_own_undo_logs erases them.
std::vector<OwnLog>& own_logs() {
  static std::vector<OwnLog> logs;
  return logs;
}

// "U-" alone is not a log name: at least one more character must follow it.
bool is_log_name(const char* name) { return strncmp(name, "U-", 2) == 0 && name[2]; }

// Both the path and the file identity must match. A file created again at the same path by anyone
// else counts as foreign.
bool is_own(const std::string& path, const struct stat& st) {
  for (const OwnLog& l : own_logs())
    if (l.path == path && l.dev == st.st_dev && l.ino == st.st_ino) return true;
  return false;
}

// Names already taken are skipped; past this many the directory is not usable.
const int kMaxSkipped = 100000;

}  // namespace

bool undo_dir_path(const char* home, bool debug, char* out, size_t size) {
  int n = snprintf(out, size, debug ? "%s%c.nuvk-undo-debug" : "%s%c.nuvk-undo", home, '/');
  // snprintf returns the length it needed, so n >= size means the path was cut short.
  if (n < 0 || (size_t)n >= size) {
    // On failure the output is emptied, so a caller never sees a truncated path.
    if (size > 0) out[0] = 0;
    return false;
  }
  return true;
}

bool prepare_undo_dir(const char* dir, std::string& why) {
  // EEXIST is tolerated because whatever is already there is checked below.
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
    why = strerror(errno);
    return false;
  }
  // Checked and closed up through one descriptor, so that what is checked is what is changed.
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat lst;
    // O_NOFOLLOW refuses a link and O_DIRECTORY refuses a non-directory. lstat tells the first
    // case apart for the message.
    if (lstat(dir, &lst) == 0 && S_ISLNK(lst.st_mode)) why = "it is a symbolic link";
    else if (errno == ENOTDIR) why = "it is not a directory";
    else why = strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) why = strerror(errno);
  else if (st.st_uid != geteuid()) why = "it belongs to another user";
  else if ((st.st_mode & 077) && fchmod(fd, 0700) != 0) why = strerror(errno);
  // The result is true only when no check set a reason. A why that is already non-empty on entry
  // also makes it false.
  ok = ok && why.empty();
  close(fd);
  return ok;
}

int create_undo_log(const char* dir, uint32_t& id) {
  char path[512];
  // id moves forward with each name that is taken, so on return it names the file created. For
  // example, starting at 5 with U-5 and U-6 taken, the call opens U-7 and leaves id at 7.
  for (int skipped = 0; skipped < kMaxSkipped; skipped++, id++) {
    if (snprintf(path, sizeof path, "%s%cU-%u", dir, '/', id) >= (int)sizeof path) return -1;
    // With O_EXCL the call fails on any existing entry, so an existing log is never opened.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st;
    // If fstat fails, the descriptor is still returned but not recorded. That log will then count
    // as foreign and is never removed here.
    if (fstat(fd, &st) == 0) own_logs().push_back({path, st.st_dev, st.st_ino});
    return fd;
  }
  return -1;
}

std::vector<std::string> foreign_undo_logs(const char* dir) {
  std::vector<std::string> paths;
  DIR* d = opendir(dir);
  if (!d) return paths;
  while (const struct dirent* e = readdir(d)) {
    if (!is_log_name(e->d_name)) continue;
    std::string path = std::string(dir) + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so only regular files are listed.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !is_own(path, st))
      paths.push_back(path);
  }
  closedir(d);
  return paths;
}

int count_foreign_undo_logs(const char* dir) { return (int)foreign_undo_logs(dir).size(); }

void remove_own_undo_logs(const char* dir) {
  const std::string prefix = std::string(dir) + "/";
  std::vector<OwnLog>& logs = own_logs();
  // i advances only past entries that are kept. Erasing an entry shifts the next one into slot i.
  for (size_t i = 0; i < logs.size();) {
    if (logs[i].path.compare(0, prefix.size(), prefix) != 0) {
      i++;
      continue;
    }
    struct stat st;
    // A file is unlinked only while its path still names the file that was created. The entry
    // leaves the list either way.
    if (lstat(logs[i].path.c_str(), &st) == 0 && st.st_dev == logs[i].dev &&
        st.st_ino == logs[i].ino)
      unlink(logs[i].path.c_str());
    logs.erase(logs.begin() + (long)i);
  }
  rmdir(dir);   // fails when other files remain: they are not ours to remove
}
