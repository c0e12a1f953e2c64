#pragma once
#include <cstdint>
#include <cstring>

#include "widget/nuv_widget.h"
#include "widget/utf8.h"

// Small scans shared by the movement and editing commands.

// The count a command works with: the numeric argument, or 1 when the binding gives a text
// (numarg is then the key code).
inline int count_of(int numarg, const void* arg) {
  return NuvWidget::is_text_arg(arg) ? 1 : numarg;
}

// Whether a text argument names `word`: blanks, tabs and double quotes around it do not count.
inline bool arg_is(const void* arg, const char* word) {
  if (!NuvWidget::is_text_arg(arg)) return false;
  const char* s = (const char*)arg;
  while (*s == ' ' || *s == '\t' || *s == '"') s++;
  size_t n = strlen(word);
  if (strncmp(s, word, n)) return false;
  for (s += n; *s; s++)
    if (*s != ' ' && *s != '\t' && *s != '"') return false;
  return true;
}

// The terminating zero of the delimiter string is a delimiter too, and no word runs over a
// line end whatever the mode says.
inline bool is_separator(const char* delims, unsigned char c) {
  return c == 0 || c == '\n' || strchr(delims, (char)c) != nullptr;
}

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 character starting at p: 2 to 4 for a lead byte followed by its
// continuation bytes, else 1. The end sentinel is a newline, so the look-ahead stops there.
inline int utf8_char_at(const unsigned char* p) {
  int n = raw_utf8_len(p);
  return n ? n : 1;
}

// Length of the UTF-8 character that ends just before p, never looking before start.
inline int utf8_char_before(const unsigned char* p, const unsigned char* start) {
  int room = (int)(p - start < 4 ? p - start : 4);
  if (room < 1) return 0;
  if (p[-1] < 0x80 || !is_continuation(p[-1])) return 1;
  if (room >= 2 && p[-2] >= 0xC0 && p[-2] <= 0xDF) return 2;
  if (room >= 3 && is_continuation(p[-2]) && p[-3] >= 0xE0 && p[-3] <= 0xEF) return 3;
  if (room >= 4 && is_continuation(p[-2]) && is_continuation(p[-3]) && p[-4] >= 0xF0 &&
      p[-4] <= 0xF7)
    return 4;
  return 1;
}

// Bytes taken by n characters from p forwards (backwards): one byte each, but one whole UTF-8
// sequence in a UTF-8 file. -1 when fewer than n characters lie that way.
inline int64_t char_bytes_forward(const NuvWidget& w, const unsigned char* p, int n) {
  if (n < 0) return -1;
  if (!w.utf8_file) return w.buf_end - p >= n ? n : -1;
  const unsigned char* q = p;
  for (int i = 0; i < n; i++) {
    if (q >= w.buf_end) return -1;
    q += utf8_char_at(q);
    if (q > w.buf_end) q = w.buf_end;
  }
  return q - p;
}

inline int64_t char_bytes_backward(const NuvWidget& w, const unsigned char* p, int n) {
  if (n < 0) return -1;
  if (!w.utf8_file) return p - w.buf_start >= n ? n : -1;
  const unsigned char* q = p;
  for (int i = 0; i < n; i++) {
    if (q <= w.buf_start) return -1;
    q -= utf8_char_before(q, w.buf_start);
  }
  return p - q;
}
