#include "core/text/removed_raw.h"

#include <cstring>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text/byte_scan.h"
#include "core/text/raw_ranges.h"

namespace removed_raw {

namespace {

struct Entry {
  uint64_t key;
  int64_t len;                            // of the removed text
  std::vector<RawRanges::Range> ranges;   // relative to the removed text; empty: plain
};

const size_t kMaxEntries = 1 << 18;
const size_t kMaxRanges = 1 << 22;             // about 64 MB of ranges at most
const int64_t kMaxPlainRecord = 16 << 20;      // longer plain text is not hashed on removal

std::list<Entry> entries;                      // newest first
std::unordered_map<uint64_t, std::list<Entry>::iterator> by_key;
size_t total_ranges = 0;
// How many entries there are of each length: a text of no such length is not hashed (a
// redo puts back a whole file's text, as long as any record names).
std::unordered_map<int64_t, size_t> lengths;

void count_length(int64_t len, bool added) {
  if (added) {
    lengths[len]++;
  } else {
    auto it = lengths.find(len);
    if (it != lengths.end() && --it->second == 0) lengths.erase(it);
  }
}

// Eight bytes a step in four lanes: the text of an undone insert-file, a whole file, is
// hashed between two keys.
uint64_t key_of(const unsigned char* p, int64_t len) {
  const uint64_t m = 0xff51afd7ed558ccdull;
  uint64_t lane[4] = {(uint64_t)len * 0x9E3779B97F4A7C15ull, 1, 2, 3};
  int64_t i = 0;
  for (; i + 32 <= len; i += 32)
    for (int k = 0; k < 4; k++) {
      uint64_t w;
      memcpy(&w, p + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * m;
      lane[k] ^= lane[k] >> 29;
    }
  uint64_t h = lane[0] ^ lane[1] * 0xc4ceb9fe1a85ec53ull ^ (lane[2] << 1) * m ^ (lane[3] << 3);
  for (; i < len; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  return h * m;
}

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// A lead byte with all its continuation bytes: text that could be read as a raw character.
bool holds_sequence(const unsigned char* p, int64_t len) {
  const unsigned char* end = p + len;
  while (p < end) {
    if (end - p >= 16 && !byte_scan::high_mask(p)) {
      p += 16;
      continue;
    }
    unsigned char c = *p;
    int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
    if (n && end - p >= n) {
      bool whole = true;
      for (int i = 1; i < n; i++) whole = whole && cont(p[i]);
      if (whole) return true;
    }
    p++;
  }
  return false;
}

void forget(uint64_t key) {
  auto it = by_key.find(key);
  if (it == by_key.end()) return;
  total_ranges -= it->second->ranges.size();
  count_length(it->second->len, false);
  entries.erase(it->second);
  by_key.erase(it);
}

void store(uint64_t key, int64_t len, std::vector<RawRanges::Range>&& ranges) {
  forget(key);
  total_ranges += ranges.size();
  entries.push_front(Entry{key, len, std::move(ranges)});
  count_length(len, true);
  by_key[key] = entries.begin();
  while (!entries.empty() && (entries.size() > kMaxEntries || total_ranges > kMaxRanges)) {
    total_ranges -= entries.back().ranges.size();
    count_length(entries.back().len, false);
    by_key.erase(entries.back().key);
    entries.pop_back();
  }
}

}  // namespace

void remember(const RawRanges& raw, const unsigned char* buf, int64_t off, int64_t len) {
  if (len <= 0) return;
  int64_t end = off + len;
  int64_t first = raw.empty() ? 0 : raw.first_after(off);
  int64_t last = first;
  while (last < raw.count() && raw.at(last).start < end) last++;
  if (last == first) {
    // Plain text: said so only where a reading without a record would differ.
    if (len > kMaxPlainRecord) return;
    if (holds_sequence(buf + off, len)) store(key_of(buf + off, len), len, {});
    else if (lengths.count(len)) forget(key_of(buf + off, len));   // none of its length: no hash
    return;
  }
  if ((size_t)(last - first) > kMaxRanges) return;
  std::vector<RawRanges::Range> rel;
  rel.reserve((size_t)(last - first));
  for (int64_t i = first; i < last; i++) {
    RawRanges::Range r = raw.at(i);
    rel.push_back({(r.start > off ? r.start : off) - off, (r.end < end ? r.end : end) - off});
  }
  store(key_of(buf + off, len), len, std::move(rel));
}

bool restore(const unsigned char* text, int64_t len, RawRanges& raw, int64_t at) {
  if (len <= 0 || !lengths.count(len)) return false;
  auto it = by_key.find(key_of(text, len));
  if (it == by_key.end()) return false;
  for (const RawRanges::Range& r : it->second->ranges) raw.add(at + r.start, r.end - r.start);
  return true;
}

}  // namespace removed_raw
