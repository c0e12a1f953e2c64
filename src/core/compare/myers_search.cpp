// The search on line equality: lines as class numbers, the common head and tail and the lines
// without a partner set aside, lines found once in each text as anchors on large inputs, then
// the linear-space middle-snake search with a cut-off that takes a good split once a search
// grows too costly.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/compare/myers.h"

namespace {

inline int line_size(const DiffSide& s, int k) { return (int)(s.starts[k + 1] - s.starts[k]); }

inline bool same_line(const DiffSide& a, int ia, const DiffSide& b, int ib, bool exact) {
  if (a.hash[ia] != b.hash[ib] || a.open(ia) != b.open(ib)) return false;
  if (!exact) return true;
  int n = line_size(a, ia);
  return n == line_size(b, ib) && memcmp(a.starts[ia], b.starts[ib], (size_t)n) == 0;
}

// Numbers the lines [a0, a1) of one text and [b0, b1) of the other: equal lines get one
// number. Counts how often each number occurs in each text.
struct LineClasses {
  std::vector<int> a, b;            // class of each line, from a0 and from b0
  std::vector<int> in_a, in_b;      // occurrences per class

  LineClasses(const DiffSide& A, int a0, int a1, const DiffSide& B, int b0, int b1, bool exact) {
    const size_t lines = (size_t)(a1 - a0) + (size_t)(b1 - b0);
    size_t cap = 16;
    while (cap < lines + lines / 2) cap *= 2;
    const int shift = 64 - __builtin_ctzll(cap);
    struct Slot {
      uint64_t hash;
      int cls;   // -1: empty
    };
    std::vector<Slot> slot(cap, Slot{0, -1});
    std::vector<const DiffSide*> rep_side;
    std::vector<int> rep_line;
    a.resize((size_t)(a1 - a0));
    b.resize((size_t)(b1 - b0));
    // The line hash mixes poorly into its low bits: the table index takes the high ones.
    auto home = [&](uint64_t h) { return (size_t)((h * 0x9E3779B97F4A7C15ull) >> shift); };
    auto number = [&](const DiffSide& s, int k, bool first) {
      const uint64_t h = s.key(s.hash, k);
      size_t i = home(h);
      for (;; i = (i + 1) & (cap - 1)) {
        const Slot& t = slot[i];
        if (t.cls < 0) break;
        if (t.hash == h && (!exact || same_line(*rep_side[(size_t)t.cls], rep_line[(size_t)t.cls], s, k, true))) {
          (first ? in_a : in_b)[(size_t)t.cls]++;
          return t.cls;
        }
      }
      const int c = (int)rep_line.size();
      slot[i] = Slot{h, c};
      rep_side.push_back(&s);
      rep_line.push_back(k);
      in_a.push_back(first ? 1 : 0);
      in_b.push_back(first ? 0 : 1);
      return c;
    };
    // The table is larger than the caches: the slot of a line a little further on is fetched
    // while this one is numbered.
    const int ahead = 16;
    for (int k = a0; k < a1; k++) {
      if (k + ahead < a1) __builtin_prefetch(&slot[home(A.hash[k + ahead])]);
      a[(size_t)(k - a0)] = number(A, k, true);
    }
    for (int k = b0; k < b1; k++) {
      if (k + ahead < b1) __builtin_prefetch(&slot[home(B.hash[k + ahead])]);
      b[(size_t)(k - b0)] = number(B, k, false);
    }
  }
};

struct Split {
  int x, y;
  bool lo_minimal, hi_minimal;  // whether each half is known to be cheap to compare exactly
};

// The middle-snake search over two sequences of class numbers, marking the unmatched ones.
class Search {
 public:
  Search(const std::vector<int>& xv, const std::vector<int>& yv, unsigned char* x_changed,
         unsigned char* y_changed, uint64_t& work, uint64_t limit, bool& stopped)
      : xv_(xv.data()), yv_(yv.data()), nx_((int)xv.size()), ny_((int)yv.size()), xc_(x_changed),
        yc_(y_changed), work_(work), limit_(limit), stopped_(stopped) {
    fd_store.resize((size_t)nx_ + (size_t)ny_ + 3);
    bd_store.resize((size_t)nx_ + (size_t)ny_ + 3);
    fd = fd_store.data() + ny_ + 1;
    bd = bd_store.data() + ny_ + 1;
    // A cost of about the square root of the diagonals, and never below 4,096: small inputs
    // always get a shortest script.
    uint64_t diags = (uint64_t)nx_ + (uint64_t)ny_ + 3;
    too_expensive = 1;
    for (; diags; diags >>= 2) too_expensive <<= 1;
    too_expensive = std::max(4096, too_expensive);
  }

  // anchors: pairs of lines taken as matched, in ascending order on both sides; the search
  // runs between them.
  void run(const std::vector<std::pair<int, int>>& anchors) {
    struct Task {
      int xoff, xlim, yoff, ylim;
      bool minimal;
    };
    std::vector<Task> todo;
    int x = nx_, y = ny_;
    for (size_t k = anchors.size(); k-- > 0;) {
      todo.push_back({anchors[k].first + 1, x, anchors[k].second + 1, y, false});
      x = anchors[k].first, y = anchors[k].second;
    }
    todo.push_back({0, x, 0, y, false});
    while (!todo.empty()) {
      Task t = todo.back();
      todo.pop_back();
      int xoff = t.xoff, xlim = t.xlim, yoff = t.yoff, ylim = t.ylim;
      while (xoff < xlim && yoff < ylim && xv_[xoff] == yv_[yoff]) xoff++, yoff++;
      while (xlim > xoff && ylim > yoff && xv_[xlim - 1] == yv_[ylim - 1]) xlim--, ylim--;
      if (xoff == xlim || yoff == ylim || stopped_) {
        std::fill(xc_ + xoff, xc_ + xlim, 1);
        std::fill(yc_ + yoff, yc_ + ylim, 1);
        continue;
      }
      Split s = diag(xoff, xlim, yoff, ylim, t.minimal);
      todo.push_back({s.x, xlim, s.y, ylim, s.hi_minimal});
      todo.push_back({xoff, s.x, yoff, s.y, s.lo_minimal});
    }
  }

 private:
  // The point where a shortest path crosses the middle of the rectangle; once the search has
  // cost too much (or the work limit is reached), the furthest point reached forward or
  // backward instead, whichever gets nearer its corner.
  Split diag(int xoff, int xlim, int yoff, int ylim, bool find_minimal) {
    const int dmin = xoff - ylim, dmax = xlim - yoff;
    const int fmid = xoff - yoff, bmid = xlim - ylim;
    int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd[fmid] = xoff;
    bd[bmid] = xlim;
    for (int c = 1;; c++) {
      uint64_t steps = 0;
      if (fmin > dmin) fd[--fmin - 1] = -1;
      else ++fmin;
      if (fmax < dmax) fd[++fmax + 1] = -1;
      else --fmax;
      for (int d = fmax; d >= fmin; d -= 2) {
        const int tlo = fd[d - 1], thi = fd[d + 1];
        const int x0 = tlo >= thi ? tlo + 1 : thi;
        int x = x0, y = x0 - d;
        while (x < xlim && y < ylim && xv_[x] == yv_[y]) x++, y++;
        steps += (uint64_t)(x - x0) + 1;
        fd[d] = x;
        if (odd && bmin <= d && d <= bmax && bd[d] <= x) {
          work_ += steps;
          return {x, y, true, true};
        }
      }
      if (bmin > dmin) bd[--bmin - 1] = INT_MAX;
      else ++bmin;
      if (bmax < dmax) bd[++bmax + 1] = INT_MAX;
      else --bmax;
      for (int d = bmax; d >= bmin; d -= 2) {
        const int tlo = bd[d - 1], thi = bd[d + 1];
        const int x0 = tlo < thi ? tlo : thi - 1;
        int x = x0, y = x0 - d;
        while (xoff < x && yoff < y && xv_[x - 1] == yv_[y - 1]) x--, y--;
        steps += (uint64_t)(x0 - x) + 1;
        bd[d] = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd[d]) {
          work_ += steps;
          return {x, y, true, true};
        }
      }
      work_ += steps;
      // Past a fifth of the limit the search hurries: it settles much sooner, and the
      // comparison ends with a script near the shortest rather than cut short.
      if (work_ > limit_) stopped_ = true;
      else if (work_ > limit_ / 5) {
        if (c < hurried_cost) continue;
      } else if (find_minimal || c < too_expensive) {
        continue;
      }

      int fxybest = -1, fxbest = 0;
      for (int d = fmax; d >= fmin; d -= 2) {
        int x = std::min(fd[d], xlim), y = x - d;
        if (ylim < y) x = ylim + d, y = ylim;
        if (fxybest < x + y) fxybest = x + y, fxbest = x;
      }
      int bxybest = INT_MAX, bxbest = 0;
      for (int d = bmax; d >= bmin; d -= 2) {
        int x = std::max(xoff, bd[d]), y = x - d;
        if (y < yoff) x = yoff + d, y = yoff;
        if (x + y < bxybest) bxybest = x + y, bxbest = x;
      }
      if ((xlim + ylim) - bxybest < fxybest - (xoff + yoff))
        return {fxbest, fxybest - fxbest, true, false};
      return {bxbest, bxybest - bxbest, false, true};
    }
  }

  const int* xv_;
  const int* yv_;
  int nx_, ny_;
  unsigned char* xc_;
  unsigned char* yc_;
  uint64_t& work_;
  uint64_t limit_;
  bool& stopped_;
  std::vector<int> fd_store, bd_store;
  int* fd;   // furthest x on each diagonal, forward; indexed from -(ny + 1)
  int* bd;   // nearest x on each diagonal, backward
  int too_expensive;
  static constexpr int hurried_cost = 256;
};

// The lines of one text the search leaves out (1): those whose class the other text lacks, and
// with frequent, lines whose class the other text holds many times when they sit inside a run
// of lines without partner, away from its ends.
std::vector<unsigned char> set_aside(const std::vector<int>& cls, const std::vector<int>& in_other,
                                     bool frequent) {
  const size_t n = cls.size();
  enum : unsigned char { keep = 0, lone = 1, common = 2 };
  std::vector<unsigned char> mark(n, keep);
  // Many: about the square root of the lines.
  int many = 5;
  for (size_t t = n / 64; (t >>= 2) > 0;) many *= 2;
  for (size_t k = 0; k < n; k++) {
    const int count = in_other[(size_t)cls[k]];
    mark[k] = count == 0 ? lone : frequent && count > many ? common : keep;
  }
  if (!frequent) return mark;
  for (size_t i = 0; i < n; i++) {
    if (mark[i] == common) {   // not after a line without partner: kept
      mark[i] = keep;
      continue;
    }
    if (mark[i] != lone) continue;
    // The run from i to the last line without partner before the next kept line.
    size_t end = i, commons = 0;
    while (end < n && mark[end] != keep) commons += mark[end++] == common;
    while (end > i && mark[end - 1] == common) mark[--end] = keep, commons--;
    const size_t length = end - i;
    if (commons * 4 > length) {
      for (size_t j = i; j < end; j++)
        if (mark[j] == common) mark[j] = keep;
    } else {
      // Frequent lines in a row, about the square root of a quarter of the run or more, are
      // kept: such a stretch is likely to match.
      size_t longest = 1;
      for (size_t t = length >> 2; (t >>= 2) > 0;) longest <<= 1;
      longest++;
      for (size_t j = i; j < end;) {
        if (mark[j] != common) {
          j++;
          continue;
        }
        size_t k = j;
        while (k < end && mark[k] == common) k++;
        if (k - j >= longest)
          for (size_t q = j; q < k; q++) mark[q] = keep;
        j = k;
      }
      // Near either end of the run, frequent lines are kept until three lines without partner
      // in a row, or one at least eight lines in.
      auto trim = [&](size_t from, int step) {
        int in_row = 0;
        for (size_t j = 0; j < length; j++) {
          const size_t at = from + (size_t)((long)j * step);
          if (j >= 8 && mark[at] == lone) break;
          if (mark[at] == common) mark[at] = keep, in_row = 0;
          else if (mark[at] == keep) in_row = 0;
          else if (++in_row == 3) break;
        }
      };
      trim(i, 1);
      trim(end - 1, -1);
    }
    i = end > i ? end - 1 : i;
  }
  for (unsigned char& m : mark) m = m != keep;
  return mark;
}

// Pairs of lines that occur once in each text with the lines on either side equal too: such
// a pair all but surely lies on a shortest path. The longest chain of them ascending on both
// sides cuts a large comparison into small ones.
std::vector<std::pair<int, int>> unique_pairs(const std::vector<int>& xv, const std::vector<int>& yv,
                                              const std::vector<int>& in_a, const std::vector<int>& in_b) {
  std::vector<int> where_y(in_a.size(), -1);
  for (size_t k = 0; k < yv.size(); k++)
    if (in_a[(size_t)yv[k]] == 1 && in_b[(size_t)yv[k]] == 1) where_y[(size_t)yv[k]] = (int)k;
  std::vector<int> xs, ys;
  for (size_t k = 1; k + 1 < xv.size(); k++) {
    const int j = where_y[(size_t)xv[k]];
    if (j > 0 && (size_t)j + 1 < yv.size() && xv[k - 1] == yv[(size_t)j - 1] &&
        xv[k + 1] == yv[(size_t)j + 1])
      xs.push_back((int)k), ys.push_back(j);
  }
  // Longest increasing run of ys: tails[l] ends the best chain of length l + 1.
  std::vector<int> tails, before(ys.size(), -1);
  for (size_t k = 0; k < ys.size(); k++) {
    size_t l = (size_t)(std::lower_bound(tails.begin(), tails.end(), (int)k,
                                         [&](int t, int) { return ys[(size_t)t] < ys[k]; }) -
                        tails.begin());
    if (l > 0) before[k] = tails[l - 1];
    if (l == tails.size()) tails.push_back((int)k);
    else tails[l] = (int)k;
  }
  std::vector<std::pair<int, int>> chain;
  for (int k = tails.empty() ? -1 : tails.back(); k >= 0; k = before[(size_t)k])
    chain.push_back({xs[(size_t)k], ys[(size_t)k]});
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

void Myers::mark_changes(std::vector<unsigned char>& changed_a, std::vector<unsigned char>& changed_b) {
  changed_a.assign((size_t)A.lines, 0);
  changed_b.assign((size_t)B.lines, 0);
  // For display, lines equal but for blanks and tabs are equal from the start.
  DiffSide A = this->A, B = this->B;
  if (!exact_ && A.blank_free && B.blank_free) A.hash = A.blank_free, B.hash = B.blank_free;
  int a0 = known_head, b0 = known_head, a1 = A.lines - known_tail, b1 = B.lines - known_tail;
  while (a0 < a1 && b0 < b1 && same_line(A, a0, B, b0, exact_)) a0++, b0++;
  while (a1 > a0 && b1 > b0 && same_line(A, a1 - 1, B, b1 - 1, exact_)) a1--, b1--;
  if (a0 == a1 || b0 == b1) {
    std::fill(changed_a.begin() + a0, changed_a.begin() + a1, 1);
    std::fill(changed_b.begin() + b0, changed_b.begin() + b1, 1);
    return;
  }
  LineClasses classes(A, a0, a1, B, b0, b1, exact_);
  // A line whose like the other text lacks cannot be matched: it is changed, and the search
  // runs on the others only. On larger texts, so do lines frequent in the other text that
  // stand among such lines: they would mostly pair by chance.
  const bool large = a1 - a0 >= 2000 || b1 - b0 >= 2000;
  std::vector<unsigned char> drop_a = set_aside(classes.a, classes.in_b, large);
  std::vector<unsigned char> drop_b = set_aside(classes.b, classes.in_a, large);
  std::vector<int> xv, yv, xi, yi;
  for (int k = a0; k < a1; k++) {
    if (drop_a[(size_t)(k - a0)]) changed_a[(size_t)k] = 1;
    else xv.push_back(classes.a[(size_t)(k - a0)]), xi.push_back(k);
  }
  for (int k = b0; k < b1; k++) {
    if (drop_b[(size_t)(k - b0)]) changed_b[(size_t)k] = 1;
    else yv.push_back(classes.b[(size_t)(k - b0)]), yi.push_back(k);
  }
  std::vector<unsigned char> xc(xv.size(), 0), yc(yv.size(), 0);
  std::vector<std::pair<int, int>> anchors;
  if (large) anchors = unique_pairs(xv, yv, classes.in_a, classes.in_b);
  Search(xv, yv, xc.data(), yc.data(), work, work_limit, stopped_).run(anchors);
  for (size_t k = 0; k < xc.size(); k++)
    if (xc[k]) changed_a[(size_t)xi[k]] = 1;
  for (size_t k = 0; k < yc.size(); k++)
    if (yc[k]) changed_b[(size_t)yi[k]] = 1;
}
