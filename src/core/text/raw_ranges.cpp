#include "core/text/raw_ranges.h"

#include <cstring>
#include <new>

RawRanges::~RawRanges() { delete[] a_; }

RawRanges::Range RawRanges::at(int64_t i) const {
  return i < front_ ? a_[i] : real_back(i - front_);
}

bool RawRanges::reserve(int64_t n) {
  if (n <= cap_) return true;
  int64_t cap = cap_ * 2 > n ? cap_ * 2 : n;
  if (cap < 16) cap = 16;
  Range* a = new (std::nothrow) Range[(size_t)cap];
  if (!a) return false;
  if (front_) memcpy(a, a_, (size_t)front_ * sizeof(Range));
  if (back_) memcpy(a + cap - back_, a_ + cap_ - back_, (size_t)back_ * sizeof(Range));
  delete[] a_;
  a_ = a;
  cap_ = cap;
  return true;
}

void RawRanges::gap_to(int64_t offset) {
  while (front_ > 0 && a_[front_ - 1].start >= offset) {
    Range r = a_[--front_];
    back_++;
    back_at(0) = {r.start - shift_, r.end - shift_};
  }
  while (back_ > 0 && back_at(0).start + shift_ < offset) {
    a_[front_++] = real_back(0);
    back_--;
  }
}

void RawRanges::push_front(Range r) { a_[front_++] = r; }

void RawRanges::push_back_first(Range r) {
  back_++;
  back_at(0) = {r.start - shift_, r.end - shift_};
}

void RawRanges::on_insert(int64_t offset, int64_t len) {
  // Text added after the last range moves nothing (appending, with the gap elsewhere).
  if (empty() || len <= 0 || at(count() - 1).end <= offset) return;
  gap_to(offset);
  if (front_ > 0 && a_[front_ - 1].end > offset) {
    // Split: the new bytes are no part of the sequence they fall into. Without room for the
    // second piece the bytes after the insertion stop being raw, which only loses how they
    // are shown; their bytes still are the ones read.
    Range& r = a_[front_ - 1];
    int64_t end = r.end;
    r.end = offset;
    if (reserve(count() + 1)) push_back_first({offset, end});
  }
  shift_ += len;
}

void RawRanges::on_erase(int64_t offset, int64_t len) {
  if (empty() || len <= 0 || at(count() - 1).end <= offset) return;
  int64_t end = offset + len;
  gap_to(offset);
  if (front_ > 0 && a_[front_ - 1].end > offset) {
    Range& r = a_[front_ - 1];
    r.end = r.end > end ? r.end - len : offset;
  }
  while (back_ > 0 && back_at(0).end + shift_ <= end) back_--;
  if (back_ > 0 && back_at(0).start + shift_ < end) back_at(0).start = end - shift_;
  shift_ -= len;
  if (front_ > 0 && back_ > 0 && a_[front_ - 1].end == back_at(0).start + shift_) {
    a_[front_ - 1].end = back_at(0).end + shift_;
    back_--;
  }
}

bool RawRanges::add(int64_t offset, int64_t len) {
  if (len <= 0) return true;
  if (!reserve(count() + 1)) return false;
  Range r{offset, offset + len};
  gap_to(offset);
  if (front_ > 0 && a_[front_ - 1].end >= offset) {
    Range& f = a_[--front_];
    r.start = f.start;
    if (f.end > r.end) r.end = f.end;
  }
  while (back_ > 0 && back_at(0).start + shift_ <= r.end) {
    int64_t e = back_at(0).end + shift_;
    if (e > r.end) r.end = e;
    back_--;
  }
  push_front(r);
  return true;
}

void RawRanges::remove(int64_t offset, int64_t len) {
  if (empty() || len <= 0) return;
  int64_t end = offset + len;
  gap_to(offset);
  if (front_ > 0 && a_[front_ - 1].end > offset) {
    Range& r = a_[front_ - 1];
    int64_t old_end = r.end;
    r.end = offset;
    if (old_end > end && reserve(count() + 1)) push_back_first({end, old_end});
  }
  while (back_ > 0 && back_at(0).end + shift_ <= end) back_--;
  if (back_ > 0 && back_at(0).start + shift_ < end) back_at(0).start = end - shift_;
}

void RawRanges::clear() {
  front_ = back_ = 0;
  shift_ = 0;
}

int64_t RawRanges::first_after(int64_t offset) const {
  // Edits cluster, so the answer is most often the gap, or the end.
  if ((front_ == 0 || a_[front_ - 1].end <= offset) && (back_ == 0 || real_back(0).end > offset))
    return front_;
  int64_t lo = 0, hi = count();
  if (at(hi - 1).end <= offset) return hi;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (at(mid).end <= offset) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const RawRanges::Range* RawRanges::find(int64_t offset) const {
  if (empty()) return nullptr;
  int64_t i = first_after(offset);
  if (i == count()) return nullptr;
  found_ = at(i);
  return found_.start <= offset ? &found_ : nullptr;
}

namespace {

inline bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

int RawRanges::char_len(const unsigned char* base, int64_t offset) const {
  const Range* r = find(offset);
  if (!r) return 0;
  int n = raw_sequence_len(base + offset, base + r->end);
  return n ? n : 1;
}

// A lead byte always starts a character of its range (no sequence holds one), so the character
// holding offset is found from the nearest lead byte before it.
bool RawRanges::boundary(const unsigned char* base, int64_t offset) const {
  const Range* r = find(offset);
  if (!r || r->start == offset) return true;
  const unsigned char* p = base + offset;
  const unsigned char* s = base + r->start;
  const unsigned char* q = p - 1;
  while (q > s && p - q < 3 && cont(*q)) q--;
  return q + raw_sequence_len(q, base + r->end) <= p;
}
