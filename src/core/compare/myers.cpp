#include "core/compare/myers.h"

#include <algorithm>
#include <cstring>

#include "core/compare/line_buffer.h"

namespace {

const uint64_t empty_key = ~(uint64_t)0;
const int memo_tries = 4;             // a full memo forgets pairs instead of scanning itself
const uint32_t memo_max = 1u << 22;   // slots; bounds the memo for very large texts

inline bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

DiffSide side_of(const Buffer& b, bool exact, const CommonLines& common) {
  DiffSide s;
  s.lines = b.lines();
  if (exact) {
    // Lines the texts share at their ends are never looked at again in an exact comparison:
    // they are neither split nor hashed.
    const int to = s.lines - common.tail;
    s.starts = b.starts(common.head, common.head_offset, to);
    s.hash = b.hashes(common.head, to);
  } else {
    s.starts = b.starts();
    s.hash = b.hashes();
    s.blank_free = b.blank_free_hashes();
  }
  return s;
}

// Bytes of line k, its newline included when it has one.
inline int line_size(const DiffSide& s, int k) { return (int)(s.starts[k + 1] - s.starts[k]); }
inline int text_size(const DiffSide& s, int k) {
  int n = line_size(s, k);
  return n > 0 && s.starts[k][n - 1] == '\n' ? n - 1 : n;
}

}  // namespace

Myers::Myers(const DiffSide& a, const DiffSide& b, bool exact)
    : A(a), B(b), exact_(exact), fuzzy_on(!exact) {
  // Far above what ordinary texts need (they take a few steps a line): the guard against
  // inputs that would keep the search busy for seconds.
  work_limit = 100000000 + 100 * ((uint64_t)a.lines + (uint64_t)b.lines);
}

Myers::Myers(const Buffer& a, const Buffer& b, bool exact)
    : Myers(a, b, exact, exact ? common_lines(a, b) : CommonLines{}) {}

Myers::Myers(const Buffer& a, const Buffer& b, bool exact, const CommonLines& common)
    : Myers(side_of(a, exact, common), side_of(b, exact, common), exact) {
  known_head = common.head;
  known_tail = common.tail;
}

Myers::~Myers() {
  delete[] memo_keys;
  delete[] memo_vals;
}

int Myers::memo_find(uint64_t key, bool& known, signed char& result) {
  if (!memo_keys) {
    uint64_t cap = 100 * ((uint64_t)A.lines + (uint64_t)B.lines);
    memo_cap = (uint32_t)std::max<uint64_t>(1, std::min<uint64_t>(cap, memo_max));
    memo_keys = new uint64_t[memo_cap];
    memo_vals = new signed char[memo_cap];
    std::fill(memo_keys, memo_keys + memo_cap, empty_key);
  }
  uint32_t x = (uint32_t)(key ^ (key >> 32));
  x = ((x >> 16) ^ x) * 0x45d9f3b;
  x = ((x >> 16) ^ x) * 0x45d9f3b;
  x = (x >> 16) ^ x;
  uint32_t slot = x % memo_cap;
  for (int t = 0; t < memo_tries; t++) {
    if (memo_keys[slot] == key) {
      known = memo_vals[slot] >= 0;
      result = memo_vals[slot];
      return (int)slot;
    }
    if (memo_keys[slot] == empty_key) {
      memo_keys[slot] = key;
      memo_vals[slot] = -1;
      known = false;
      return (int)slot;
    }
    slot = (uint32_t)(((uint64_t)slot + 13) % memo_cap);
  }
  known = false;
  return -1;
}

bool Myers::equal(int ia, int ib) {
  if (exact_) {   // the bytes alone: lines at the shared ends may have no hash
    int n = line_size(A, ia);
    return n == line_size(B, ib) && memcmp(A.starts[ia], B.starts[ib], (size_t)n) == 0;
  }
  if (A.open(ia) != B.open(ib)) return false;
  if (A.hash[ia] == B.hash[ib]) return true;
  if (!fuzzy_on) return false;
  // Short lines are measured again rather than looked up: a memo larger than the caches costs
  // more than they do.
  int slot = -1;
  if (line_size(A, ia) > 256 || line_size(B, ib) > 256) {
    bool known = false;
    signed char result = -1;
    slot = memo_find((uint64_t)ia * (uint64_t)B.lines + (uint64_t)ib, known, result);
    if (known) return result > 0;
  }
  fuzzy_work += 3;  // a fuzzy test costs a few steps of the walk
  if (fuzzy_count++ >= 55 * (uint64_t)A.lines) {
    fuzzy_on = false;
    return false;
  }
  bool same = similar(ia, ib);
  if (slot >= 0) memo_vals[slot] = same ? 1 : 0;
  return same;
}

// Equal without blanks, or long enough and sharing enough of their starts and ends.
bool Myers::similar(int ia, int ib) const {
  if (A.blank_free && B.blank_free && A.blank_free[ia] == B.blank_free[ib]) return true;
  int la = text_size(A, ia), lb = text_size(B, ib);
  if (la + 1 < 8 && lb + 1 < 8) return false;
  const unsigned char *sa = A.starts[ia], *ea = sa + la, *sb = B.starts[ib], *eb = sb + lb;
  const unsigned char *pa = sa, *pb = sb;
  while (pa < ea) {
    if (blank(*pa)) {
      pa++;
      continue;
    }
    while (pb < eb && blank(*pb)) pb++;
    if (pb >= eb || *pb != *pa) break;
    pa++;
    pb++;
  }
  float sim;
  if (pa >= ea) {
    sim = lb ? (float)la / (float)lb : 1.0f;
  } else if (pb >= eb) {
    sim = la ? (float)lb / (float)la : 1.0f;
  } else {
    const unsigned char *qa = ea, *qb = eb;  // the newlines match
    for (;;) {
      const unsigned char* ra = qa - 1;
      while (ra > pa && blank(*ra)) ra--;
      const unsigned char* rb = qb - 1;
      while (rb > pb && blank(*rb)) rb--;
      if (ra <= pa || rb <= pb || *ra != *rb) break;
      qa = ra;
      qb = rb;
    }
    int after = (int)(ea + 1 - qa);
    int before = (int)std::min(pa - sa, pb - sb);
    sim = (float)(after + before) / (float)(std::max(la, lb) + 1);
  }
  return sim >= 0.87f;
}

void Myers::emit(int kind, int a, int b, int count) {
  if (count > 0) cmds.push_back(DiffCmd{kind, a, b, count});
}

// The part before the middle snake by recursion, the part after it by the loop.
bool Myers::diff(int i, int n, int j, int m, uint64_t limit) {
  for (;;) {
    if (n == 0 || m == 0) {
      if (n > 0) emit(DIFF_DELETE, i, j, n);
      else emit(DIFF_INSERT, i, j, m);
      return true;
    }
    const int z = 2 * std::min(n, m) + 2;
    V.assign((size_t)z, 0);
    W.assign((size_t)z, 0);
    auto at = [z](std::vector<int>& v, int k) -> int& {
      int s = k % z;
      return v[(size_t)(s < 0 ? s + z : s)];
    };
    auto low = [n, m](int h) { return -h + 2 * std::max(0, h - m); };
    auto high = [n, m](int h) { return h - 2 * std::max(0, h - n); };
    const int delta = n - m;
    const bool odd = (delta & 1) != 0;
    int d = -1, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const int hmax = (n + m + 1) / 2;
    for (int h = 0; h <= hmax && d < 0; h++) {
      const int klo = low(h), khi = high(h);
      fuzzy_work += (uint64_t)(khi - klo + 2);
      if (fuzzy_work > limit) return false;
      for (int k = klo; k <= khi; k += 2) {
        int x = (k == -h || (k != h && at(V, k - 1) < at(V, k + 1))) ? at(V, k + 1) : at(V, k - 1) + 1;
        int y = x - k;
        const int sx = x, sy = y;
        while (x < n && y < m && equal(i + x, j + y)) x++, y++;
        fuzzy_work += (uint64_t)(x - sx);
        at(V, k) = x;
        const int kr = delta - k;
        if (odd && h > 0 && kr >= low(h - 1) && kr <= high(h - 1) && at(W, kr) + x >= n) {
          d = 2 * h - 1;
          x0 = sx, y0 = sy, x1 = x, y1 = y;
          break;
        }
      }
      if (d >= 0) break;
      for (int k = klo; k <= khi; k += 2) {
        int x = (k == -h || (k != h && at(W, k - 1) < at(W, k + 1))) ? at(W, k + 1) : at(W, k - 1) + 1;
        int y = x - k;
        const int sx = x, sy = y;
        while (x < n && y < m && equal(i + n - x - 1, j + m - y - 1)) x++, y++;
        fuzzy_work += (uint64_t)(x - sx);
        at(W, k) = x;
        const int kf = delta - k;
        if (!odd && kf >= klo && kf <= khi && at(V, kf) + x >= n) {
          d = 2 * h;
          x0 = n - x, y0 = m - y, x1 = n - sx, y1 = m - sy;
          break;
        }
      }
    }
    if (d < 0) return false;
    if (d > 1 || x1 > x0) {
      if (!diff(i, x0, j, y0, limit)) return false;
      i += x1, n -= x1, j += y1, m -= y1;
      continue;
    }
    if (n < m) emit(DIFF_INSERT, i + n, j + n, m - n);
    else if (n > m) emit(DIFF_DELETE, i + m, j + m, n - m);
    return true;
  }
}

const std::vector<DiffCmd>& Myers::process(bool compress) {
  cmds.clear();
  stopped_ = false;
  work = fuzzy_work = 0;
  std::vector<unsigned char> changed_a, changed_b;
  mark_changes(changed_a, changed_b);
  // Unmatched stretches, in order; for display each is compared again with similar lines
  // equal, within a budget for the whole and one for each stretch, past which it stays as the
  // first search left it.
  const uint64_t fuzzy_limit = 10000000 + 20 * ((uint64_t)A.lines + (uint64_t)B.lines);
  int i = known_head, j = known_head;   // the shared start is unchanged
  while (i < A.lines || j < B.lines) {
    if (i < A.lines && j < B.lines && !changed_a[(size_t)i] && !changed_b[(size_t)j]) {
      i++, j++;
      continue;
    }
    int i2 = i, j2 = j;
    while (i2 < A.lines && changed_a[(size_t)i2]) i2++;
    while (j2 < B.lines && changed_b[(size_t)j2]) j2++;
    if (i2 == A.lines || j2 == B.lines) i2 = A.lines, j2 = B.lines;  // nothing left to face
    const int n = i2 - i, m = j2 - j;
    bool done = false;
    if (fuzzy_on && n > 0 && m > 0 && fuzzy_work < fuzzy_limit) {
      const size_t mark = cmds.size();
      const uint64_t cap = 100000 + 4 * ((uint64_t)n + (uint64_t)m);
      done = diff(i, n, j, m, std::min(fuzzy_limit, fuzzy_work + cap));
      if (!done) cmds.resize(mark);
    }
    if (!done) {
      emit(DIFF_DELETE, i, j, n);
      emit(DIFF_INSERT, i + n, j, m);
    }
    i = i2, j = j2;
  }

  std::vector<DiffCmd> merged;
  for (const DiffCmd& c : cmds) {
    if (!merged.empty()) {
      DiffCmd& l = merged.back();
      if (c.kind == DIFF_DELETE && l.kind == DIFF_DELETE && l.line_a + l.count == c.line_a) {
        l.count += c.count;
        l.line_b = c.line_b;
        continue;
      }
      if (c.kind == DIFF_INSERT && l.kind == DIFF_INSERT && l.line_a == c.line_a &&
          l.line_b + l.count == c.line_b) {
        l.count += c.count;
        continue;
      }
    }
    merged.push_back(c);
  }
  std::reverse(merged.begin(), merged.end());
  if (!compress) {
    cmds.swap(merged);
    return cmds;
  }

  // Pairs a delete and an insert that touch into a change of as many lines as both have, and
  // keeps the rest as a delete or an insert.
  std::vector<DiffCmd> out;
  for (const DiffCmd& c : merged) {
    if (!out.empty()) {
      DiffCmd l = out.back();
      if (l.kind == DIFF_DELETE && c.kind == DIFF_INSERT && c.line_a == l.line_a) {
        const int a = l.line_a, d = l.count, nn = c.count;
        out.pop_back();
        if (d == nn) {
          out.push_back({DIFF_CHANGE, a, c.line_b, d});
        } else if (d > nn) {
          out.push_back({DIFF_CHANGE, a, c.line_b, nn});
          out.push_back({DIFF_DELETE, a + nn, l.line_b, d - nn});
        } else {
          out.push_back({DIFF_CHANGE, a, c.line_b + nn - d, d});
          out.push_back({DIFF_INSERT, a, c.line_b, nn - d});
        }
        continue;
      }
      if (l.kind == DIFF_INSERT && c.kind == DIFF_DELETE && c.line_a + c.count == l.line_a) {
        const int a = c.line_a, d = c.count, nn = l.count;
        out.pop_back();
        if (d == nn) {
          out.push_back({DIFF_CHANGE, a, c.line_b, d});
        } else if (d > nn) {
          out.push_back({DIFF_CHANGE, a + d - nn, l.line_b, nn});
          out.push_back({DIFF_DELETE, a, c.line_b, d - nn});
        } else {
          out.push_back({DIFF_CHANGE, a, c.line_b, d});
          out.push_back({DIFF_INSERT, a + d, l.line_b + d, nn - d});
        }
        continue;
      }
    }
    out.push_back(c);
  }
  // Descending positions; at one position a change goes before an insert, so that filler
  // lines added above the change never take its colour.
  auto rank = [](int kind) { return kind == DIFF_CHANGE ? 0 : kind == DIFF_DELETE ? 1 : 2; };
  std::stable_sort(out.begin(), out.end(), [&](const DiffCmd& x, const DiffCmd& y) {
    if (x.line_a != y.line_a) return x.line_a > y.line_a;
    return rank(x.kind) < rank(y.kind);
  });
  cmds.swap(out);
  return cmds;
}

bool Myers::print_script(FILE* out) const {
  std::vector<DiffCmd> asc(cmds.rbegin(), cmds.rend());
  // At one position the inserted lines go before the deleted ones: the reader moves forward only.
  std::stable_sort(asc.begin(), asc.end(), [](const DiffCmd& x, const DiffCmd& y) {
    if (x.line_a != y.line_a) return x.line_a < y.line_a;
    return x.kind == DIFF_INSERT && y.kind != DIFF_INSERT;
  });
  long long lines = 0, bytes = 0;
  for (const DiffCmd& c : asc) {
    if (c.kind == DIFF_INSERT) {
      lines += c.count;
      bytes += B.starts[c.line_b + c.count] - B.starts[c.line_b];
    } else if (c.kind == DIFF_DELETE) {
      lines -= c.count;
      bytes -= A.starts[c.line_a + c.count] - A.starts[c.line_a];
    }
  }
  char head[48];
  snprintf(head, sizeof head, "%lld %lld", lines, bytes);
  fprintf(out, "%-18s\n", head);
  for (const DiffCmd& c : asc) {
    if (c.kind == DIFF_INSERT) {
      long long n = B.starts[c.line_b + c.count] - B.starts[c.line_b];
      fprintf(out, "i %d (%d) (%lld)\n", c.line_a + 1, c.count, n);
      if (n && fwrite(B.starts[c.line_b], 1, (size_t)n, out) != (size_t)n) return false;
    } else if (c.kind == DIFF_DELETE) {
      long long n = A.starts[c.line_a + c.count] - A.starts[c.line_a];
      fprintf(out, "d %d (%d) (%lld)\n", c.line_a + 1, c.count, n);
    } else {
      return false;  // changes have no script form
    }
  }
  fputs("---------------------------------------------\n", out);
  return !ferror(out);
}
