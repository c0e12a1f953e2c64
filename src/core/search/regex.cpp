#include "core/search/regex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/buffer_view.h"
#include "core/text/wide_chars.h"

using namespace re_code;

namespace {

const int kCodeSize = 512;
const int kMaxGroups = 9;
const int kTemplateSize = 272;
const int kMaxTemplate = 255;               // stored characters
const int kResultSize = 260;
const int kMaxRanges = kCodeSize / 6;       // ranges of code points in one class
const unsigned kNoPoint = 0xFFFFFFFF;
// The work one line may take: enough for any linear search of it and for the backtracking of
// ordinary expressions, far below what a pathological one would do on a long line.
const uint64_t kLineSteps = 4000000;
const uint64_t kStepsPerByte = 64;

}  // namespace

unsigned char expbuf[kCodeSize];
bool circf = false;
int numbra = 0;
const unsigned char* braslist[kMaxGroups];
const unsigned char* braelist[kMaxGroups];
const char kReTooLong[] = "re too long.";
const ReChars* re_chars = nullptr;

namespace {

unsigned char replace_buf[kTemplateSize];
unsigned char replace_att[kTemplateSize];   // 1: the character was quoted
int replace_len = 0;
char genbuf[kResultSize];
const unsigned char* gen_origin[kResultSize];

unsigned char must[kCodeSize];              // the required literal of the compiled code
int must_len = 0;
bool first_class[256];                      // the members when the code begins with a class

// The text range of the current match: "." and classes stop at re_end, "$" matches there when
// it is a line end.
const unsigned char* re_end = nullptr;
bool re_eol = true;

// Work bound of the line being matched, in steps (items tried, bytes scanned): counted rather
// than timed, so that the same search on the same text always ends the same way.
uint64_t steps = 0, step_budget = 0;
bool exhausted = false;

bool tick(uint64_t n) {
  steps += n;
  if (steps > step_budget) exhausted = true;
  return exhausted;
}

const char* fail(const char* text) {
  expbuf[0] = 0;
  circf = false;
  numbra = 0;
  must_len = 0;
  return text;
}

// The longest run of unrepeated literals, a class of one member being one; group marks consume
// nothing and do not break a run.
void find_required_literal() {
  must_len = 0;
  int run = 0;
  unsigned char buf[kCodeSize];
  for (const unsigned char* ep = expbuf;;) {
    unsigned char op = *ep;
    if (op == CCHR) {
      buf[run++] = ep[1];
      ep += 2;
      continue;
    }
    if (op == CCL && ClassItem(ep).n_bytes == 1 && ClassItem(ep).n_ranges == 0) {
      buf[run++] = ClassItem(ep).bytes[0];
      ep += ClassItem(ep).size;
      continue;
    }
    if (op == CBRA || op == CKET) {
      ep += 2;
      continue;
    }
    if (run > must_len) {
      must_len = run;
      memcpy(must, buf, (size_t)run);
    }
    run = 0;
    if (op == CEOF) return;
    unsigned char kind = op & (unsigned char)~STAR;
    if (kind == CCL || kind == NCCL) {
      ep += ClassItem(ep).size;
    } else if (kind == CDOT || kind == CDOL) {
      ep += 1;
    } else {
      ep += 2;
    }
  }
}

inline bool in_class(const unsigned char* members, int n, unsigned char c) {
  return memchr(members, c, (size_t)n) != nullptr;
}

inline int char_len(const unsigned char* p) {
  if (!re_chars) return 1;
  int n = re_chars->len_at(p);
  return n > 1 && re_end - p >= n ? n : 1;
}

inline bool on_boundary(const unsigned char* p) { return !re_chars || re_chars->boundary(p); }

// The code point of the character of several bytes at p (len of them), kNoPoint when its
// bytes spell none.
unsigned point_of_sequence(const unsigned char* p, int len) {
  int n;
  unsigned cp = decode_utf8(p, len, n);
  return n == len ? cp : kNoPoint;
}

// Whether the class item k takes the character at p, of len bytes.
inline bool class_takes(const ClassItem& k, bool negated, const unsigned char* p, int len) {
  if (len == 1) return in_class(k.bytes, k.n_bytes, *p) != negated;
  unsigned cp = point_of_sequence(p, len);
  bool in = false;
  for (int i = 0; i < k.n_ranges && !in; i++) in = cp >= k.first(i) && cp <= k.last(i);
  return in != negated;
}

// One character back from lp, not before cur.
inline const unsigned char* step_back(const unsigned char* lp, const unsigned char* cur) {
  lp--;
  while (re_chars && lp > cur && !re_chars->boundary(lp)) lp--;
  return lp;
}

const unsigned char* advance(const unsigned char* lp, const unsigned char* ep);

// A repeated item took [cur, lp): try the rest from the longest repetition down to none.
const unsigned char* star(const unsigned char* cur, const unsigned char* lp, const unsigned char* ep) {
  if (tick((uint64_t)(lp - cur) + 1)) return nullptr;
  if (*ep == CEOF) return lp;
  if (*ep == CCHR) {
    // Only the positions holding the next literal can go on.
    const unsigned char* hi = lp < re_end ? lp + 1 : lp;
    while (hi > cur) {
      const unsigned char* q = (const unsigned char*)memrchr(cur, ep[1], (size_t)(hi - cur));
      if (!q) return nullptr;
      if (!on_boundary(q)) {
        hi = q;
        continue;
      }
      if (const unsigned char* r = advance(q, ep)) return r;
      if (exhausted) return nullptr;
      hi = q;
    }
    return nullptr;
  }
  for (;;) {
    if (const unsigned char* r = advance(lp, ep)) return r;
    if (exhausted || lp == cur) return nullptr;
    lp = step_back(lp, cur);
  }
}

const unsigned char* advance(const unsigned char* lp, const unsigned char* ep) {
  for (;;) {
    if (tick(1)) return nullptr;
    unsigned char op = *ep++;
    switch (op) {
    case CCHR:
      if (lp < re_end && *lp == *ep) {
        int n = char_len(lp);
        ep++;
        // A character of several bytes only as a whole: the next literals must spell the rest.
        for (int i = 1; i < n; i++, ep += 2)
          if (ep[0] != CCHR || ep[1] != lp[i]) return nullptr;
        lp += n;
        continue;
      }
      return nullptr;
    case CDOT:
      if (lp < re_end) {
        lp += char_len(lp);
        continue;
      }
      return nullptr;
    case CDOL:
      if (lp == re_end && re_eol) continue;
      return nullptr;
    case CEOF:
      return lp;
    case CCL:
    case NCCL: {
      ClassItem k(ep - 1);
      if (lp < re_end) {
        int len = char_len(lp);
        if (class_takes(k, op == NCCL, lp, len)) {
          lp += len;
          ep += k.size - 1;
          continue;
        }
      }
      return nullptr;
    }
    case CBRA:
      braslist[*ep] = lp;
      braelist[*ep] = nullptr;   // open: a back-reference to it inside fails
      ep++;
      continue;
    case CKET:
      braelist[*ep++] = lp;
      continue;
    case CBACK: {
      int g = *ep++;
      if (!braelist[g]) return nullptr;
      size_t len = (size_t)(braelist[g] - braslist[g]);
      if ((size_t)(re_end - lp) >= len && !memcmp(lp, braslist[g], len) && on_boundary(lp + len)) {
        lp += len;
        continue;
      }
      return nullptr;
    }
    case CDOT | STAR:
      return star(lp, re_end, ep);
    case CCHR | STAR: {
      const unsigned char* cur = lp;
      unsigned char c = *ep++;
      while (lp < re_end && *lp == c && char_len(lp) == 1) lp++;
      return star(cur, lp, ep);
    }
    case CCL | STAR:
    case NCCL | STAR: {
      const unsigned char* cur = lp;
      ClassItem k(ep - 1);
      bool negated = op == (NCCL | STAR);
      if (re_chars) {
        for (int len; lp < re_end && class_takes(k, negated, lp, len = char_len(lp));) lp += len;
      } else {
        while (lp < re_end && in_class(k.bytes, k.n_bytes, *lp) != negated) lp++;
      }
      return star(cur, lp, ep - 1 + k.size);
    }
    case CBACK | STAR: {
      int g = *ep++;
      // An unset or empty group repeats zero times: copies of nothing never end.
      if (!braelist[g] || braelist[g] == braslist[g]) continue;
      size_t len = (size_t)(braelist[g] - braslist[g]);
      const unsigned char* cur = lp;
      while ((size_t)(re_end - lp) >= len && !memcmp(lp, braslist[g], len) && on_boundary(lp + len))
        lp += len;
      if (tick((uint64_t)(lp - cur))) return nullptr;
      for (;;) {
        if (const unsigned char* r = advance(lp, ep)) return r;
        if (exhausted || lp == cur) return nullptr;
        lp -= len;
      }
    }
    default:
      return nullptr;
    }
  }
}

// Whether the single repeated item at ep (a byte or a class) takes c.
bool item_matches(const unsigned char* ep, unsigned char c) {
  unsigned char op = ep[0] & (unsigned char)~STAR;
  if (op == CCHR) return c == ep[1];
  ClassItem k(ep);
  return in_class(k.bytes, k.n_bytes, c) == (op == CCL);
}

// 1 and the match when the code matches at p, except an empty match at no_empty_at.
int try_at(const unsigned char* p, const unsigned char* no_empty_at, const unsigned char*& start,
           const unsigned char*& end) {
  if (!on_boundary(p)) return 0;
  const unsigned char* e = advance(p, expbuf);
  if (exhausted) return -1;
  if (!e || (e == p && p == no_empty_at)) return 0;
  start = p;
  end = e;
  return 1;
}

// The code point of the character that byte b stands for in the internal code.
unsigned point_of_code(unsigned char b) {
  unsigned char u[8];
  int n = (int)BufferView::chars_to_utf8(&b, u, 1);
  if (n < 2) return b;
  int k;
  return decode_utf8(u, n, k);
}

// The byte that begins the UTF-8 of code point cp.
unsigned char lead_byte(unsigned cp) {
  return (unsigned char)(cp < 0x800 ? 0xC0 | cp >> 6 : cp < 0x10000 ? 0xE0 | cp >> 12 : 0xF0 | cp >> 18);
}

// A member of a class as the pattern spells it: a byte of the internal code, or the UTF-8 of a
// character that code has no byte for, which the prompt keeps so. Only such a sequence is one:
// a Latin-1 letter followed by a symbol code ("Ã©") stays two members.
struct Member {
  bool wide;
  unsigned char byte;
  unsigned point;
  bool latin1() const { return !wide && point == byte; }
};

// The bytes of the character at sp when the pattern spells it as the UTF-8 the prompt keeps
// (its code point in point), 1 when it is a byte of the internal code.
int kept_char_len(const unsigned char* sp, unsigned& point) {
  int n;
  point = decode_utf8(sp, (int)strnlen((const char*)sp, 4), n);
  unsigned char own[4];
  return n > 1 && BufferView::utf2iso(sp, own, n) == n && !memcmp(own, sp, (size_t)n) ? n : 1;
}

Member read_member(const unsigned char*& sp) {
  unsigned cp;
  int n = kept_char_len(sp, cp);
  if (n > 1) {
    sp += n;
    return {true, 0, cp};
  }
  unsigned char b = *sp++;
  return {false, b, point_of_code(b)};
}

// Writes a class item at ep (see ClassItem): its one-byte members, and its ranges of code points
// as first and last.
unsigned char* put_class(unsigned char* ep, unsigned char op, const unsigned char* bytes,
                         int n_bytes, const unsigned (*ranges)[2], int n_ranges) {
  *ep++ = op;
  *ep++ = (unsigned char)(n_bytes & 0xFF);
  *ep++ = (unsigned char)(n_bytes >> 8);
  *ep++ = (unsigned char)n_ranges;
  for (int i = 0; i < n_bytes; i++) *ep++ = bytes[i];
  for (int i = 0; i < n_ranges; i++)
    for (unsigned cp : ranges[i]) {
      *ep++ = (unsigned char)(cp >> 16);
      *ep++ = (unsigned char)(cp >> 8);
      *ep++ = (unsigned char)cp;
    }
  return ep;
}

inline int class_size(int n_bytes, int n_ranges) { return 4 + n_bytes + 6 * n_ranges; }

const char* compile(const char* pattern) {
  exhausted = false;
  if (!pattern || !*pattern) return expbuf[0] ? nullptr : "No previous regular expression";
  const unsigned char* sp = (const unsigned char*)pattern;
  unsigned char* ep = expbuf;
  unsigned char* lastep = nullptr;
  unsigned char* wide_literal = nullptr;   // the last item, when a literal of several bytes
  unsigned wide_point = 0;                 // its code point
  int open[kMaxGroups], depth = 0, groups = 0;
  // Room for k more bytes and the closing CEOF 0, the whole staying below kCodeSize.
  auto room = [&](int k) { return (ep - expbuf) + k + 2 < kCodeSize; };
  circf = false;
  if (*sp == '^') {
    circf = true;
    sp++;
  }
  for (;;) {
    unsigned char c = *sp++;
    if (c == 0) {
      if (depth) return fail("unmatched \\(");
      *ep++ = CEOF;
      *ep++ = 0;
      break;
    }
    unsigned char* item = ep;
    if (c == '*') {
      // After an item it repeats it; first, or after a group mark, it is a literal.
      if (lastep && lastep == wide_literal) {
        // A character of several bytes repeats whole: a class of just that character.
        const unsigned one[1][2] = {{wide_point, wide_point}};
        ep = lastep;
        if (!room(class_size(0, 1))) return fail("Regular expression too long");
        ep = put_class(ep, CCL | STAR, nullptr, 0, one, 1);
        wide_literal = nullptr;
        continue;
      }
      if (lastep && *lastep != CBRA && *lastep != CKET) {
        *lastep |= STAR;
        continue;
      }
    } else if (c == '.') {
      if (!room(1)) return fail("Regular expression too long");
      *ep++ = CDOT;
      lastep = item;
      continue;
    } else if (c == '$' && !*sp) {
      if (!room(1)) return fail("Regular expression too long");
      *ep++ = CDOL;
      lastep = item;
      continue;
    } else if (c == '[') {
      unsigned char bytes[256];
      bool seen[256] = {};
      unsigned ranges[kMaxRanges][2];
      int n_bytes = 0, n_ranges = 0;
      auto add_byte = [&](unsigned char b) {
        if (!seen[b]) bytes[n_bytes++] = b;
        seen[b] = true;
      };
      auto add_points = [&](unsigned lo, unsigned hi) {
        if (n_ranges == kMaxRanges) return false;
        ranges[n_ranges][0] = lo;
        ranges[n_ranges++][1] = hi;
        return true;
      };
      auto add = [&](const Member& m) {
        if (m.wide) return add_points(m.point, m.point);
        add_byte(m.byte);
        return true;
      };
      // Between Latin-1 characters a range runs over the bytes, compared as signed; with a
      // character outside Latin-1 at either end, over the code points, taking every character
      // of the internal code between them and every character of several bytes. Either way
      // an end not above the start gives just the two ends.
      auto add_range = [&](const Member& from, const Member& to) {
        if (from.latin1() && to.latin1()) {
          for (int v = (signed char)from.byte + 1; v < (signed char)to.byte; v++)
            add_byte((unsigned char)v);
          add_byte(to.byte);
          return true;
        }
        if (to.point <= from.point) return add(to);
        for (int b = 1; b < 256; b++) {
          unsigned cp = point_of_code((unsigned char)b);
          if (cp >= from.point && cp <= to.point) add_byte((unsigned char)b);
        }
        return add_points(from.point, to.point);
      };
      bool negated = *sp == '^';
      if (negated) sp++;
      // The first member may be "]"; "-" first or last is a member.
      Member prev{};
      for (bool any = false;; any = true) {
        if (!*sp) return fail("missing ]");
        if (*sp == ']' && any) {
          sp++;
          break;
        }
        Member m = read_member(sp);
        if (any && !m.wide && m.byte == '-') {
          if (!*sp) return fail("missing ]");
          if (*sp == ']') {
            add_byte('-');
            sp++;
            break;
          }
          Member to = read_member(sp);
          if (!add_range(prev, to)) return fail("Regular expression too long");
          prev = to;
          continue;
        }
        if (!add(m)) return fail("Regular expression too long");
        prev = m;
      }
      if (!room(class_size(n_bytes, n_ranges))) return fail("Regular expression too long");
      ep = put_class(ep, negated ? NCCL : CCL, bytes, n_bytes, ranges, n_ranges);
      lastep = item;
      continue;
    } else if (c == '\\') {
      c = *sp;
      if (c) sp++;
      if (c == '(') {
        if (groups >= kMaxGroups) return fail("too many \\(\\) pairs");
        if (!room(2)) return fail("Regular expression too long");
        *ep++ = CBRA;
        *ep++ = (unsigned char)groups;
        open[depth++] = groups++;
        lastep = item;
        continue;
      }
      if (c == ')') {
        if (!depth) return fail("unmatched \\)");
        if (!room(2)) return fail("Regular expression too long");
        *ep++ = CKET;
        *ep++ = (unsigned char)open[--depth];
        lastep = item;
        continue;
      }
      if (c >= '1' && c <= '9') {
        if (!room(2)) return fail("Regular expression too long");
        *ep++ = CBACK;
        *ep++ = (unsigned char)(c - '1');
        lastep = item;
        continue;
      }
      if (!c) c = '\\';   // a trailing backslash stands for itself
    }
    // A literal character of several bytes is a literal of each; the matcher takes them as one
    // character, and a "*" after them repeats that character.
    int n = kept_char_len(sp - 1, wide_point);
    if (!room(2 * n)) return fail("Regular expression too long");
    *ep++ = CCHR;
    *ep++ = c;
    for (int i = 1; i < n; i++) {
      *ep++ = CCHR;
      *ep++ = *sp++;
    }
    lastep = item;
    wide_literal = n > 1 ? item : nullptr;
  }
  numbra = groups;
  find_required_literal();
  if (expbuf[0] == CCL || expbuf[0] == NCCL) {
    ClassItem k(expbuf);
    bool negated = expbuf[0] == NCCL;
    for (int c = 0; c < 256; c++) first_class[c] = in_class(k.bytes, k.n_bytes, (unsigned char)c) != negated;
    // A character of several bytes begins with its lead byte: one of those of the ranges, or
    // for a negated class any.
    for (int i = 0; i < k.n_ranges; i++) {
      if (negated || k.last(i) < 0x80) continue;
      for (int b = lead_byte(std::max(k.first(i), 0x80u)); b <= lead_byte(k.last(i)); b++) first_class[b] = true;
    }
    if (negated)
      for (int b = 0xC0; b <= 0xF7; b++) first_class[b] = true;
  }
  return nullptr;
}

// The pattern the code in expbuf was compiled from, empty when it was not: a count, a
// replace or a search that goes on repeats one pattern, compiled once. Only compile() and
// restore() write the code, so the code stays that of this pattern until the next of them.
std::string compiled_from;

// The compiled forms of the last patterns, the latest first: a query-replace or counts that
// go back and forth between a few patterns compile each of them once.
struct CompiledForm {
  std::string pattern;
  unsigned char code[kCodeSize];
  bool circf;
  int numbra;
  unsigned char must[kCodeSize];
  int must_len;
  bool first_class[256];
};
const size_t kKeptForms = 8;
std::vector<CompiledForm> kept_forms;

void keep(const char* pattern) {
  if (kept_forms.size() < kKeptForms) kept_forms.emplace_back();
  std::rotate(kept_forms.begin(), kept_forms.end() - 1, kept_forms.end());
  CompiledForm& f = kept_forms.front();
  f.pattern = pattern;
  memcpy(f.code, expbuf, sizeof f.code);
  f.circf = circf;
  f.numbra = numbra;
  memcpy(f.must, must, sizeof f.must);
  f.must_len = must_len;
  memcpy(f.first_class, first_class, sizeof f.first_class);
}

// The kept form of the pattern made current and moved first; false when none is kept.
bool restore(const char* pattern) {
  auto f = std::find_if(kept_forms.begin(), kept_forms.end(),
                        [&](const CompiledForm& k) { return k.pattern == pattern; });
  if (f == kept_forms.end()) return false;
  std::rotate(kept_forms.begin(), f, f + 1);
  const CompiledForm& k = kept_forms.front();
  memcpy(expbuf, k.code, sizeof expbuf);
  circf = k.circf;
  numbra = k.numbra;
  memcpy(must, k.must, sizeof must);
  must_len = k.must_len;
  memcpy(first_class, k.first_class, sizeof first_class);
  return true;
}

}  // namespace

const char* my_re_comp(const char* pattern) {
  if (pattern && *pattern && expbuf[0] && compiled_from == pattern) {
    exhausted = false;
    return nullptr;
  }
  if (pattern && *pattern && restore(pattern)) {
    exhausted = false;
    compiled_from = pattern;
    return nullptr;
  }
  const char* err = compile(pattern);
  if (pattern && *pattern) {
    if (err) {
      compiled_from.clear();
    } else {
      compiled_from = pattern;
      keep(pattern);
    }
  }
  return err;
}

bool re_work_ran_out() { return exhausted; }

int re_exec_range(const unsigned char* from, const unsigned char* to, bool bol, bool eol,
                  const unsigned char* no_empty_at, const unsigned char*& start,
                  const unsigned char*& end) {
  exhausted = false;
  if (!expbuf[0] || from > to) return 0;
  steps = 0;
  step_budget = kLineSteps + kStepsPerByte * (uint64_t)(to - from);
  re_end = to;
  re_eol = eol;
  for (int i = 0; i < kMaxGroups; i++) braslist[i] = braelist[i] = nullptr;
  if (circf) return bol ? try_at(from, no_empty_at, start, end) : 0;
  if (expbuf[0] == CCHR) {
    for (const unsigned char* p = from; p < to; p++) {
      p = (const unsigned char*)memchr(p, expbuf[1], (size_t)(to - p));
      if (!p) return 0;
      if (int r = try_at(p, no_empty_at, start, end)) return r;
    }
    return 0;
  }
  if (expbuf[0] == CCL || expbuf[0] == NCCL) {
    for (const unsigned char* p = from; p < to; p++) {
      if (!first_class[*p]) continue;
      if (int r = try_at(p, no_empty_at, start, end)) return r;
    }
    return 0;
  }
  // A leading ".*" that fails at the first position fails at every later one: it could have
  // reached whatever they reach.
  if (expbuf[0] == (CDOT | STAR)) return try_at(from, no_empty_at, start, end);
  // Likewise a leading repeated byte or class that fails at p, having taken [p, q), fails at
  // every start up to q: the rest of the code was tried at each of those places.
  const bool leading_run = !re_chars && (expbuf[0] == (CCHR | STAR) || expbuf[0] == (CCL | STAR) ||
                                         expbuf[0] == (NCCL | STAR));
  for (const unsigned char* p = from; p <= to; p++) {
    if (int r = try_at(p, no_empty_at, start, end)) return r;
    if (leading_run) {
      const unsigned char* q = p;
      while (q < to && item_matches(expbuf, *q)) q++;
      if (tick((uint64_t)(q - p))) return -1;
      p = q;
    }
  }
  return 0;
}

const char* my_re_exec(const char* text, const char*& start) {
  if (!text) return nullptr;
  const unsigned char* t = (const unsigned char*)text;
  const unsigned char *s, *e;
  if (re_exec_range(t, t + strlen(text), true, true, nullptr, s, e) != 1) return nullptr;
  start = (const char*)s;
  return (const char*)e;
}

const unsigned char* re_required_literal(int& len) {
  len = expbuf[0] ? must_len : 0;
  return must;
}

const char* _compsub(const char* pattern, const char* templ) {
  if (const char* err = my_re_comp(pattern)) return err;
  int n = 0;
  for (const unsigned char* t = (const unsigned char*)(templ ? templ : ""); *t; t++) {
    unsigned char quoted = 0;
    if (*t == '\\') {
      if (!t[1]) break;   // a trailing backslash quotes nothing
      t++;
      quoted = 1;
    }
    if (n >= kMaxTemplate) {
      replace_len = 0;
      return kReTooLong;
    }
    replace_buf[n] = *t;
    replace_att[n] = quoted;
    n++;
  }
  replace_len = n;
  return nullptr;
}

const char* _dosub(const unsigned char* start, const unsigned char* end, int* length) {
  char* gp = genbuf;
  char* const limit = genbuf + sizeof genbuf - 1;   // room for the NUL
  auto put = [&](const unsigned char* from, const unsigned char* to, bool text) {
    if (!from || !to || to <= from) return true;
    if (to - from > limit - gp) return false;
    for (const unsigned char* q = from; q < to; q++)
      gen_origin[gp - genbuf + (q - from)] = text ? q : nullptr;
    memcpy(gp, from, (size_t)(to - from));
    gp += to - from;
    return true;
  };
  for (int i = 0; i < replace_len; i++) {
    unsigned char c = replace_buf[i];
    bool ok;
    if (c == '&') {
      ok = put(start, end, true);
    } else if (replace_att[i] && c >= '1' && c < '1' + numbra) {
      ok = put(braslist[c - '1'], braelist[c - '1'], true);
    } else {
      ok = put(&replace_buf[i], &replace_buf[i] + 1, false);
    }
    if (!ok) return nullptr;
  }
  *gp = 0;
  if (length) *length = (int)(gp - genbuf);
  return genbuf;
}

const unsigned char* sub_origin(int i) {
  return i >= 0 && i < kResultSize ? gen_origin[i] : nullptr;
}
