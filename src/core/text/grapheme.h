#pragma once
#include <cstddef>
#include <cstdint>

// Extended grapheme clusters: what a reader takes for one character (a letter with its
// combining marks, a Hangul syllable of jamo, an emoji with its modifiers or a sequence joined
// by ZWJ, a flag of two regional indicators). The cursor steps over them whole and the display
// draws each in the cells of its first character.
namespace grapheme {

enum Class : uint8_t {
  kOther, kCR, kLF, kControl, kExtend, kZWJ, kRegional, kPrepend, kSpacingMark,
  kL, kV, kT, kLV, kLVT
};

Class class_of(unsigned cp);
bool pictographic(unsigned cp);         // Extended_Pictographic
bool emoji_presentation(unsigned cp);   // shown as an emoji unless asked otherwise

// A cluster longer than this ends there: a stack of marks without end stays editable.
const int kMaxCodePoints = 32;

// Fed the code points of a text in order, tells where clusters begin.
class Breaker {
public:
  // True when a cluster starts at cp (always for the first one fed).
  bool breaks_before(unsigned cp);

private:
  int prev_ = -1;         // class of the code point before, -1 at the start
  int regional_ = 0;      // regional indicators just before
  int pict_ = 0;          // 1 after a pictograph and its extenders, 2 when a ZWJ follows them
  int length_ = 0;        // code points of the current cluster
};

// No text around a and b can join them into one cluster.
bool certain_break(unsigned a, unsigned b);

// Clusters of any text. `Text` reads code points at offsets:
//   bool next(int64_t at, unsigned& cp, int& len) const;   // the one starting at `at`
//   bool prev(int64_t at, unsigned& cp, int& len) const;   // the one ending at `at`
// both false where the text ends. Offsets are those of code point starts.
const int kMaxLookBack = 128;

// Where a walk may begin that finds the clusters around `at`: a certain boundary at or before it.
template <class Text>
int64_t walk_start(const Text& t, int64_t at) {
  unsigned after, before;
  int n;
  bool have_after = t.next(at, after, n);
  for (int i = 0; i < kMaxLookBack; i++) {
    if (!t.prev(at, before, n)) return at;
    if (have_after && certain_break(before, after)) return at;
    at -= n;
    after = before;
    have_after = true;
  }
  return at;
}

// The first cluster boundary after `at` (`at` itself where the text ends).
template <class Text>
int64_t next_boundary(const Text& t, int64_t at) {
  unsigned cp;
  int n;
  if (!t.next(at, cp, n)) return at;
  Breaker b;
  int64_t i = walk_start(t, at);
  while (t.next(i, cp, n)) {
    if (b.breaks_before(cp) && i > at) return i;
    i += n;
  }
  return i;
}

// The last cluster boundary before `at` (`at` itself where the text starts).
template <class Text>
int64_t previous_boundary(const Text& t, int64_t at) {
  unsigned cp;
  int n;
  if (!t.prev(at, cp, n)) return at;
  Breaker b;
  int64_t i = walk_start(t, at - n), last = i;
  while (i < at && t.next(i, cp, n)) {
    if (b.breaks_before(cp)) last = i;
    i += n;
  }
  return last;
}

// Whether a UTF-8 cluster is shown as an emoji picture: an emoji shown as one by default, a
// pictograph with the emoji variation selector, a skin tone or a joiner, a flag, a keycap.
bool emoji_cluster(const char* s, int len);

// UTF-8 text: the end of the cluster starting at `from` (a byte that starts no valid sequence
// counts as a character of its own).
size_t utf8_cluster_end(const char* s, size_t len, size_t from);

}  // namespace grapheme
