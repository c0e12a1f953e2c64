#include "core/text/grapheme.h"

#include <algorithm>

#include "core/text/wide_chars.h"

namespace grapheme {

namespace {

struct GraphemeRange {
  unsigned first, last;
  uint8_t value;
};

#include "core/text/grapheme_table.inc"

const uint8_t kPictBit = 16, kPresentationBit = 32;

uint8_t value_of(unsigned cp) {
  if (cp < 0x20) {
    Class c = cp == '\r' ? kCR : cp == '\n' ? kLF : kControl;
    return c;
  }
  if (cp < 0x7F) return kOther;
  const GraphemeRange* end = kGraphemeRanges + sizeof kGraphemeRanges / sizeof kGraphemeRanges[0];
  const GraphemeRange* r = std::upper_bound(
      kGraphemeRanges, end, cp, [](unsigned c, const GraphemeRange& g) { return c < g.first; });
  if (r == kGraphemeRanges) return kOther;
  --r;
  return cp <= r->last ? r->value : (uint8_t)kOther;
}

bool hangul_joins(int a, int b) {
  switch (a) {
    case kL: return b == kL || b == kV || b == kLV || b == kLVT;
    case kLV:
    case kV: return b == kV || b == kT;
    case kLVT:
    case kT: return b == kT;
    default: return false;
  }
}

}  // namespace

Class class_of(unsigned cp) { return (Class)(value_of(cp) & 15); }
bool pictographic(unsigned cp) { return value_of(cp) & kPictBit; }
bool emoji_presentation(unsigned cp) { return value_of(cp) & kPresentationBit; }

bool Breaker::breaks_before(unsigned cp) {
  uint8_t v = value_of(cp);
  int c = v & 15;
  bool pict = v & kPictBit;
  int a = prev_;
  bool brk;
  if (a < 0) brk = true;
  else if (a == kCR && c == kLF) brk = false;
  else if (a == kCR || a == kLF || a == kControl) brk = true;
  else if (c == kCR || c == kLF || c == kControl) brk = true;
  else if (hangul_joins(a, c)) brk = false;
  else if (c == kExtend || c == kZWJ || c == kSpacingMark) brk = false;
  else if (a == kPrepend) brk = false;
  else if (a == kZWJ && pict && pict_ == 2) brk = false;
  else if (a == kRegional && c == kRegional) brk = regional_ % 2 == 0;
  else brk = true;
  if (length_ >= kMaxCodePoints) brk = true;
  length_ = brk ? 1 : length_ + 1;
  regional_ = c == kRegional ? regional_ + 1 : 0;
  if (pict) pict_ = 1;
  else if (c == kExtend && pict_ == 1) pict_ = 1;
  else if (c == kZWJ && pict_ == 1) pict_ = 2;
  else pict_ = 0;
  prev_ = c;
  return brk;
}

bool certain_break(unsigned a, unsigned b) {
  int ca = class_of(a), cb = class_of(b);
  if ((ca == kRegional && cb == kRegional) || (ca == kZWJ && pictographic(b))) return false;
  Breaker br;
  br.breaks_before(a);
  return br.breaks_before(b);
}

namespace {

struct Utf8Text {
  const unsigned char* s;
  int64_t len;
  bool next(int64_t at, unsigned& cp, int& n) const {
    if (at >= len) return false;
    cp = decode_utf8(s + at, (int)std::min<int64_t>(len - at, 4), n);
    return true;
  }
  bool prev(int64_t at, unsigned& cp, int& n) const {
    if (at <= 0) return false;
    // A lead byte up to three bytes back whose sequence ends at `at`.
    for (int k = 2; k <= 4 && k <= at; k++) {
      int m;
      unsigned c = decode_utf8(s + at - k, k, m);
      if (m == k) {
        cp = c;
        n = k;
        return true;
      }
    }
    cp = s[at - 1];
    n = 1;
    return true;
  }
};

}  // namespace

size_t utf8_cluster_end(const char* s, size_t len, size_t from) {
  Utf8Text t{(const unsigned char*)s, (int64_t)len};
  return (size_t)next_boundary(t, (int64_t)from);
}

}  // namespace grapheme
