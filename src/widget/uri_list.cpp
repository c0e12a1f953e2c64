/*
 * Splits dropped text into lines and turns each line into a file name. File URIs lose their scheme
 * and host and have their %XX escapes decoded, while plain lines pass through unchanged. Other
 * URIs, names that are too long and names holding a NUL are refused, and the raw line is copied
 * out instead. copy_cut always leaves out NUL-terminated within size bytes.
 */
#include "widget/uri_list.h"

#include <cstring>

namespace {

// -1 for a non-hex character, so a '%' not followed by two hex digits is copied as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies at most size-1 bytes and terminates them: n=10 with size=4 copies 3 bytes; a size of 0 or
// below writes nothing.
void copy_cut(const char* from, int n, char* out, int size) {
  if (size <= 0) return;
  if (n > size - 1) n = size - 1;
  memcpy(out, from, (size_t)n);
  out[n] = 0;
}

// A scheme is letters, digits, '+', '-' or '.' before "://".
bool has_scheme(const char* s, int n) {
  for (int i = 0; i < n; i++) {
    char c = s[i];
    if (c == ':') return i > 0 && i + 2 < n && s[i + 1] == '/' && s[i + 2] == '/';
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

}  // namespace

DroppedName next_dropped_name(const char* text, int len, int* pos, char* out, int size) {
  if (size > 0) out[0] = 0;
  for (;;) {
    if (!text || *pos >= len) return kNoMoreNames;
    const char* line = text + *pos;
    const char* nl = (const char*)memchr(line, '\n', (size_t)(len - *pos));
    int n = nl ? (int)(nl - line) : len - *pos;
    *pos += nl ? n + 1 : n;
    // Dropping the CR makes CR-LF lists work, and a line of just "\r" then counts as empty.
    if (n > 0 && line[n - 1] == '\r') n--;
    if (n == 0 || line[0] == '#') continue;

    if (n >= 7 && !strncmp(line, "file://", 7)) {
      const char* p = line + 7;
      const char* end = line + n;
      while (p < end && *p != '/') p++;   // host part, usually empty or "localhost"
      int k = 0;
      for (; p < end; p++) {
        char c = *p;
        // "%20" becomes a space; the loop's own ++ then moves past the second hex digit.
        if (c == '%' && end - p >= 3 && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
          c = (char)(hex_value(p[1]) * 16 + hex_value(p[2]));
          p += 2;
          if (c == 0) break;
        }
        if (k >= size - 1) break;
        out[k++] = c;
      }
      // p short of end means decoding stopped at a decoded NUL or for lack of room; k==0 means
      // nothing followed the host.
      if (p < end || k == 0) {
        copy_cut(line, n, out, size);
        return kRefusedName;
      }
      out[k] = 0;
      return kDroppedName;
    }
    if (n > size - 1 || memchr(line, 0, (size_t)n) || has_scheme(line, n)) {
      copy_cut(line, n, out, size);
      return kRefusedName;
    }
    copy_cut(line, n, out, size);
    return kDroppedName;
  }
}
