/*
 * Implements the anchored, lazy pattern language declared in the header by walking the pattern
 * text directly, with no compiled form. atom_end and atom_matches step over and test one atom: an
 * escape, a class or a single byte. Matcher::match consumes atoms left to right and recurses only
 * to try the remainder after a repetition, and re_match wraps it to report either the whole match
 * or the group. xre_match and any_can_begin_with split a "|" list into a 256-byte buffer and try
 * each piece in order. re_length and can_begin_with inspect a pattern without any text.
 */
#include "core/modes/mode_pattern.h"

#include <cstring>

namespace mode_pattern {

namespace {

// The end of the atom at a (past a closed class), null for a class left open.
const char* atom_end(const char* a) {
  // An escape spans two bytes, or one when the backslash is the pattern's last byte.
  if (*a == '\\') return a[1] ? a + 2 : a + 1;
  if (*a != '[') return a + 1;
  const char* q = a + 1;
  if (*q == '^') q++;
  // Example: in "[]a]x" the leading ] is a member, so the result points at x.
  if (*q == ']') q++;                       // a leading ] is a member
  // Inside a class a backslash protects the next byte, so "[\]]" closes at the second ].
  for (; *q && *q != ']'; q++)
    if (*q == '\\' && q[1]) q++;
  return *q ? q + 1 : nullptr;
}

// Whether c is in the class starting at a, which must be closed. first lets a ] right after "[" or
// "[^" be a member. Each member is a byte or a range lo-hi, with "$" standing for the newline and
// a backslash taking the next byte literally. Example: "[a-c$]" accepts 'b' and '\n'.
bool in_class(const char* a, unsigned char c) {
  const char* q = a + 1;
  bool negate = *q == '^';
  if (negate) q++;
  bool found = false;
  bool first = true;
  while (*q && (*q != ']' || first)) {
    first = false;
    unsigned char lo = (unsigned char)*q;
    if (*q == '\\' && q[1]) lo = (unsigned char)*++q;
    else if (*q == '$') lo = '\n';
    q++;
    unsigned char hi = lo;
    // A "-" just before "]" is a literal member, not a range.
    if (*q == '-' && q[1] && q[1] != ']') {
      q++;
      hi = (unsigned char)*q;
      if (*q == '\\' && q[1]) hi = (unsigned char)*++q;
      q++;
    }
    if (c >= lo && c <= hi) found = true;
  }
  return found != negate;
}

// A lone trailing backslash matches no byte.
bool atom_matches(const char* a, unsigned char c) {
  switch (*a) {
    case '\\': return a[1] && (unsigned char)a[1] == c;
    case '.': return true;
    case '$': return c == '\n';
    case '[': return in_class(a, c);
    default: return (unsigned char)*a == c;
  }
}

// One match attempt: end bounds every read, and the group fields hold the most recent positions at
// which the group markers were passed.
struct Matcher {
  const unsigned char* end;
  const unsigned char* group_start = nullptr;
  const unsigned char* group_end = nullptr;
  bool opened = false, closed = false;

  // Every byte read goes through here, raising the shared farthest mark.
  bool reads(const char* p, const unsigned char* t) {
    if (t > farthest) farthest = t;
    return atom_matches(p, *t);
  }

  // The end of a match of p at t, or null.
  const unsigned char* match(const char* p, const unsigned char* t) {
    for (;;) {
      if (!*p) return t;
      if (p[0] == '\\' && p[1] == '(') {
        group_start = t;
        opened = true;
        p += 2;
        continue;
      }
      if (p[0] == '\\' && p[1] == ')') {
        group_end = t;
        closed = true;
        p += 2;
        continue;
      }
      const char* next = atom_end(p);
      if (!next) return nullptr;
      // When the atom matches the current byte, both "*" and "+" take it first, so "*" tries zero
      // repetitions only when it does not match. After that, one more byte is taken at a time
      // until the rest matches. Example: ".*x" on "ax" takes a, then the rest matches x, giving
      // length 2.
      if (*next == '*' || *next == '+') {
        const char* rest = next + 1;
        if (t < end && reads(p, t)) {
          t++;
        } else {
          if (*next == '+') return nullptr;
          p = rest;
          continue;
        }
        // Lazily: one more only while the rest does not match here.
        for (;;) {
          // At the end of the text the match succeeds only if the rest is nothing but group
          // closings, which are recorded there.
          if (t >= end) {
            // Only a closing group may remain.
            const char* r = rest;
            while (r[0] == '\\' && r[1] == ')') {
              group_end = t;
              closed = true;
              r += 2;
            }
            return *r ? nullptr : t;
          }
          // The remainder is tried here by recursion; another byte is taken only when it fails.
          const unsigned char* r = match(rest, t);
          if (r) return r;
          if (!reads(p, t)) return nullptr;
          t++;
        }
      }
      if (t < end && reads(p, t)) {
        t++;
        p = next;
        continue;
      }
      return nullptr;
    }
  }
};

}  // namespace

const unsigned char* farthest = nullptr;

int re_match(const char* pattern, const unsigned char* text, const unsigned char* end,
             const unsigned char** group) {
  // Empty text (text >= end) never matches, not even with an empty pattern.
  if (!pattern || !text || text >= end) return 0;
  // A leading "^" is skipped, since every match is anchored at text anyway.
  const char* p = *pattern == '^' ? pattern + 1 : pattern;
  Matcher m;
  m.end = end;
  const unsigned char* r = m.match(p, text);
  if (!r) return 0;
  // The group's length replaces the match length only when both markers were passed, in order;
  // otherwise the whole match is reported from text.
  if (m.opened && m.closed && m.group_end >= m.group_start) {
    if (group) *group = m.group_start;
    return (int)(m.group_end - m.group_start);
  }
  if (group) *group = text;
  return (int)(r - text);
}

int xre_match(const char* patterns, const unsigned char* text, const unsigned char* end,
              const unsigned char** group) {
  if (!patterns) return 0;
  // Without a "|" the pattern goes to re_match as it is. Otherwise each alternative is copied so
  // that it gets a terminator; alternatives of 256 bytes or more are skipped, and at most
  // kMaxAlternatives are tried.
  if (!strchr(patterns, '|')) return re_match(patterns, text, end, group);
  char one[256];
  const char* p = patterns;
  for (int n = 0; n < kMaxAlternatives; n++) {
    const char* bar = strchr(p, '|');
    size_t len = bar ? (size_t)(bar - p) : strlen(p);
    if (len < sizeof one) {
      memcpy(one, p, len);
      one[len] = 0;
      int r = re_match(one, text, end, group);
      if (r) return r;
    }
    if (!bar) break;
    p = bar + 1;
  }
  return 0;
}

// Walks atom by atom, counting one per atom and ignoring group markers. Example: "a\.b" counts 3,
// stays plain and is rewritten to "a.b"; "^ab" counts 2 but is not plain.
int re_length(char* pattern, bool& plain) {
  const char* q = pattern;
  plain = true;
  if (*q == '^') plain = false, q++;
  int n = 0;
  bool escapes = false;
  while (*q) {
    if (q[0] == '\\' && (q[1] == '(' || q[1] == ')')) {
      q += 2;
      continue;
    }
    if (*q == '*' || *q == '+') return plain = false, -1;
    if (*q == '.') plain = false;
    if (*q == '\\') escapes = true;
    if (*q == '[') plain = false;
    const char* e = atom_end(q);
    if (!e) return plain = false, -2;
    q = e;
    if (*q == '*' || *q == '+') return plain = false, -1;
    n++;
  }
  // The rewrite keeps "\(" and "\)" whole and drops the backslash of every other escape.
  if (plain && escapes) {
    char* w = pattern;
    for (const char* r = pattern; *r; r++) {
      if (r[0] == '\\' && r[1] && r[1] != '(' && r[1] != ')') r++;
      else if (r[0] == '\\' && r[1]) *w++ = *r++;
      *w++ = *r;
    }
    *w = 0;
  }
  return n;
}

// Walks the leading atoms: an atom that matches c decides yes, an atom followed by "*" may be
// skipped, and any other atom decides no. Example: "a*b" with 'b' skips a* and answers true.
bool can_begin_with(const char* pattern, unsigned char c) {
  const char* p = *pattern == '^' ? pattern + 1 : pattern;
  for (;;) {
    while (p[0] == '\\' && (p[1] == '(' || p[1] == ')')) p += 2;
    if (!*p) return true;
    const char* next = atom_end(p);
    if (!next) return false;
    if (atom_matches(p, c)) return true;
    if (*next != '*') return false;
    p = next + 1;
  }
}

// A null or empty list answers false; alternatives are split as in xre_match.
bool any_can_begin_with(const char* patterns, unsigned char c) {
  if (!patterns || !*patterns) return false;
  char one[256];
  const char* p = patterns;
  for (int n = 0; n < kMaxAlternatives; n++) {
    const char* bar = strchr(p, '|');
    size_t len = bar ? (size_t)(bar - p) : strlen(p);
    if (len < sizeof one) {
      memcpy(one, p, len);
      one[len] = 0;
      if (can_begin_with(one, c)) return true;
    }
    if (!bar) break;
    p = bar + 1;
  }
  return false;
}

}  // namespace mode_pattern
