#include "platform/abs_path.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static char current_dir[256];   // read once with getcwd, on first need
static bool current_dir_read = false;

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

char* absolute_path(const char* dir, const char* name) {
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

const char* current_directory() {
  if (!current_dir_read) {
    if (!getcwd(current_dir, sizeof current_dir)) current_dir[0] = 0;
    current_dir_read = true;
  }
  return current_dir;
}
