#pragma once
#include <string>

#include "core/text/text_buffer.h"

// A look inside the buffer for the tests and benchmarks that check how typing keeps the rest of
// the text apart (core/text/line_gap.cpp); everything else reads the text through its pieces.
struct GapProbe {
  static unsigned char* gap(const TextBuffer* b) { return b->gap; }
  static int64_t gap_len(const TextBuffer* b) { return b->gap_len; }
  static int64_t& gap_from() { return TextBuffer::gap_from; }
  static int64_t& gap_slice() { return TextBuffer::gap_slice; }
  static const TextBuffer* owner() { return TextBuffer::gap_owner(); }
  static int hole_n(const LineTable& t) { return t.hole_n; }
};

// The text as the user sees it, read through its pieces without moving it.
inline std::string buffer_text(const TextBuffer* b) {
  std::string s;
  for (const TextPiece& p : b->pieces()) s.append((const char*)p.base + p.from, (size_t)(p.to - p.from));
  return s;
}
