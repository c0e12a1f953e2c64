#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text/line_ends.h"
#include "widget/command_args.h"
#include "widget/nuv_widget.h"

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

// In a file that keeps its CR bytes, a CR before a newline is part of the line end: p is
// between the two, where nothing typed belongs.
inline bool after_kept_cr(const NuvWidget& w, const unsigned char* p) {
  return w.buffer->cr_line_ends && p > w.buf_start && p < w.buf_end && p[-1] == '\r' &&
         *p == '\n';
}

// Whether the hard line holding p ends in a kept CR-LF at or after p: a line split from it at p
// takes that ending, however the line is folded on screen. A last line without a line end
// has none to give.
inline bool splits_crlf_line(const NuvWidget& w, const unsigned char* p) {
  if (!w.buffer->cr_line_ends) return false;
  const unsigned char* e = p;
  while (e < w.buf_end && (*e != '\n' || w.is_soft_break(e))) e++;
  return e < w.buf_end && e > p && e[-1] == '\r';
}

// Text put at p with each newline ended as the line it splits: in a CR-LF line of a file that
// keeps its CR bytes, a newline with no CR before it gets one.
inline std::string line_ends_for(const NuvWidget& w, const unsigned char* p, const unsigned char* text,
                                 size_t len) {
  if (!memchr(text, '\n', len) || !splits_crlf_line(w, p)) return std::string((const char*)text, len);
  return crlf_ended(text, len);
}

// Length of the character starting at p, as a reader counts characters: a grapheme cluster
// whole (a letter with its marks, an emoji sequence), a kept CR with its newline.
inline int char_len_at(const NuvWidget& w, const unsigned char* p) {
  if (*p == '\r' && after_kept_cr(w, p + 1)) return 2;
  int n = w.cluster_len_at(p);
  return n ? n : 1;
}

// Length of the character that ends just before p, 0 at the buffer start.
inline int char_len_before(const NuvWidget& w, const unsigned char* p) {
  if (p <= w.buf_start) return 0;
  if (p - w.buf_start >= 2 && after_kept_cr(w, p - 1)) return 2;
  int n = w.cluster_len_before(p);
  return n ? n : 1;
}

// What BackSpace takes before p: the last mark of a letter with combining marks, as the marks
// were typed one by one; any other character whole (an emoji sequence is never left half).
inline int rubout_len_before(const NuvWidget& w, const unsigned char* p) {
  int mark = w.mark_len_before(p);
  return mark ? mark : char_len_before(w, p);
}

// Bytes taken by n characters from p forwards (backwards). -1 when fewer than n characters lie
// that way.
inline int64_t char_bytes_forward(const NuvWidget& w, const unsigned char* p, int n) {
  if (n < 0) return -1;
  if ((!w.raw || w.raw_empty()) && !w.buffer->cr_line_ends) return w.buf_end - p >= n ? n : -1;
  const unsigned char* q = p;
  for (int i = 0; i < n; i++) {
    if (q >= w.buf_end) return -1;
    q += char_len_at(w, q);
    if (q > w.buf_end) q = w.buf_end;
  }
  return q - p;
}

inline int64_t char_bytes_backward(const NuvWidget& w, const unsigned char* p, int n) {
  if (n < 0) return -1;
  if ((!w.raw || w.raw_empty()) && !w.buffer->cr_line_ends) return p - w.buf_start >= n ? n : -1;
  const unsigned char* q = p;
  for (int i = 0; i < n; i++) {
    if (q <= w.buf_start) return -1;
    q -= char_len_before(w, q);
  }
  return p - q;
}
