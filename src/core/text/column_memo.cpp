/*
 * Keeps pixel x positions already known along one line measured from from_: sparse points at least
 * kStride bytes apart, plus last_, the end of the last measure. before and below_x return
 * whichever of the two is nearer, note adds points as a walk passes them, changed shifts or drops
 * them on an edit, and forget clears all.
 */
#include "core/text/column_memo.h"

#include <algorithm>

bool ColumnMemo::before(int64_t from, int64_t offset, Point& p) const {
  if (from != from_ || offset <= from) return false;
  auto it = std::upper_bound(points_.begin(), points_.end(), offset,
                             [](int64_t o, const Point& q) { return o < q.offset; });
  bool found = it != points_.begin();
  if (found) p = it[-1];
  // last_ is kept apart from points_, so it wins when it lies past the point found; offset -1
  // marks it unset.
  if (last_.offset >= 0 && last_.offset <= offset && (!found || last_.offset > p.offset)) {
    p = last_;
    found = true;
  }
  return found;
}

bool ColumnMemo::below_x(int64_t from, int x, Point& p) const {
  if (from != from_) return false;
  auto it = std::lower_bound(points_.begin(), points_.end(), x,
                             [](const Point& q, int v) { return q.x < v; });
  bool found = it != points_.begin();
  if (found) p = it[-1];
  if (last_.offset >= 0 && last_.x < x && (!found || last_.offset > p.offset)) {
    p = last_;
    found = true;
  }
  return found;
}

void ColumnMemo::note(int64_t from, const Point& p, bool last, bool take_over) {
  if (from != from_) {
    if (!take_over) return;
    forget();
    from_ = from;
  }
  if (p.offset <= from) return;
  if (last) {
    last_ = p;
    return;
  }
  int64_t kept = points_.empty() ? from : points_.back().offset;
  // Example: from 1000 and no points, a point at offset 5000 is skipped (4000 < 4096) while one at
  // 5096 is kept.
  if (p.offset - kept >= kStride) points_.push_back(p);
}

void ColumnMemo::changed(int64_t offset, int64_t removed, int64_t inserted) {
  if (from_ < 0) return;
  if (offset < from_) {
    if (offset + removed > from_) {
      forget();
      return;
    }
    int64_t d = inserted - removed;
    from_ += d;
    for (Point& p : points_) p.offset += d;
    if (last_.offset >= 0) last_.offset += d;
    return;
  }
  // Points within kRawMargin bytes of the edit go too, since a raw sequence there may join or
  // part.
  int64_t limit = offset - kRawMargin;
  while (!points_.empty() && points_.back().offset > limit) points_.pop_back();
  if (last_.offset > limit) last_.offset = -1;
}

void ColumnMemo::forget() {
  from_ = -1;
  points_.clear();
  last_.offset = -1;
}
