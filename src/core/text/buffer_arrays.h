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
// Frees the set, or keeps it for the next large buffer.
void release_buffer_arrays(BufferArrays& a);
