#include "core/search/regex_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/search/regex.h"

using namespace re_code;

namespace {

const int kCodeSize = sizeof expbuf;
const int kMaxItems = kCodeSize;                // every item takes at least one byte of code
const int kWords = kMaxItems / 64 + 1;          // positions 0 to kMaxItems
const int kMaxStates = 256;                     // beyond, the states are dropped and made anew
const int kHashSize = 1024;
// Table entries besides state numbers.
const int32_t kUnknown = -1;    // not computed yet
const int32_t kMatch = -2;      // the line holds a match
const int32_t kSkipLine = -3;   // nothing can match before the next line

// One item of the code, groups left out: the bytes it takes, and whether it repeats.
struct Item {
  uint64_t member[4];
  bool star;
};

bool has(const uint64_t* set, int j) { return (set[j >> 6] >> (j & 63)) & 1; }
void put(uint64_t* set, int j) { set[j >> 6] |= (uint64_t)1 << (j & 63); }

// An automaton over a sequence of items, in one direction. A state is the set of positions j
// reached so far in the line: the first j items have matched, from some start.
class LineDfa {
 public:
  // The items, start_anchor: a match starts only at the line's start, end_anchor: it ends only
  // at the line's end. every_match: the scan goes on past a match (leftmost() only).
  void build(const Item* items, int n, bool start_anchor, bool end_anchor, bool every_match = false) {
    memcpy(items_, items, sizeof(Item) * (size_t)n);
    n_ = n;
    every_match_ = every_match;
    words_ = n / 64 + 1;
    start_anchor_ = start_anchor;
    end_anchor_ = end_anchor;
    restart();
  }

  const unsigned char* forward(const unsigned char* from, const unsigned char* to, bool bol) {
    if (every_line_) return from;
    int32_t s = bol ? line_start_ : mid_line_;
    const unsigned char* p = from;
    while (p < to) {
      p = stay_forward(s, p, to);
      if (p == to) break;
      int32_t r = next_[s][*p];
      if (r < 0) {
        if (r == kUnknown) r = step(s, *p);
        if (r == kMatch) return p;
        if (r == kSkipLine) {
          p = (const unsigned char*)memchr(p, '\n', (size_t)(to - p));
          if (!p) return nullptr;
          continue;
        }
      }
      s = r;
      p++;
    }
    return accepts_at_end(s) ? to : nullptr;
  }

  const unsigned char* backward(const unsigned char* from, const unsigned char* to) {
    if (every_line_) return to;
    int32_t s = line_start_;
    const unsigned char* p = to;
    while (p > from) {
      p = stay_backward(s, from, p);
      if (p == from) break;
      int32_t r = next_[s][p[-1]];
      if (r < 0) {
        if (r == kUnknown) r = step(s, p[-1]);
        if (r == kMatch) return p[-1] == '\n' ? p : p - 1;
        if (r == kSkipLine) {
          const unsigned char* nl = (const unsigned char*)memrchr(from, '\n', (size_t)(p - from));
          if (!nl) return nullptr;
          p = nl + 1;
          continue;
        }
      }
      s = r;
      p--;
    }
    return accepts_at_end(s) ? from : nullptr;
  }

  // Built over the reversed items with every_match: the smallest p in [from, to] such that a
  // match of the reversed items reads back from `to` to p; null when there is none.
  const unsigned char* leftmost(const unsigned char* from, const unsigned char* to) {
    int32_t s = line_start_;
    const unsigned char* best = accepting_[s] ? to : nullptr;
    const unsigned char* p = to;
    while (p > from) {
      const unsigned char* q = stay_backward(s, from, p);
      if (q < p && accepting_[s]) best = q;
      p = q;
      if (p == from) break;
      int32_t r = next_[s][p[-1]];
      if (r == kUnknown) r = step(s, p[-1]);
      if (r == kSkipLine) break;
      s = r;
      p--;
      if (accepting_[s]) best = p;
    }
    return best;
  }

 private:
  bool accepts_at_end(int32_t s) const { return end_anchor_ && has(sets_[s], n_); }

  // Past the bytes that keep the scan in state s: most bytes, in the states the scan spends
  // its time in, and their look-ups do not wait for each other as the steps between states do.
  const unsigned char* stay_forward(int32_t s, const unsigned char* p, const unsigned char* to) const {
    const int32_t* row = next_[s];
    while (to - p >= 4 && row[p[0]] == s && row[p[1]] == s && row[p[2]] == s && row[p[3]] == s) p += 4;
    while (p < to && row[*p] == s) p++;
    return p;
  }
  const unsigned char* stay_backward(int32_t s, const unsigned char* from, const unsigned char* p) const {
    const int32_t* row = next_[s];
    while (p - from >= 4 && row[p[-1]] == s && row[p[-2]] == s && row[p[-3]] == s && row[p[-4]] == s) p -= 4;
    while (p > from && row[p[-1]] == s) p--;
    return p;
  }

  // The positions reached from the set by byte c, other than a newline.
  void successor(const uint64_t* from, unsigned char c, uint64_t* set) const {
    memset(set, 0, sizeof(uint64_t) * kWords);
    for (int w = 0; w < words_; w++) {
      for (uint64_t bits = from[w]; bits; bits &= bits - 1) {
        int j = w * 64 + __builtin_ctzll(bits);
        if (j >= n_ || !((items_[j].member[c >> 6] >> (c & 63)) & 1)) continue;
        put(set, items_[j].star ? j : j + 1);
      }
    }
    if (!start_anchor_) put(set, 0);
    close(set);
  }

  // The repeated items may be skipped: whoever reaches one reaches the position after it.
  void close(uint64_t* set) const {
    for (int j = 0; j < n_; j++)
      if (items_[j].star && has(set, j)) put(set, j + 1);
  }

  void restart() {
    count_ = 0;
    memset(slots_, 0, sizeof slots_);
    uint64_t set[kWords] = {};
    if (!start_anchor_) {
      put(set, 0);
      close(set);
    }
    mid_line_ = add(set);
    put(set, 0);
    close(set);
    line_start_ = add(set);
    every_line_ = !end_anchor_ && has(set, n_);
  }

  // The state of the set, made when new; -1 when the table is full.
  int32_t add(const uint64_t* set) {
    uint64_t h = 14695981039346656037ull;
    for (int w = 0; w < words_; w++) h = (h ^ set[w]) * 1099511628211ull;
    for (unsigned i = (unsigned)(h ^ (h >> 29)) & (kHashSize - 1);; i = (i + 1) & (kHashSize - 1)) {
      int s = slots_[i] - 1;
      if (s < 0) break;
      if (!memcmp(sets_[s], set, sizeof(uint64_t) * (size_t)words_)) return s;
    }
    if (count_ == kMaxStates) return -1;
    int s = count_++;
    memcpy(sets_[s], set, sizeof(uint64_t) * (size_t)words_);
    accepting_[s] = has(set, n_);
    bool empty = true;
    for (int w = 0; w < words_; w++) empty = empty && !set[w];
    // Anchored at the start, a state that reached nothing stays so until the line ends.
    int32_t fill = empty && start_anchor_ ? kSkipLine : kUnknown;
    for (int c = 0; c < 256; c++) next_[s][c] = fill;
    next_[s]['\n'] = kUnknown;
    unsigned i = (unsigned)(h ^ (h >> 29)) & (kHashSize - 1);
    while (slots_[i]) i = (i + 1) & (kHashSize - 1);
    slots_[i] = (int16_t)(s + 1);
    return s;
  }

  // The entry for byte c from state s, computed and kept.
  int32_t step(int32_t s, unsigned char c) {
    if (c == '\n') return next_[s][c] = accepts_at_end(s) ? kMatch : line_start_;
    uint64_t set[kWords];
    successor(sets_[s], c, set);
    if (!end_anchor_ && !every_match_ && has(set, n_)) return next_[s][c] = kMatch;
    int32_t t = add(set);
    if (t >= 0) return next_[s][c] = t;
    // Full: the states made so far go, the scan goes on from the new one.
    restart();
    return add(set);
  }

  Item items_[kMaxItems];
  int n_ = 0, words_ = 1;
  bool start_anchor_ = false, end_anchor_ = false;
  bool every_line_ = false;   // the empty line matches: so does every line
  bool every_match_ = false;
  int32_t line_start_ = 0, mid_line_ = 0;
  int count_ = 0;
  uint64_t sets_[kMaxStates][kWords];
  int32_t next_[kMaxStates][256];
  bool accepting_[kMaxStates];   // the state's set holds the end of the items
  int16_t slots_[kHashSize];   // state + 1, 0 when free
};

// The automata of the last expressions, the latest first: their states, made as texts asked
// for them, serve again when an expression comes back (a query-replace, alternating counts).
struct Automata {
  unsigned char code[kCodeSize];
  bool circf = false;
  bool scannable = false;
  LineDfa forward, backward, starts;
};
const size_t kKeptAutomata = 8;
std::vector<std::unique_ptr<Automata>> kept;
Item items[kMaxItems];

// The items of the compiled code, false when it holds a back-reference.
bool read_code(int& n, bool& dollar) {
  n = 0;
  dollar = false;
  for (const unsigned char* ep = expbuf; *ep != CEOF;) {
    unsigned char op = *ep;
    if (op == CBRA || op == CKET) {
      ep += 2;
      continue;
    }
    if (op == CDOL) {
      dollar = true;
      ep++;
      continue;
    }
    Item& it = items[n++];
    memset(it.member, 0, sizeof it.member);
    it.star = op & STAR;
    unsigned char kind = op & (unsigned char)~STAR;
    if (kind == CCHR) {
      put(it.member, ep[1]);
      ep += 2;
    } else if (kind == CDOT) {
      memset(it.member, 0xff, sizeof it.member);
      ep++;
    } else if (kind == CCL || kind == NCCL) {
      // Its one-byte members only: the automata read a byte as a character, so they serve
      // only texts without characters of several bytes, which no range of the class can take.
      ClassItem k(ep);
      for (int i = 0; i < k.n_bytes; i++) put(it.member, k.bytes[i]);
      if (kind == NCCL)
        for (uint64_t& w : it.member) w = ~w;
      ep += k.size;
    } else {
      return false;
    }
  }
  return true;
}

// Makes the automata of the compiled code the first kept: found, or built.
Automata& sync() {
  auto same = [](const std::unique_ptr<Automata>& a) {
    return a->circf == circf && !memcmp(a->code, expbuf, sizeof expbuf);
  };
  if (!kept.empty() && same(kept.front())) return *kept.front();
  auto found = std::find_if(kept.begin(), kept.end(), same);
  if (found != kept.end()) {
    std::rotate(kept.begin(), found, found + 1);
    return *kept.front();
  }
  // Default-initialised: the tables' pages are touched only as states are made.
  if (kept.size() < kKeptAutomata) kept.push_back(std::unique_ptr<Automata>(new Automata));
  std::rotate(kept.begin(), kept.end() - 1, kept.end());
  Automata& a = *kept.front();
  memcpy(a.code, expbuf, sizeof expbuf);
  a.circf = circf;
  int n;
  bool dollar;
  a.scannable = expbuf[0] && read_code(n, dollar);
  if (!a.scannable) return a;
  a.forward.build(items, n, circf, dollar);
  for (int i = 0, j = n - 1; i < j; i++, j--) {
    Item t = items[i];
    items[i] = items[j];
    items[j] = t;
  }
  a.backward.build(items, n, dollar, circf);
  a.starts.build(items, n, dollar, circf, true);
  return a;
}

}  // namespace

bool re_lines_scannable() { return sync().scannable; }

const unsigned char* re_scan_lines_forward(const unsigned char* from, const unsigned char* to,
                                           bool bol) {
  Automata& a = sync();
  return a.scannable ? a.forward.forward(from, to, bol) : from;
}

const unsigned char* re_scan_lines_backward(const unsigned char* from, const unsigned char* to) {
  Automata& a = sync();
  return a.scannable ? a.backward.backward(from, to) : to;
}

const unsigned char* re_leftmost_start(const unsigned char* from, const unsigned char* to) {
  Automata& a = sync();
  if (!a.scannable || a.circf) return from;
  return a.starts.leftmost(from, to);
}
