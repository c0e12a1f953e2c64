#pragma once
#include <cstdint>
#include <vector>

// Pixel columns a view has already measured on one line: the x of known character boundaries,
// counted from the position the line is measured from (x 0 there). Finding the column of a
// position then measures only from the nearest known point before it, so that a key at the end
// of a very long line costs what changed, not the whole line.
//
// A known point stays right while the bytes and attributes from the line's start up to it stay
// as they are. Every edit is told here (BufferView::buffer_changed): the points after it go,
// and an edit before the line moves them. A point is only taken a few bytes before an edit,
// since a raw sequence can join or part across it. Whatever else changes how characters
// measure (fonts, tab stops, the octal display) must call forget().
class ColumnMemo {
public:
  struct Point {
    int64_t offset;   // from the buffer start
    int x;
  };
  static const int64_t kStride = 4096;   // bytes between two points kept along the line
  static const int64_t kRawMargin = 4;   // the longest raw sequence

  int64_t from() const { return from_; }
  // The known point of the line measured from `from` nearest before `offset` (at it included);
  // false when there is none.
  bool before(int64_t from, int64_t offset, Point& p) const;
  // The known point with the largest x below `x`; false when there is none.
  bool below_x(int64_t from, int x, Point& p) const;
  // A walk from `from` passed p: kept when it is a stride past the last point kept, or when
  // `last` (the end of a measure). A point of another line replaces this one's only when
  // `take_over` (the walk was long enough to be worth keeping).
  void note(int64_t from, const Point& p, bool last, bool take_over);
  // `removed` bytes at offset replaced by `inserted` ones (both equal: rewritten in place).
  void changed(int64_t offset, int64_t removed, int64_t inserted);
  void forget();

private:
  int64_t from_ = -1;
  std::vector<Point> points_;   // ascending, kStride apart or more
  Point last_ = {-1, 0};        // the end of the last measure
};
