#include "core/search/string_search.h"

#include <cstddef>
#include <cstring>

#include "core/search/kept_patterns.h"
#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"

// Case and accent folding: upper to lower case, accented Latin-1 letters to their base letter.
const unsigned char BufferView::_iso2ascii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA3, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x63, 0x65, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69,
    0x64, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x78, 0x6F, 0x75, 0x75, 0x75, 0x75, 0x79, 0x62, 0x62,
    0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x63, 0x65, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x69,
    0x64, 0x6E, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x78, 0x6F, 0x75, 0x75, 0x75, 0x75, 0x79, 0x62, 0x62,
};

SearchOptions search_options;
int64_t LongSearch::chunk = 8 << 20;
bool (*LongSearch::hook)(BufferView& v, double done) = nullptr;
int LongSearch::depth = 0;
char BufferView::search_pattern[256] = "";

// --- the skip tables ----------------------------------------------------------------------

SkipTable::SkipTable() {
  for (int16_t& s : skip) s = -1;
  pat[0] = 0;
}

void SkipTable::prepare(const unsigned char* pattern, int n, bool fold_case, bool backward_dir) {
  if (n < 0 || n > kMaxPattern) return;
  const unsigned char* f = BufferView::_iso2ascii;
  unsigned char folded[kMaxPattern];
  for (int i = 0; i < n; i++) folded[i] = fold_case ? f[pattern[i]] : pattern[i];
  if (len == n && fold == fold_case && backward == backward_dir && !memcmp(pat, folded, (size_t)n))
    return;
  for (int i = 0; i < len; i++) skip[pat[i]] = -1;
  memcpy(pat, folded, (size_t)n);
  pat[n] = 0;
  len = n;
  fold = fold_case;
  backward = backward_dir;
  if (backward_dir) {
    for (int i = n - 1; i >= 1; i--) skip[pat[i]] = (int16_t)i;
  } else {
    for (int i = 0; i < n - 1; i++) skip[pat[i]] = (int16_t)(n - 1 - i);
  }
}

namespace {

template <bool Fold>
const unsigned char* scan_forward(const SkipTable& t, const unsigned char* from, const unsigned char* end) {
  const unsigned char* f = BufferView::_iso2ascii;
  const ptrdiff_t n = t.len, size = end - from;
  const unsigned char last = t.pat[n - 1];
  for (ptrdiff_t i = n - 1; i < size;) {   // i: the text byte under the pattern's last byte
    unsigned char c = Fold ? f[from[i]] : from[i];
    if (c == last) {
      const unsigned char* s = from + i - (n - 1);
      ptrdiff_t k = 0;
      if (Fold) {
        while (k < n - 1 && f[s[k]] == t.pat[k]) k++;
      } else if (!memcmp(s, t.pat, (size_t)(n - 1))) {
        k = n - 1;
      }
      if (k == n - 1) return s;
    }
    int16_t shift = t.skip[c];
    i += shift < 0 ? n : shift;
  }
  return nullptr;
}

template <bool Fold>
const unsigned char* scan_backward(const SkipTable& t, const unsigned char* limit, const unsigned char* end) {
  const unsigned char* f = BufferView::_iso2ascii;
  const ptrdiff_t n = t.len;
  const unsigned char first = t.pat[0];
  for (ptrdiff_t i = (end - limit) - n; i >= 0;) {   // i: the window's first byte
    const unsigned char* s = limit + i;
    unsigned char c = Fold ? f[*s] : *s;
    if (c == first) {
      ptrdiff_t k = 1;
      if (Fold) {
        while (k < n && f[s[k]] == t.pat[k]) k++;
      } else if (!memcmp(s + 1, t.pat + 1, (size_t)(n - 1))) {
        k = n;
      }
      if (k == n) return s;
    }
    int16_t shift = t.skip[c];
    i -= shift < 0 ? n : shift;
  }
  return nullptr;
}

}  // namespace

const unsigned char* SkipTable::find_forward(const unsigned char* from, const unsigned char* end) const {
  if (len <= 0 || end - from < len) return nullptr;
  if (len == 1 && !fold) return (const unsigned char*)memchr(from, pat[0], (size_t)(end - from));
  return fold ? scan_forward<true>(*this, from, end) : scan_forward<false>(*this, from, end);
}

const unsigned char* SkipTable::find_backward(const unsigned char* limit, const unsigned char* end) const {
  if (len <= 0 || end - limit < len) return nullptr;
  if (len == 1 && !fold) return (const unsigned char*)memrchr(limit, pat[0], (size_t)(end - limit));
  return fold ? scan_backward<true>(*this, limit, end) : scan_backward<false>(*this, limit, end);
}

// --- searching the buffer -----------------------------------------------------------------

void move_cursor_far(BufferView& w, unsigned char* p) {
  if (!w.table_current() || p < w.buf_start || p > w.buf_end) {
    w.move_point_to(p);
    return;
  }
  w.point = p;
  w.attr_point = w.attr_start + (p - w.buf_start);
  w.set_cur_line();
}

namespace {

SkipTable forward_table, backward_table;   // shared by every widget, like the patterns

bool any_non_ascii(const char* pattern) {
  return (unsigned char)pattern[0] == BufferView::kAnyNonAscii && !pattern[1];
}

void remember_pattern(const BufferView& w, const char* pattern) {
  strncpy(BufferView::search_pattern, pattern, sizeof BufferView::search_pattern - 1);
  BufferView::search_pattern[sizeof BufferView::search_pattern - 1] = 0;
  kept_patterns::note(kept_patterns::kSearch, BufferView::search_pattern, w.is_secret());
}

}  // namespace

unsigned char* BufferView::forward_search(const char* pattern, unsigned char* from, unsigned char* end) {
  if (!pattern) return nullptr;
  if (from < buf_start) from = buf_start;
  if (end > buf_end) end = buf_end;
  size_t n = strlen(pattern);
  if (n == 0) return from;
  if (n > (size_t)SkipTable::kMaxPattern || from > end) return nullptr;
  forward_table.prepare((const unsigned char*)pattern, (int)n, !search_state.search_case_sensitive,
                        false);
  const unsigned char* s = forward_table.find_forward(from, end);
  // an occurrence never starts or ends inside a raw character
  while (s && !(raw_boundary(s) && raw_boundary(s + n)))
    s = forward_table.find_forward(s + 1, end);
  return s ? (unsigned char*)s + n : nullptr;
}

bool BufferView::forward_search(const char* pattern, bool remember) {
  // The skip tables return pointers into one array, and a match may span any two lines: the
  // text is searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  if (!pattern) return false;
  if (any_non_ascii(pattern)) {
    remember_pattern(*this, pattern);
    unsigned char* p = point;
    while (p < buf_end && *p < 0x80) p++;
    if (p >= buf_end) return false;
    move_cursor_far(*this, p + 1);
    return true;
  }
  if (remember) remember_pattern(*this, pattern);
  search_state.stopped = false;
  unsigned char* e = nullptr;
  int64_t n = (int64_t)strlen(pattern);
  if (!LongSearch::hook || buf_end - point <= LongSearch::chunk || n == 0) {
    e = forward_search(pattern, point, buf_end);
  } else {
    // An occurrence starting in a chunk lies wholly in it and the n - 1 bytes after.
    int64_t total = buf_end - point;
    unsigned char* from = point;
    LongSearch::depth++;
    LongSearch::hook(*this, 0);
    for (unsigned char* c = from; c < buf_end && !e; c += LongSearch::chunk) {
      if (c > from && !LongSearch::hook(*this, (double)(c - from) / (double)total)) {
        search_state.stopped = true;
        break;
      }
      unsigned char* stop = buf_end - c > LongSearch::chunk + n - 1 ? c + LongSearch::chunk + n - 1 : buf_end;
      e = forward_search(pattern, c, stop);
    }
    LongSearch::hook(*this, 1);
    LongSearch::depth--;
    if (search_state.stopped) return false;
  }
  if (!e || e == point) return false;
  move_cursor_far(*this, e);
  return true;
}

// An occurrence beginning exactly at from is passed over, so that a repeated search moves on;
// one whose last byte is at from counts.
unsigned char* BufferView::backward_search(const char* pattern, unsigned char* from, unsigned char* limit) {
  if (!pattern) return nullptr;
  if (limit < buf_start) limit = buf_start;
  if (from > buf_end) from = buf_end;
  size_t n = strlen(pattern);
  if (n == 0 || n > (size_t)SkipTable::kMaxPattern) return nullptr;
  unsigned char* end = n == 1 ? from : from + 1;
  if (end > buf_end) end = buf_end;
  if (end < limit) return nullptr;
  backward_table.prepare((const unsigned char*)pattern, (int)n, !search_state.search_case_sensitive,
                         true);
  const unsigned char* s = backward_table.find_backward(limit, end);
  while (s && !(raw_boundary(s) && raw_boundary(s + n)) && s + n - 1 > limit)
    s = backward_table.find_backward(limit, s + n - 1);
  return s && raw_boundary(s) && raw_boundary(s + n) ? (unsigned char*)s : nullptr;
}

bool BufferView::backward_search(const char* pattern) {
  // The skip tables return pointers into one array, and a match may span any two lines: the
  // text is searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  if (!pattern) return false;
  remember_pattern(*this, pattern);
  search_state.stopped = false;
  unsigned char* p = nullptr;
  if (any_non_ascii(pattern)) {
    for (unsigned char* q = point - 1; q >= buf_start && !p; q--)
      if (*q >= 0x80) p = q;
  } else if (!LongSearch::hook || point - buf_start <= LongSearch::chunk) {
    p = backward_search(pattern, point, buf_start);
  } else {
    // A chunk [lo, hi] holds the occurrences beginning at or after lo; the next one ends
    // where an occurrence beginning just before lo ends.
    int64_t n = (int64_t)strlen(pattern), total = point - buf_start;
    LongSearch::depth++;
    LongSearch::hook(*this, 0);
    for (unsigned char* hi = point; !p;) {
      if (hi < point && !LongSearch::hook(*this, (double)(point - hi) / (double)total)) {
        search_state.stopped = true;
        break;
      }
      unsigned char* lo = hi - buf_start > LongSearch::chunk ? hi - LongSearch::chunk : buf_start;
      p = backward_search(pattern, hi, lo);
      if (lo == buf_start) break;
      hi = n == 1 ? lo : lo + n - 2;
    }
    LongSearch::hook(*this, 1);
    LongSearch::depth--;
  }
  if (!p) return false;
  move_cursor_far(*this, p);
  return true;
}

int BufferView::getpos(const char* text) {
  // The skip tables return pointers into one array, and a match may span any two lines: the
  // text is searched in one piece (a search is a command, so the gap moves once, not per key).
  buffer->make_whole();
  if (buf_end == buf_start || !text || !*text) return -1;
  unsigned char* e = forward_search(text, buf_start, buf_end);
  return e ? (int)(e - buf_start) : -1;
}

int64_t IncrementalSteps::resume_from(const BufferView& v, const char* text, int64_t began,
                                      bool& fails) const {
  fails = false;
  size_t n = text_.size();
  bool extends = n > 0 && strlen(text) > n && !strncmp(text, text_.c_str(), n) &&
                 (unsigned char)text_[0] != BufferView::kAnyNonAscii;
  if (!extends || buffer_ != v.buffer || edits_ != v.edit_count || (v.raw && !v.raw->empty()))
    return began;
  if (match_ < 0) {
    fails = true;
    return began;
  }
  return match_;
}

void IncrementalSteps::found(const BufferView& v, const char* text, int64_t match) {
  text_ = text;
  match_ = match;
  buffer_ = v.buffer;
  edits_ = v.edit_count;
}
