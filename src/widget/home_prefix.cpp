/*
 * Returns how many leading bytes of a path are the home directory, taking NuvWidget::home_dir
 * before $HOME.
 */
#include "widget/home_prefix.h"

#include <cstdlib>
#include <cstring>

#include "widget/nuv_widget.h"

size_t home_prefix(const char* path) {
  const char* home = NuvWidget::home_dir ? NuvWidget::home_dir : getenv("HOME");
  if (!path || !home) return 0;
  size_t hl = strlen(home);
  while (hl > 0 && home[hl - 1] == '/') hl--;
  if (hl == 0 || strncmp(path, home, hl) != 0 || (path[hl] != '/' && path[hl])) return 0;
  return hl;
}
