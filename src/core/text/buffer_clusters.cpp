#include "core/text/buffer_view.h"
#include "core/text/grapheme.h"
#include "core/text/raw_ranges.h"
#include "core/text/wide_chars.h"

// Grapheme clusters of the buffer's text. A line is read by code points: a raw character is
// its UTF-8, an emoji or symbol code the character it stands for, any other byte its Latin-1
// character. Newlines always end a cluster (a kept CR before one is the commands' concern).

namespace {

unsigned table_code_point(const UTF8Code& row, unsigned fallback) {
  if (!row.text || row.len < 1) return fallback;
  int n;
  return decode_utf8((const unsigned char*)row.text, row.len, n);
}

unsigned code_point(const unsigned char* p, int raw) {
  if (raw) {
    int n;
    return decode_utf8(p, raw, n);
  }
  unsigned char c = *p;
  if (c >= 0x80 && c <= 0x9F) return table_code_point(BufferView::utf8_emojis[c - 0x80], c);
  if (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4)
    return table_code_point(BufferView::utf8_symbols[BufferView::symbol_to_utf8(c)], c);
  return c;
}

struct LineText {
  const BufferView& v;
  RawCursor* walk;
  bool next(int64_t at, unsigned& cp, int& n) const {
    const unsigned char* p = v.buf_start + at;
    if (p >= v.buf_end || *p == '\n') return false;
    int raw = walk ? v.raw_len_at(p, *walk) : v.raw_len_at(p);
    cp = code_point(p, raw);
    n = raw ? raw : 1;
    return true;
  }
  bool prev(int64_t at, unsigned& cp, int& n) const {
    const unsigned char* p = v.buf_start + at;
    if (p <= v.buf_start || p[-1] == '\n') return false;
    int raw = v.raw_len_before(p);
    n = raw ? raw : 1;
    cp = code_point(p - n, raw);
    return true;
  }
};

}  // namespace

// Two one-byte codes never join: only raw characters (marks, joiners, regional indicators,
// jamo) make clusters longer than one character.
int BufferView::cluster_len_at(const unsigned char* p, RawCursor* walk, int raw_at_p) const {
  if (p < buf_start || p >= buf_end) return 0;
  if (*p == '\n') return 1;
  int raw = raw_at_p >= 0 ? raw_at_p : walk ? raw_len_at(p, *walk) : raw_len_at(p);
  int len = raw ? raw : 1;
  const unsigned char* q = p + len;
  if (q >= buf_end || *q == '\n' || raw_empty()) return len;
  if (!raw && walk && walk->at >= 0) {
    // Before the next raw range the walk knows of: a one-byte code, which joins nothing.
    int64_t off = q - base_of(q);
    if (off >= walk->at && off < walk->start && off < walk->end) return len;
  }
  int next_raw = walk ? raw_len_at(q, *walk) : raw_len_at(q);
  if (!raw && !next_raw) return len;
  // Most neighbours (letters of a script without marks) end a cluster whatever surrounds them.
  if (grapheme::certain_break(code_point(p, raw), code_point(q, next_raw))) return len;
  LineText t{*this, walk};
  int64_t at = p - buf_start;
  return (int)(grapheme::next_boundary(t, at) - at);
}

int BufferView::cluster_len_before(const unsigned char* p) const {
  if (p <= buf_start || p > buf_end) return 0;
  if (p[-1] == '\n') return 1;
  int raw = raw_len_before(p);
  int len = raw ? raw : 1;
  const unsigned char* q = p - len;
  if (raw_empty() || q <= buf_start || q[-1] == '\n') return len;
  int before_raw = raw_len_before(q);
  if (!raw && !before_raw) return len;
  if (grapheme::certain_break(code_point(q - (before_raw ? before_raw : 1), before_raw),
                              code_point(q, raw)))
    return len;
  LineText t{*this, nullptr};
  int64_t at = p - buf_start;
  return (int)(at - grapheme::previous_boundary(t, at));
}

bool BufferView::cluster_boundary(const unsigned char* p) const {
  if (p <= buf_start || p >= buf_end || p[-1] == '\n' || *p == '\n') return true;
  // The cluster of the character before p ends at p.
  int back = raw_len_before(p);
  if (!back) back = 1;
  return cluster_len_at(p - back) == back;
}

int BufferView::mark_len_before(const unsigned char* p) const {
  int len = cluster_len_before(p);
  int raw = raw_len_before(p);
  if (!raw || len <= raw) return 0;
  LineText t{*this, nullptr};
  int64_t at = p - buf_start;
  unsigned cp;
  int n;
  t.prev(at, cp, n);
  grapheme::Class c = grapheme::class_of(cp);
  if ((c != grapheme::kExtend && c != grapheme::kSpacingMark) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
      (cp >= 0xFE00 && cp <= 0xFE0F))
    return 0;
  for (int64_t i = at - len; i < at && t.next(i, cp, n); i += n)
    if (grapheme::pictographic(cp) || grapheme::class_of(cp) == grapheme::kRegional ||
        grapheme::class_of(cp) == grapheme::kZWJ)
      return 0;
  return raw;
}
