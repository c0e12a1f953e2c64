#include "core/text/buffer_arrays.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Below this the allocator recycles memory itself; above it each array is its own mapping.
const int64_t kKeepFrom = 16 << 20;
// Arrays from this size on are mapped and unmapped here: the allocator would serve them from
// its heap once a large block had been freed, and keep that memory after a buffer closes.
const int64_t kMapFrom = 1 << 20;

BufferArrays kept;

void* get(int64_t set_size, size_t bytes) {
  if (set_size < kMapFrom) return malloc(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void put(int64_t set_size, void* p, size_t bytes) {
  if (set_size < kMapFrom) free(p);
  else if (p) munmap(p, bytes);
}

size_t lines_bytes(int64_t size) { return (size_t)(size / 8) * sizeof(unsigned char*); }

void free_set(BufferArrays& a) {
  put(a.size, a.text, (size_t)a.size);
  put(a.size, a.attr, (size_t)a.size);
  put(a.size, a.lines, lines_bytes(a.size));
  a = BufferArrays();
}

// The pages wholly inside [p, p + n) may be reclaimed instead of swapped out; until they are,
// writing to them costs nothing more than writing to any page.
void mark_reclaimable(void* p, int64_t n) {
#ifdef MADV_FREE
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  uintptr_t from = ((uintptr_t)p + page - 1) & ~(page - 1);
  uintptr_t to = ((uintptr_t)p + (uintptr_t)n) & ~(page - 1);
  if (to > from) madvise((void*)from, to - from, MADV_FREE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace

void give_back_after(int64_t set_size, void* array, int64_t bytes, int64_t used) {
  if (set_size < kMapFrom || !array || used >= bytes) return;   // malloc'd: not ours to cut
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  uintptr_t from = ((uintptr_t)array + (uintptr_t)used + page - 1) & ~(page - 1);
  uintptr_t to = ((uintptr_t)array + (uintptr_t)bytes) & ~(page - 1);
  if (to > from) madvise((void*)from, to - from, MADV_DONTNEED);
}

bool take_buffer_arrays(int64_t size, BufferArrays& out) {
  // A kept set serves a request of at least half its size, so that a small buffer never holds
  // a large one's memory.
  if (kept.text && size >= kKeepFrom && size <= kept.size && size >= kept.size / 2) {
    out = kept;
    kept = BufferArrays();
    return true;
  }
  BufferArrays a;
  a.size = size;
  a.text = (unsigned char*)get(size, (size_t)size);
  a.attr = (unsigned char*)get(size, (size_t)size);
  a.lines = (unsigned char**)get(size, lines_bytes(size));
  if (!a.text || !a.attr || !a.lines) {
    free_set(a);
    // The kept set may be what stands in the way.
    if (kept.text) {
      free_set(kept);
      return take_buffer_arrays(size, out);
    }
    return false;
  }
  out = a;
  return true;
}

bool grow_buffer_arrays(BufferArrays& a, int64_t size) {
#ifdef MREMAP_MAYMOVE
  if (a.size < kMapFrom || size <= a.size || !a.text || !a.attr || !a.lines) return false;
  void* p[3] = {a.text, a.attr, a.lines};
  const size_t from[3] = {(size_t)a.size, (size_t)a.size, lines_bytes(a.size)};
  const size_t to[3] = {(size_t)size, (size_t)size, lines_bytes(size)};
  int grown = 0;
  for (; grown < 3; grown++) {
    void* q = mremap(p[grown], from[grown], to[grown], MREMAP_MAYMOVE);
    if (q == MAP_FAILED) break;
    p[grown] = q;
  }
  // One that could not grow: those grown go back to the old size, where they are now (a
  // mapping shrinks in place).
  if (grown < 3)
    for (int i = 0; i < grown; i++) mremap(p[i], to[i], from[i], 0);
  a.text = (unsigned char*)p[0];
  a.attr = (unsigned char*)p[1];
  a.lines = (unsigned char**)p[2];
  if (grown < 3) return false;
  a.size = size;
  return true;
#else
  (void)a;
  (void)size;
  return false;
#endif
}

void release_buffer_arrays(BufferArrays& a) {
  if (a.size < kKeepFrom || !a.text || !a.attr || !a.lines) {
    free_set(a);
    return;
  }
  if (kept.text) free_set(kept);
  kept = a;
  a = BufferArrays();
  mark_reclaimable(kept.text, kept.size);
  mark_reclaimable(kept.attr, kept.size);
  mark_reclaimable(kept.lines, (int64_t)lines_bytes(kept.size));
}

bool shift_up_by_pages(unsigned char* base, int64_t size, unsigned char* from,
                       unsigned char* end, int64_t by) {
#ifdef MREMAP_FIXED
  if (size < kMapFrom || by <= 0 || by % kPageShift) return false;
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  const uintptr_t chunk = (uintptr_t)kPageShift;
  uintptr_t a = ((uintptr_t)from + chunk - 1) & ~(chunk - 1);
  uintptr_t e = ((uintptr_t)end + page - 1) & ~(page - 1);
  uintptr_t limit = ((uintptr_t)base + (uintptr_t)size + page - 1) & ~(page - 1);
  if (from < base || a >= e || e + (uintptr_t)by > limit) return false;
  // From the top down, in pieces no longer than the shift (a piece may not overlap the place
  // it goes to), cut at chunk boundaries so that whole page tables move.
  for (uintptr_t hi = e; hi > a;) {
    uintptr_t lo = hi - a > (uintptr_t)by ? (hi - (uintptr_t)by + chunk - 1) & ~(chunk - 1) : a;
    if (mremap((void*)lo, hi - lo, hi - lo, MREMAP_MAYMOVE | MREMAP_FIXED,
               (void*)(lo + (uintptr_t)by)) == MAP_FAILED) {
      // Out of mappings: the rest is copied, into the place the last piece left.
      if (mmap((void*)hi, (size_t)by, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        perror("nuvk: moving the text");
        abort();
      }
      memmove(from + by, from, (size_t)(hi - (uintptr_t)from));
      return true;
    }
    hi = lo;
  }
  // The pieces left [a, a + by) unmapped: fresh pages, and the bytes before a copied there.
  if (mmap((void*)a, (size_t)by, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
           -1, 0) == MAP_FAILED) {
    perror("nuvk: moving the text");
    abort();
  }
  memmove(from + by, from, (size_t)(a - (uintptr_t)from));
  return true;
#else
  (void)base;
  (void)size;
  (void)from;
  (void)end;
  (void)by;
  return false;
#endif
}
