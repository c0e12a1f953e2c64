/*
 * Measures the home directory at the head of a path, and shortname uses that length to build a
 * malloc'd "~" form or, when it is zero, a plain copy.
 */
#include "core/text/home_prefix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/buffer_view.h"

size_t home_prefix(const char* path) {
  // A home_dir set on BufferView wins over the HOME variable.
  const char* home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
  if (!path || !home) return 0;
  size_t hl = strlen(home);
  while (hl > 0 && home[hl - 1] == '/') hl--;
  if (hl == 0 || strncmp(path, home, hl) != 0 || (path[hl] != '/' && path[hl])) return 0;
  return hl;
}

char* shortname(const char* path) {
  if (!path) return nullptr;
  const size_t hl = home_prefix(path);
  const bool under = hl > 0;
  const char* rest = path + hl;
  // For home /home/u and path /home/u/x, rest is "/x" and n is 4: '~', two bytes and the
  // terminator.
  size_t n = strlen(rest) + (under ? 2 : 1);
  char* s = (char*)malloc(n);
  if (!s) return nullptr;
  if (under) snprintf(s, n, "~%s", rest);
  else memcpy(s, rest, n);
  return s;
}
