#include <cstring>

#include "widget/nuv_widget.h"

// Brace depth and bracket matching over C-like text: strings in double or single quotes,
// block comments and line comments hide brackets. Soft breaks are blanks here: only a hard
// newline ends a line comment.

namespace {

enum Lex { kCode, kDouble, kSingle, kBlock, kLine };

// Moves a forward scan over the token at p (a byte, a two-byte comment mark, or a backslash
// with the byte it escapes) and returns where the next token starts. `code` tells whether the
// byte at p is plain code, where a bracket counts.
const unsigned char* lex_forward(const NuvWidget& w, int& state, const unsigned char* p, bool& code) {
  code = false;
  unsigned char c = *p;
  if (c == '\\') return p + 2;
  switch (state) {
    case kCode:
      if (c == '"') state = kDouble;
      else if (c == '\'') state = kSingle;
      else if (c == '/' && p[1] == '*') state = kBlock;
      else if (c == '/' && p[1] == '/') state = kLine;
      else code = true;
      if (state == kBlock || state == kLine) return p + 2;
      break;
    case kDouble:
      if (c == '"') state = kCode;
      break;
    case kSingle:
      if (c == '\'') state = kCode;
      break;
    case kBlock:
      if (c == '*' && p[1] == '/') {
        state = kCode;
        return p + 2;
      }
      break;
    case kLine:
      if (c == '\n' && !w.is_soft_break(p)) state = kCode;
      break;
  }
  return p + 1;
}

// A quote after an odd number of backslashes is escaped. The newline sentinel before the text
// ends the count.
bool escaped(const unsigned char* q) {
  int n = 0;
  while (q[-1 - n] == '\\') n++;
  return n & 1;
}

// Where the line comment of [from, end) starts, or null: the first "//" met in code, so that
// two slashes inside a string or a block comment are not taken for one.
const unsigned char* line_comment_start(const NuvWidget& w, const unsigned char* from,
                                        const unsigned char* end) {
  int state = kCode;
  const unsigned char* p = from;
  while (p < end) {
    if (state == kCode && p[0] == '/' && p[1] == '/') return p;
    bool code;
    p = lex_forward(w, state, p, code);
  }
  return nullptr;
}

}  // namespace

int NuvWidget::block_level(unsigned char** outer) {
  if (outer) *outer = nullptr;
  int depth = 0;
  int state = kCode;
  const unsigned char* p = buf_start;
  while (p < point) {
    bool code;
    const unsigned char* next = lex_forward(*this, state, p, code);
    if (code && *p == '{') {
      if (depth == 0 && outer) *outer = (unsigned char*)p;
      depth++;
    } else if (code && *p == '}') {
      depth--;
    }
    p = next;
  }
  // The statement of an unbraced do, for, if or while on the line above is one level deeper.
  unsigned char* ls = beginning_of_line(point);
  if (ls > buf_start) {
    unsigned char* prev_end = ls - 1;
    unsigned char* q = beginning_of_line(prev_end);
    if (!memchr(q, '{', (size_t)(prev_end - q))) {
      while (*q == ' ' || *q == '\t') q++;
      static const char* const keywords[] = {"do", "for", "if", "while"};
      for (const char* k : keywords)
        if (!strncmp((const char*)q, k, strlen(k))) return depth + 1;
    }
  }
  return depth;
}

bool NuvWidget::find_close(int open, int close, bool c_syntax) {
  const unsigned char* q = (const unsigned char*)memchr(point, open, (size_t)(buf_end - point));
  if (!q) return false;
  int depth = 1;
  int state = kCode;
  for (q++; q < buf_end;) {
    bool counts = true;
    const unsigned char* next;
    if (c_syntax) {
      next = lex_forward(*this, state, q, counts);
    } else if (*q == '\\') {
      q += 2;
      continue;
    } else {
      next = q + 1;
    }
    if (counts && *q == open) {
      depth++;
    } else if (counts && *q == close && --depth == 0) {
      col_stale = 1;
      move_point_to((unsigned char*)q + 1);
      return true;
    }
    q = next;
  }
  return false;
}

int NuvWidget::find_open_(int open, int close, unsigned char* from, bool c_syntax) {
  if (!from || from < buf_start) return -1;
  if (from > buf_end) from = buf_end;
  const unsigned char* q = from - 1;
  while (q >= buf_start && *q != close) q--;
  if (q < buf_start) return -1;
  int depth = 1;
  int state = kCode;
  for (q--; q >= buf_start; q--) {
    unsigned char c = *q;
    if (!c_syntax) {
      if (c == close) depth++;
      else if (c == open && --depth == 0) return (int)(point - q);
      continue;
    }
    switch (state) {
      case kCode:
        if (c == '\n') {
          // Entering the line above from its end: skip its line comment, if any.
          if (!is_soft_break(q)) {
            const unsigned char* cs = line_comment_start(*this, beginning_of_line((unsigned char*)q), q);
            if (cs) q = cs;
          }
        } else if (c == '"' && !escaped(q)) {
          state = kDouble;
        } else if (c == '\'' && !escaped(q)) {
          state = kSingle;
        } else if (c == '/' && q > buf_start && q[-1] == '*') {
          state = kBlock;
          q--;
        } else if (c == close) {
          depth++;
        } else if (c == open && --depth == 0) {
          return (int)(point - q);
        }
        break;
      case kDouble:
        if (c == '"' && !escaped(q)) state = kCode;
        break;
      case kSingle:
        if (c == '\'' && !escaped(q)) state = kCode;
        break;
      case kBlock:
        if (c == '*' && q > buf_start && q[-1] == '/') {
          state = kCode;
          q--;
        }
        break;
    }
  }
  return -1;
}

bool NuvWidget::find_open(int open, int close, bool c_syntax) {
  int d = find_open_(open, close, point, c_syntax);
  if (d < 1) return false;
  col_stale = 1;
  move_point_to(point - d);
  return true;
}
