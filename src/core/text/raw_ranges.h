#pragma once
#include <cstdint>

// The stretches of a buffer whose bytes are to be taken as they are: UTF-8 sequences of
// characters the internal code cannot hold, and bytes of a file that no reading could decode.
// Every other byte is one character of the internal code, so a Latin-1 letter followed by an
// emoji or a symbol code is never taken for a sequence.
//
// The ranges are disjoint, non-empty and never touch (touching ones are merged). Inside a
// range, characters are read as UTF-8 from its start: a lead byte with its continuation bytes,
// all within the range, is one character; any other byte is one on its own.
//
// Edits shift the ranges like tracked positions. They are kept in a gap array: the ranges
// after the gap are stored relative to a common shift, so that edits near one another (typing)
// cost nothing in proportion to the number of ranges, and an empty set costs a test.
// Length of the lead byte at p with its continuation bytes, all before end, or 0: a character
// of several bytes as a range reads it.
inline int raw_sequence_len(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
  if (!n || end - p < n) return 0;
  for (int i = 1; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Where a walk forward through a buffer last asked for raw characters, and the first range ending
// after that place: asked byte after byte, the ranges are searched once per range.
struct RawCursor {
  int64_t at = -1, start = 0, end = -1;
};

class RawRanges {
public:
  struct Range {
    int64_t start, end;   // [start, end)
  };

  RawRanges() = default;
  ~RawRanges();
  RawRanges(const RawRanges&) = delete;
  RawRanges& operator=(const RawRanges&) = delete;

  bool empty() const { return front_ + back_ == 0; }
  int64_t count() const { return front_ + back_; }
  Range at(int64_t i) const;               // i in [0, count())

  // len bytes inserted at offset: later ranges move up; a range the insertion falls inside
  // is split around it (the new bytes are not raw).
  void on_insert(int64_t offset, int64_t len);
  // len bytes removed at offset: ranges inside go, those cut are trimmed, later ones move down.
  void on_erase(int64_t offset, int64_t len);
  // The bytes [offset, offset + len) become raw, joining the ranges they touch. False only
  // when memory runs out (the set is left as it was).
  bool add(int64_t offset, int64_t len);
  // No byte of [offset, offset + len) is raw any more (the bytes stay where they are).
  void remove(int64_t offset, int64_t len);
  void clear();

  // The range holding offset, or null (points into the set until its next change).
  const Range* find(int64_t offset) const;
  // Index of the first range ending after offset (count() when none).
  int64_t first_after(int64_t offset) const;
  // Of the text these ranges describe, its bytes at base: the length of the raw character at
  // offset, 0 when that byte is not raw; and whether no raw character goes across offset.
  int char_len(const unsigned char* base, int64_t offset) const;
  bool boundary(const unsigned char* base, int64_t offset) const;

private:
  Range* a_ = nullptr;
  int64_t cap_ = 0;
  int64_t front_ = 0;   // a_[0, front_): absolute offsets
  int64_t back_ = 0;    // a_[cap_ - back_, cap_): offsets - shift_
  int64_t shift_ = 0;
  mutable Range found_{0, 0};

  Range& back_at(int64_t j) { return a_[cap_ - back_ + j]; }
  Range real_back(int64_t j) const {
    const Range& r = a_[cap_ - back_ + j];
    return {r.start + shift_, r.end + shift_};
  }
  bool reserve(int64_t n);
  // Moves the gap so that exactly the ranges starting before offset are in front of it.
  void gap_to(int64_t offset);
  void push_front(Range r);
  void push_back_first(Range r);   // becomes the first range after the gap
};
