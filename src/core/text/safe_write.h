#pragma once
// A file written whole or, where that would change more than its content, in place.
//
// Replacing: the new bytes go into a temporary file beside the target (so that the rename stays
// within one file system), are flushed to disk, and the temporary is renamed over the target.
// A failure leaves the target as it was and no temporary behind; so does an exit of the
// process in the middle of a write.
//
// A rename gives the path a new file: the other names of a hard link would keep the old text, a
// file of another owner would become ours, and a directory we may not write refuses it. Such a
// file is written in place instead (`in_place` set by begin): the caller keeps the old bytes
// safe before the first write, since a failure then leaves the file incomplete.
//
// `err` keeps the errno of the step that failed, for the caller's own message.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

struct SafeWrite {
  char* tmp = nullptr;   // malloc'd name of the temporary; null when writing in place
  FILE* fp = nullptr;    // open on the temporary (or the target) between begin and commit
  int err = 0;
  bool in_place = false;
  dev_t dev = 0;         // of the file written in place
  ino_t ino = 0;

  SafeWrite() = default;
  SafeWrite(const SafeWrite&) = delete;
  SafeWrite& operator=(const SafeWrite&) = delete;
  ~SafeWrite() { abandon(); }

  // With `like` (the file at `target`, to be replaced) the temporary takes its group and mode,
  // or the target is opened in place (see above). Without it the new file gets `mode` narrowed
  // by the umask, as any new file does. Temporaries that crashed saves left in the directory
  // are removed first.
  bool begin(const char* target, mode_t mode, const struct stat* like);
  // A file already being written in place is refused (err EBUSY).
  // Flushes the file to disk and closes it; the temporary is renamed over `target`, a file
  // written in place is cut to its new length. With `between`, the waits for the disk run on
  // a thread of their own and `between` is called meanwhile (it lets events through).
  bool commit(const char* target, const std::function<void()>& between = nullptr);
  // Closes the file and removes the temporary, if any (nothing is reported).
  void abandon();
};

// Whether this process is writing the file of `st` in place now: a large one is written between
// events, and until it is whole no other save nor load may touch it.
bool written_in_place(const struct stat& st);

// The rename that commit uses: tests put one that fails in its place.
extern int (*safe_write_rename)(const char* from, const char* to);

// Removes, in the directory of `target`, the temporaries of saves whose process is gone: only
// names of our pattern, only regular files of ours, only when that process no longer exists.
void remove_stale_temporaries(const char* target);

// The file a write of `path` replaces or creates: a symbolic link keeps naming its file, through
// a chain of links, and a link whose file does not exist yet names the one to create. A chain
// that loops gives `path` itself.
std::string write_target(const char* path);
