#pragma once
// The three arrays of a buffer (text, attributes, line table), allocated and released together.
// The last large set released is kept for the next large buffer: a server that closes a big
// file and opens another would otherwise give hundreds of megabytes back to the system and
// take them again, paying a page fault for every page. The kept set is marked reclaimable
// (its content is dropped), so the system can still take it back under memory pressure.
#include <cstdint>

struct BufferArrays {
  unsigned char* text = nullptr;
  unsigned char* attr = nullptr;
  unsigned char** lines = nullptr;   // size / 8 entries
  int64_t size = 0;                  // bytes of text and of attributes
};

// A set of at least `size` bytes (maybe more, when a kept set fits): false when memory is short.
// The content is undefined, as with malloc.
bool take_buffer_arrays(int64_t size, BufferArrays& out);
// The set grown to `size` bytes by moving its pages, its content kept: true when grown. False
// when it is not mapped here or the system cannot grow it; it may then have moved all the same,
// at its old size: `a` says where it is.
bool grow_buffer_arrays(BufferArrays& a, int64_t size);
// Frees the set, or keeps it for the next large buffer.
void release_buffer_arrays(BufferArrays& a);

// A shift by a multiple of this many bytes can move pages rather than bytes.
const int64_t kPageShift = 2 << 20;
// The bytes [from, end) of an array of `size` bytes at `base` (one of a set above) go up by `by`
// bytes, which stay within the array: the pages wholly inside are moved by the system, so the
// cost is that of their page tables, not of their bytes. What [from, from + by) holds afterwards
// is undefined. False, nothing done, when the array or the shift does not allow it.
bool shift_up_by_pages(unsigned char* base, int64_t size, unsigned char* from,
                       unsigned char* end, int64_t by);

// The pages of an array of `bytes` (part of a set of `set_size`) past its first `used` bytes go
// back to the system; they read as zeros when touched again. A large load stopped half way
// leaves room for the whole file that the text no longer needs.
void give_back_after(int64_t set_size, void* array, int64_t bytes, int64_t used);
