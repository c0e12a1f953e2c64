/*
 * Looks up each code point's packed table value (low four bits the break class, bit 16
 * pictographic, bit 32 emoji presentation): from a flat array below 0x10000, by binary search
 * above. Breaker applies the pair rules, carrying a count of regional indicators and the
 * pictograph-then-joiner state. certain_break gives the header's walks a context-free point to
 * restart from. Utf8Text lets a UTF-8 buffer feed those walks.
 */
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

// upper_bound needs kGraphemeRanges sorted by first. It finds the first range starting after cp,
// so only the one before it can hold cp; a cp past that range's last falls in a gap and is kOther.
uint8_t search(unsigned cp) {
  const GraphemeRange* end = kGraphemeRanges + sizeof kGraphemeRanges / sizeof kGraphemeRanges[0];
  const GraphemeRange* r = std::upper_bound(
      kGraphemeRanges, end, cp, [](unsigned c, const GraphemeRange& g) { return c < g.first; });
  if (r == kGraphemeRanges) return kOther;
  --r;
  return cp <= r->last ? r->value : (uint8_t)kOther;
}

// The first plane, where nearly all text is, read from a table of its own: measuring a line
// asks for two values a character.
struct PlaneZero {
  uint8_t v[0x10000];
  PlaneZero() {
    for (uint8_t& x : v) x = kOther;
    for (const GraphemeRange& r : kGraphemeRanges)
      for (unsigned c = r.first; c <= r.last && c < 0x10000; c++) v[c] = r.value;
  }
};

uint8_t value_of(unsigned cp) {
  if (cp < 0x10000) {
    // Built on the first call below 0x10000; a function-local static is initialised once, even
    // when threads race.
    static const PlaneZero* plane = new PlaneZero;   // kept for the process, as a table
    return plane->v[cp];
  }
  return search(cp);
}

// Jamo that continue a syllable: L before L, V, LV or LVT; V or LV before V or T; T or LVT before
// T.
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

namespace {

// The rules between two neighbours, given what came before them (UAX #29).
bool breaks_between(int a, uint8_t v, int regional_before, int pict_state) {
  int c = v & 15;
  // A negative class means nothing came before, so the first code point always starts a cluster.
  if (a < 0) return true;
  if (a == kCR && c == kLF) return false;
  if (a == kCR || a == kLF || a == kControl) return true;
  if (c == kCR || c == kLF || c == kControl) return true;
  if (hangul_joins(a, c)) return false;
  if (c == kExtend || c == kZWJ || c == kSpacingMark) return false;
  if (a == kPrepend) return false;
  // pict_state 2 means pictograph, extenders, then a joiner; a pictograph after that joiner stays
  // in the same cluster.
  if (a == kZWJ && (v & kPictBit) && pict_state == 2) return false;
  // regional_before counts the indicators before c. For R1 R2 R3: before R2 it is 1 (odd) and they
  // pair; before R3 it is 2 and a new flag starts.
  if (a == kRegional && c == kRegional) return regional_before % 2 == 0;
  return true;
}

}  // namespace

bool Breaker::breaks_before(unsigned cp) {
  uint8_t v = value_of(cp);
  int c = v & 15;
  // With kMaxCodePoints 32, the 33rd code point of a run without breaks starts a new cluster.
  bool brk = breaks_between(prev_, v, regional_, pict_) || length_ >= kMaxCodePoints;
  length_ = brk ? 1 : length_ + 1;
  regional_ = c == kRegional ? regional_ + 1 : 0;
  if (v & kPictBit) pict_ = 1;
  else if (c == kExtend && pict_ == 1) pict_ = 1;
  else if (c == kZWJ && pict_ == 1) pict_ = 2;
  else pict_ = 0;
  prev_ = c;
  return brk;
}

bool certain_break(unsigned a, unsigned b) {
  uint8_t va = value_of(a), vb = value_of(b);
  int ca = va & 15, cb = vb & 15;
  // A pair of regional indicators, a joiner before a pictograph: what came before decides.
  if ((ca == kRegional && cb == kRegional) || (ca == kZWJ && (vb & kPictBit))) return false;
  // No regional run and no pictograph state are passed, so this pair is judged as if nothing came
  // before it.
  return breaks_between(ca, vb, 0, 0);
}

namespace {

struct Utf8Text {
  const unsigned char* s;
  int64_t len;
  bool next(int64_t at, unsigned& cp, int& n) const {
    if (at >= len) return false;
    // At most four bytes, never past len, are given to the decoder.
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

bool emoji_cluster(const char* s, int len) {
  if (len < 1) return false;
  const unsigned char* u = (const unsigned char*)s;
  int n;
  unsigned first = decode_utf8(u, len, n);
  bool text_selector = false, emoji_selector = false, joined = false, keycap = false;
  int regional = class_of(first) == kRegional;
  for (int i = n, m; i < len; i += m) {
    unsigned cp = decode_utf8(u + i, len - i, m);
    if (cp == 0xFE0E) text_selector = true;
    else if (cp == 0xFE0F) emoji_selector = true;
    else if (cp == 0x200D || (cp >= 0x1F3FB && cp <= 0x1F3FF)) joined = true;
    else if (cp == 0x20E3) keycap = true;
    else if (class_of(cp) == kRegional) regional++;
  }
  // A flag is exactly two regional indicators.
  if (regional == 2) return true;
  // A keycap such as "1" needs both U+FE0F and U+20E3 after it.
  if ((first >= '0' && first <= '9') || first == '#' || first == '*') return keycap && emoji_selector;
  if (!pictographic(first) || text_selector) return false;
  return emoji_presentation(first) || emoji_selector || joined;
}

size_t utf8_cluster_end(const char* s, size_t len, size_t from) {
  Utf8Text t{(const unsigned char*)s, (int64_t)len};
  return (size_t)next_boundary(t, (int64_t)from);
}

}  // namespace grapheme
