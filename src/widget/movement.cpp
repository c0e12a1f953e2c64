#include <cstring>

#include "widget/nuv_widget.h"

int (*NuvWidget::mode_line_comment)(NuvMode*, const unsigned char*) = nullptr;

namespace {

// Widths come from the routines of the font selected last (8 px a character without a display).
int utf8_width(const unsigned char* s, int len) { return NuvWidget::string_width((const char*)s, len); }

bool is_delimiter(const char* delims, unsigned char c) {
  return c == 0 || strchr(delims, (char)c) != nullptr;
}

// n times: the delimiters, the word, and with `trailing` the delimiters after it.
unsigned char* skip_words(const char* d, unsigned char* p, unsigned char* end, int n, bool trailing) {
  for (int i = 0; i < n && p < end; i++) {
    while (p < end && is_delimiter(d, *p)) p++;
    while (p < end && !is_delimiter(d, *p)) p++;
    while (trailing && p < end && is_delimiter(d, *p)) p++;
  }
  return p;
}

}  // namespace

int NuvWidget::line_comment_at(const unsigned char* p) {
  return mode_line_comment ? mode_line_comment(eff_mode, p) : 0;
}

// --- characters and words -----------------------------------------------------------------

bool NuvWidget::forward_char(int n) {
  if (n < 0 || buf_end - point < n) return false;
  move_point_to(point + n);
  return true;
}

bool NuvWidget::backward_char(int n) {
  if (n < 0 || point - buf_start < n) return false;
  move_point_to(point - n);
  return true;
}

bool NuvWidget::forward_word(int n) {
  if (n < 0 || point >= buf_end) return false;
  move_point_to(skip_words(word_delimiters(), point, buf_end, n, true));
  return true;
}

bool NuvWidget::end_word(int n) {
  if (n < 0 || point >= buf_end) return false;
  move_point_to(skip_words(word_delimiters(), point, buf_end, n, false));
  return true;
}

bool NuvWidget::backward_word(int n) {
  if (n < 0 || point <= buf_start) return false;
  const char* d = word_delimiters();
  unsigned char* p = point;
  for (int i = 0; i < n && p > buf_start; i++) {
    while (p > buf_start && is_delimiter(d, p[-1])) p--;
    while (p > buf_start && !is_delimiter(d, p[-1])) p--;
  }
  move_point_to(p);
  return true;
}

bool NuvWidget::goto_location(unsigned char* p) {
  if (p == point || !p || p < buf_start || p > buf_end) return false;
  move_point_to(p);
  return true;
}

bool NuvWidget::swap_point_mark() {
  unsigned char* m = mark();
  if (!m || m == point || m < buf_start || m > buf_end) return false;
  mark() = point;
  move_point_to(m);
  return true;
}

void NuvWidget::end_of_buffer() {
  if (table_current()) {
    point = buf_end;
    attr_point = attr_end;
    cur_line = n_lines - 1;
  } else {
    move_point_to(buf_end);
  }
  col_stale = 1;
}

// --- lines --------------------------------------------------------------------------------

void NuvWidget::beginning_of_line() {
  unsigned char* p = point;
  while (p[-1] != '\n') p--;   // the leading sentinel stops the walk
  point = p;
  attr_point = attr_start + (p - buf_start);
  cur_col = 0;
  h_scroll = 0;
  col_stale = 0;
}

void NuvWidget::end_of_line() {
  unsigned char* p = (unsigned char*)memchr(point, '\n', (size_t)(buf_end - point));
  point = p ? p : buf_end;
  attr_point = attr_start + (point - buf_start);
  col_stale = 1;
}

// The leading sentinel's attribute is 0, so the walk back stops there; the end sentinel's too.
unsigned char* NuvWidget::beginning_of_line(unsigned char* p) {
  if (p < buf_start) return buf_start;
  if (p > buf_end) p = buf_end;
  for (;;) {
    while (p[-1] != '\n') p--;
    if (p == buf_start || !is_soft_break(p - 1)) return p;
    p--;
  }
}

unsigned char* NuvWidget::end_of_line(unsigned char* p) {
  if (p < buf_start) p = buf_start;
  if (p >= buf_end) return buf_end;
  for (;;) {
    p = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
    if (!p) return buf_end;
    if (!is_soft_break(p)) return p;
    p++;
  }
}

bool NuvWidget::next_line(int n) {
  if (n < 1) return false;
  unsigned char* p = point;
  for (int i = 0; i < n; i++) {
    p = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
    if (!p) return false;
    p++;
  }
  unsigned char* target = p + to_curcol(cur_col, p, attr_start + (p - buf_start), false);
  move_point_to(target > buf_end ? buf_end : target);
  return true;
}

bool NuvWidget::previous_line(int n) {
  if (n < 1) return false;
  unsigned char* p = point;
  while (p[-1] != '\n') p--;
  for (int i = 0; i < n; i++) {
    if (p <= buf_start) return false;
    p--;
    while (p[-1] != '\n') p--;
  }
  move_point_to(p + to_curcol(cur_col, p, attr_start + (p - buf_start), false));
  return true;
}

bool NuvWidget::next_page(int n) {
  if (n < 1) return false;
  make_lines(false);
  if (cur_line < 0) set_cur_line();
  int64_t d = (int64_t)(n_visible - 1) * n;
  if (d < 1 || top_line + d >= n_lines - 1) return false;
  if (cur_line + d >= n_lines) d = n_lines - 1 - cur_line;
  if (d < 1) return false;
  top_line += (int)d;
  next_line((int)d);
  return true;
}

// The view scrolls even when the cursor cannot follow.
bool NuvWidget::prev_page(int n) {
  if (n < 1 || top_line <= 0) return false;
  int64_t d = (int64_t)(n_visible - 1) * n;
  if (d > top_line) d = top_line;
  if (d < 1) return false;
  top_line -= (int)d;
  previous_line((int)d);
  return true;
}

// --- underlined stretches -------------------------------------------------------------------

namespace {
inline bool selected(unsigned char attr, unsigned char mask) {
  return attr >= 32 && (mask >> (attr >> 5)) & 1;
}
}  // namespace

bool NuvWidget::_next_underlined_word(unsigned char mask) {
  unsigned char* a = attr_point;
  while (a < attr_end && *a >= 32) a++;
  while (a < attr_end && !selected(*a, mask)) a++;
  if (a >= attr_end) return false;
  while (a < attr_end && selected(*a, mask)) a++;
  move_point_to(buf_start + (a - attr_start));
  return true;
}

bool NuvWidget::_prev_underlined_word(unsigned char mask) {
  unsigned char* a = attr_point;
  while (a > attr_start && a[-1] >= 32) a--;
  while (a > attr_start && !selected(a[-1], mask)) a--;
  if (a <= attr_start) return false;
  move_point_to(buf_start + (a - attr_start));
  return true;
}

// --- measuring ------------------------------------------------------------------------------

int NuvWidget::char_disp(const unsigned char& c, unsigned char* out) {
  if (octal) {
    if (c >= 0x20 && c <= 0x7E) {
      out[0] = c;
      out[1] = ' ';
      return 2;
    }
    out[0] = (unsigned char)('0' + (c >> 6));
    out[1] = (unsigned char)('0' + ((c >> 3) & 7));
    out[2] = (unsigned char)('0' + (c & 7));
    out[3] = ' ';
    return 4;
  }
  if (c == 0xA0 && monoline) {
    out[0] = '^';
    out[1] = 'J';
    return 2;
  }
  int row = c == 0xA4 ? 0 : c == 0xAA ? 1 : c == 0xBA ? 2 : c == 0xB4 ? 3 : -1;
  if (row >= 0 && utf8_symbols[row].text) {
    memcpy(out, utf8_symbols[row].text, (size_t)utf8_symbols[row].len);
    return utf8_symbols[row].len;
  }
  if (c < 0x20) {
    out[0] = '^';
    out[1] = (unsigned char)(c + 0x40);
    return 2;
  }
  out[0] = c;
  return 1;
}

int NuvWidget::char_width(const unsigned char& c, unsigned char* out) {
  if (!octal && c >= 0x80 && c <= 0x9F) return default_font_size;   // emoji image
  int n = char_disp(c, out);
  int w;
  bool symbol = !octal && (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4);
  if (symbol || out[0] < 0x80) {
    w = utf8_width(out, n);   // ASCII forms and the symbol rows are UTF-8 already
  } else {
    unsigned char u[2] = {(unsigned char)(0xC0 | (out[0] >> 6)), (unsigned char)(0x80 | (out[0] & 0x3F))};
    w = utf8_width(u, 2);     // one Latin-1 byte
  }
  if (!octal) {
    // a thin space inside guillemets
    int q = tab_width_px / (4 * (tab_equiv > 0 ? tab_equiv : 1));
    if (c == 0xAB) w += q;
    else if (c == 0xBB) w += q + 1;
  }
  return w;
}

int NuvWidget::char_advance(const unsigned char* p, const unsigned char* a, int x, int& len) {
  len = 1;
  if (*p == '\t') {
    int stop = tab_width_px > 0 ? tab_width_px : 1;
    return (x / stop + 1) * stop - x;
  }
  set_fl_font(style_map[a ? *a & 31 : 0][0]);
  if (!octal) {
    int n = raw_len_at(p);
    if (n) {
      len = n;
      unsigned char s[16];
      return utf8_width(s, (int)to_utf8(p, n, s, false));
    }
  }
  unsigned char out[8];
  return char_width(*p, out);
}

// A raw UTF-8 sequence is a character like any other: the cursor lands after it without
// `stop`, on it with `stop`, and never inside it.
int NuvWidget::to_curcol(int x, const unsigned char* line, const unsigned char* attrs, bool stop) {
  if (x < 1) return 0;
  int cx = 0;
  const unsigned char* p = line;
  while (*p != '\n') {
    int len;
    cx += char_advance(p, attrs ? attrs + (p - line) : nullptr, cx, len);
    if (cx >= x) return (int)((stop && *p != '\t' ? p : p + len) - line);
    p += len;
  }
  return (int)(p - line);
}

int NuvWidget::get_column(const unsigned char* from, const unsigned char* to) {
  int x = 0;
  const unsigned char* p = from;
  const unsigned char* a = attr_start + (from - buf_start);
  while (p < to && *p != '\n') {
    int len;
    x += char_advance(p, a, x, len);
    p += len;
    a += len;
  }
  return x;
}
