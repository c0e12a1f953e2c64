#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prompt/query.h"
#include "widget/home_prefix.h"

char Query::current_dir[256];
bool Query::current_dir_read = false;

static char resolved[256];

// Drops empty and "." components, lets ".." remove the one before it (and nothing at the root),
// and writes the result without a trailing slash, "/" alone for the root.
static std::string normalise(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

char* Query::abspath(const char* dir, const char* name) {
  if (!current_dir_read) {
    if (!getcwd(current_dir, sizeof current_dir)) current_dir[0] = 0;
    current_dir_read = true;
  }
  if (!name) name = "";

  // base == null: the current directory was needed and could not be read.
  std::string base_text;
  const char* base = dir ? dir : (current_dir[0] ? current_dir : nullptr);
  const char* rest = name;
  if (name[0] == '~' && (name[1] == 0 || name[1] == '/')) {
    const char* home = getenv("HOME");
    base = home ? home : "";
    rest = name[1] ? name + 2 : name + 1;
  } else if (name[0] == '~') {
    const char* slash = strchr(name, '/');
    std::string user = slash ? std::string(name + 1, slash - name - 1) : std::string(name + 1);
    const struct passwd* pw = getpwnam(user.c_str());
    if (pw && pw->pw_dir) {
      base_text = pw->pw_dir;
      base = base_text.c_str();
      rest = slash ? slash + 1 : name + strlen(name);
    } else {
      base = "";   // an unknown user: the name is taken from the root as it stands
    }
  }

  std::string path;
  if (rest[0] == '/') {
    path = rest;
  } else if (!base) {
    resolved[0] = 0;
    return resolved;
  } else {
    path = std::string(base) + "/" + rest;
  }
  path = normalise(path);
  // A path cut to the buffer would name another file: refuse it instead.
  if (path.size() >= sizeof resolved) {
    resolved[0] = 0;
    return resolved;
  }
  memcpy(resolved, path.c_str(), path.size() + 1);
  return resolved;
}

const char* Query::current_directory() {
  if (!current_dir_read) {
    if (!getcwd(current_dir, sizeof current_dir)) current_dir[0] = 0;
    current_dir_read = true;
  }
  return current_dir;
}

// A set "[...]" at p (p[0] == '['), its closing ']' known to exist: whether c is in it, and
// the position after the ']'. "[]" is an empty set.
static bool in_set(const char*& p, unsigned char c) {
  const char* close = strchr(p + 1, ']');
  bool found = false;
  for (const char* q = p + 1; q < close; q++) {
    if (q + 2 < close && q[1] == '-') {
      if (c >= (unsigned char)q[0] && c <= (unsigned char)q[2]) found = true;
      q += 2;
    } else if ((unsigned char)*q == c) {
      found = true;
    }
  }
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
      if (!*p) return true;
      for (; *n; n++)
        if (filename_match(p, n)) return true;
      return false;
    }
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
  return !*n;
}

bool Query::match_suffixes(const char* patterns, const char* name) {
  if (!patterns || !name) return false;
  const char* p = patterns;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char* end = strchr(p, ' ');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    std::string one(p, len);
    if (filename_match(one.c_str(), name)) return true;
    p += len;
  }
  return false;
}

int Query::list_files(const char* dir, char** names, char* buffer, int* inodes) {
  std::string path = dir && *dir ? abspath(nullptr, dir) : "/";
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
    if (name[0] == '.' || (len >= 2 && !strcmp(name + len - 2, ".o"))) continue;
    std::string full = path == "/" ? "/" + std::string(name) : path + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) continue;
    size_t kept = len < (size_t)kShownNameBytes ? len : (size_t)kShownNameBytes;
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
    if (e->d_name[0] != 'U') continue;
    std::string full = std::string(dir) + "/" + e->d_name;
    unlink(full.c_str());
  }
  closedir(d);
  rmdir(dir);   // fails when other entries remain: they are not ours to remove
}
