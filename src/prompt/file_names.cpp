/*
 * Glob matching of file names, a plain listing of a directory's regular files into a caller's
 * fixed buffer, and the removal of a directory's 'U' entries. filename_match walks pattern and
 * name together, recursing at each '*' and handing sets to in_set, while match_suffixes splits a
 * blank-separated list and tries each pattern in turn. list_files stats each name against the
 * resolved directory and packs the kept, cut names end to end in the caller's buffer, so the
 * pointers in names stay valid only while that buffer is unchanged.
 */
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/abs_path.h"
#include "prompt/query.h"
#include "core/text/home_prefix.h"

char* Query::abspath(const char* dir, const char* name) { return absolute_path(dir, name); }

const char* Query::current_directory() { return ::current_directory(); }

// A set "[...]" at p (p[0] == '['), its closing ']' known to exist: whether c is in it, and
// the position after the ']'. "[]" is an empty set.
static bool in_set(const char*& p, unsigned char c) {
  const char* close = strchr(p + 1, ']');
  bool found = false;
  for (const char* q = p + 1; q < close; q++) {
    // A range needs a character after the '-' before the ']': in "[a-]" q + 2 reaches close, so
    // 'a' and '-' are both taken as themselves.
    if (q + 2 < close && q[1] == '-') {
      // Bounds compare as unsigned bytes, so "[a-z]" holds every byte from 'a' to 'z' and a
      // reversed range such as "[z-a]" holds none.
      if (c >= (unsigned char)q[0] && c <= (unsigned char)q[2]) found = true;
      q += 2;
    } else if ((unsigned char)*q == c) {
      found = true;
    }
  }
  // Scanning resumes past the ']'; found gathers every literal and range, so the order inside the
  // set does not matter.
  p = close + 1;
  return found;
}

bool Query::filename_match(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  const char* p = pattern;
  const char* n = name;
  while (*p) {
    if (*p == '*') {
      while (*p == '*') p++;
      // A run of stars acts as one star, and a trailing star matches any rest of the name, the
      // empty rest included.
      if (!*p) return true;
      // Backtracking: the rest of the pattern is tried at each position from here on, e.g. "*.c"
      // against "a.c" tries ".c" at "a.c", which fails, then at ".c", which matches. The empty
      // tail is never tried, since the rest begins with a token that needs a character.
      for (; *n; n++)
        if (filename_match(p, n)) return true;
      return false;
    }
    // The name ran out while pattern tokens remain, and each of them needs a character.
    if (!*n) return false;
    if (*p == '?') {
      p++;
      n++;
    } else if (*p == '[' && strchr(p + 1, ']')) {
      if (!in_set(p, (unsigned char)*n)) return false;
      n++;
    } else {
      if (*p != *n) return false;
      p++;
      n++;
    }
  }
  // The whole name must be used up: "a" does not match "ab".
  return !*n;
}

bool Query::match_suffixes(const char* patterns, const char* name) {
  if (!patterns || !name) return false;
  const char* p = patterns;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    // Runs of blanks are skipped, so leading, trailing or doubled blanks never give an empty
    // pattern.
    const char* end = strchr(p, ' ');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // Copied so that the pattern ends at its blank when filename_match reads it.
    std::string one(p, len);
    if (filename_match(one.c_str(), name)) return true;
    p += len;
  }
  return false;
}

int Query::list_files(const char* dir, char** names, char* buffer, int* inodes) {
  // A null or empty dir lists the root; any other dir is resolved by abspath, whose empty result
  // means the path did not fit.
  std::string path = dir && *dir ? abspath(nullptr, dir) : "/";
  // Read and search permission are both needed: the names are read and each entry is then stat'ed.
  if (path.empty() || access(path.c_str(), R_OK | X_OK) != 0) return -1;
  DIR* d = opendir(path.c_str());
  if (!d) return -1;
  int count = 0;
  size_t used = 0;
  while (count < kMaxEntries) {
    const struct dirent* e = readdir(d);
    if (!e) break;
    const char* name = e->d_name;
    size_t len = strlen(name);
    // Hidden names, "." and ".." among them, and object files are skipped.
    if (name[0] == '.' || (len >= 2 && !strcmp(name + len - 2, ".o"))) continue;
    std::string full = path == "/" ? "/" + std::string(name) : path + "/" + name;
    struct stat st;
    // stat follows links, so a link to a regular file is listed and a dangling link is dropped.
    if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) continue;
    // A long name is cut: a 100-byte name takes 64 bytes plus its terminator.
    size_t kept = len < (size_t)kShownNameBytes ? len : (size_t)kShownNameBytes;
    // The listing stops, rather than skipping, at the first name that would overflow the buffer.
    if (used + kept + 1 > (size_t)kRecordBufferSize) break;
    memcpy(buffer + used, name, kept);
    buffer[used + kept] = 0;
    names[count] = buffer + used;
    if (inodes) inodes[count] = (int)(uint32_t)st.st_ino;
    used += kept + 1;
    count++;
  }
  closedir(d);
  return count;
}

void clean_dir(const char* dir) {
  if (!dir || access(dir, R_OK | X_OK) != 0) return;
  DIR* d = opendir(dir);
  if (!d) return;
  while (const struct dirent* e = readdir(d)) {
    // Entries are chosen on their first byte alone.
    if (e->d_name[0] != 'U') continue;
    std::string full = std::string(dir) + "/" + e->d_name;
    unlink(full.c_str());
  }
  closedir(d);
  rmdir(dir);   // fails when other entries remain: they are not ours to remove
}
