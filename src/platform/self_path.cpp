/*
 * Reads the executable's path from /proc/self/exe; readlink writes no NUL, so a result that fills
 * the buffer counts as truncated.
 */
#include "platform/self_path.h"

#include <unistd.h>

bool executable_path(char* out, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}
