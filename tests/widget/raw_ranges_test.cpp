/*
 * Tests RawRanges, a set of byte spans kept sorted, non-empty and never touching. Each case builds
 * the set with add, applies one edit (on_insert, on_erase, remove or add) and compares a picture
 * of the result with the expected one. find and first_after are checked after a shift. A seeded
 * random run then replays edits on the set and on a model with one flag per byte, and compares
 * them after every step.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/raw_ranges.h"

namespace {

// The set as one flag per byte, built back from the ranges; also checks that the ranges are
// sorted, non-empty and never touch.
std::vector<bool> flags_of(const RawRanges& r, int64_t length) {
  // Flags are sized to the text length; a range running past it fails EXPECT_LE and is clipped by
  // k < length.
  std::vector<bool> f((size_t)length, false);
  // Starting at -1 lets the first range begin at byte 0; the strict test rejects [1,3) followed by
  // [3,5), which add must have joined.
  int64_t prev_end = -1;
  for (int64_t i = 0; i < r.count(); i++) {
    RawRanges::Range x = r.at(i);
    EXPECT_LT(x.start, x.end);
    EXPECT_GT(x.start, prev_end) << "ranges touch or overlap";
    EXPECT_LE(x.end, length);
    prev_end = x.end;
    for (int64_t k = x.start; k < x.end && k < length; k++) f[(size_t)k] = true;
  }
  return f;
}

// Each byte becomes 'r' if a range covers it and '.' if not, so one string shows the whole set.
std::string picture(const RawRanges& r, int64_t length) {
  std::string s;
  for (bool b : flags_of(r, length)) s += b ? 'r' : '.';
  return s;
}

}  // namespace

TEST(RawRangesTest, EditsShiftSplitTrimAndJoin) {
  struct Case {
    const char* what;
    int64_t length;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    char op;   // i insert, e erase, r remove, a add
    int64_t off, len;
    const char* after;
  };
  // In "insert inside splits", [2,5) with 2 bytes inserted at 3 gives byte 2, then new bytes 3 and
  // 4 not raw, then old bytes 3 and 4 shifted to 5 and 6, in 10 bytes: "..r..rr...".
  const Case cases[] = {
      {"insert before shifts", 8, {{2, 4}}, 'i', 1, 2, "....rr...."},
      {"insert at a range start shifts it", 8, {{2, 4}}, 'i', 2, 1, "...rr...."},
      {"insert at a range end leaves it", 8, {{2, 4}}, 'i', 4, 1, "..rr....."},
      {"insert inside splits", 8, {{2, 5}}, 'i', 3, 2, "..r..rr..."},
      {"erase inside trims", 8, {{2, 6}}, 'e', 3, 2, "..rr.."},
      {"erase over a range drops it", 8, {{2, 4}, {5, 6}}, 'e', 1, 4, ".r.."},
      {"erase between joins the pieces", 8, {{1, 3}, {5, 7}}, 'e', 3, 2, ".rrrr."},
      {"erase cutting the end of one and the start of the next", 10, {{1, 4}, {6, 9}}, 'e', 3, 4,
       ".rrrr."},
      {"remove splits without moving", 8, {{1, 7}}, 'r', 3, 2, ".rr..rr."},
      {"add joins touching ranges", 8, {{1, 3}, {5, 7}}, 'a', 3, 2, ".rrrrrr."},
      {"add overlapping", 8, {{1, 3}}, 'a', 2, 3, ".rrrr..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawRanges r;
    // The case data gives end offsets, so the length passed to add is end minus start.
    for (auto& x : c.ranges) ASSERT_TRUE(r.add(x.first, x.second - x.first));
    int64_t length = c.length;
    // Only insert and erase change the text length, by len; remove and add only change flags.
    switch (c.op) {
      case 'i': r.on_insert(c.off, c.len); length += c.len; break;
      case 'e': r.on_erase(c.off, c.len); length -= c.len; break;
      case 'r': r.remove(c.off, c.len); break;
      case 'a': r.add(c.off, c.len); break;
    }
    EXPECT_EQ(picture(r, length), c.after);
  }
}

TEST(RawRangesTest, FindAndFirstAfter) {
  RawRanges r;
  EXPECT_EQ(r.find(0), nullptr);
  EXPECT_EQ(r.first_after(0), 0);
  r.add(10, 3);
  r.add(20, 2);
  r.on_insert(15, 5);   // the second range now sits behind the gap, shifted
  ASSERT_NE(r.find(12), nullptr);
  EXPECT_EQ(r.find(12)->start, 10);
  EXPECT_EQ(r.find(13), nullptr);
  ASSERT_NE(r.find(25), nullptr);
  EXPECT_EQ(r.find(25)->end, 27);
  EXPECT_EQ(r.find(24), nullptr);
  // [10,13) ends exactly at 13 and ends are exclusive, so it counts as ending before 13, and the
  // first range after is index 1.
  EXPECT_EQ(r.first_after(13), 1);
  EXPECT_EQ(r.first_after(27), 2);
}

// Random edits against a flag per byte: inserted bytes are never raw, erased flags go with
// their bytes, added and removed spans set and clear flags.
TEST(RawRangesTest, AgreesWithAFlagPerByteOnRandomEdits) {
  // A fixed seed makes a failing round and step reproducible.
  std::mt19937 rng(12);
  for (int round = 0; round < 200; round++) {
    RawRanges r;
    std::vector<bool> model(40, false);
    for (int step = 0; step < 60; step++) {
      int64_t n = (int64_t)model.size();
      int op = (int)(rng() % 4);
      int64_t off = n ? (int64_t)(rng() % (uint64_t)(n + 1)) : 0;
      int64_t len = 1 + (int64_t)(rng() % 6);
      if (op == 0) {
        r.on_insert(off, len);
        model.insert(model.begin() + off, (size_t)len, false);
      } else if (op == 1) {
        // len is clamped so the span stays inside the text; when off equals n, it becomes 0 and
        // the edit is empty.
        if (off + len > n) len = n - off;
        r.on_erase(off, len);
        model.erase(model.begin() + off, model.begin() + off + len);
      } else {
        if (off + len > n) len = n - off;
        if (op == 2) r.add(off, len);
        else r.remove(off, len);
        // The model sets flags for add (op 2) and clears them for remove.
        for (int64_t k = off; k < off + len; k++) model[(size_t)k] = op == 2;
      }
      ASSERT_EQ(flags_of(r, (int64_t)model.size()), model) << "round " << round << " step " << step;
      // find must return a range for exactly the flagged bytes.
      for (int64_t k = 0; k < (int64_t)model.size(); k++)
        ASSERT_EQ(r.find(k) != nullptr, (bool)model[(size_t)k]);
      // wherever the gap was left, and past the last range
      for (int64_t k = 0; k <= (int64_t)model.size() + 1; k++) {
        // The expected first_after(k) is the count of ranges whose end is at or before k, found by
        // a linear scan; k runs one past the end of the text.
        int64_t want = 0;
        while (want < r.count() && r.at(want).end <= k) want++;
        ASSERT_EQ(r.first_after(k), want) << "round " << round << " step " << step;
      }
    }
  }
}
