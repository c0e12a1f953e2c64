#pragma once
#include "widget/nuv_widget.h"
#include "core/text/raw_ranges.h"

// Texts written in tests with UTF-8 bytes in them mean those sequences as characters with no
// one-byte code: every complete sequence of the buffer becomes raw, as loading it would make it.
inline void mark_sequences_raw(NuvWidget& w) {
  for (unsigned char* p = w.buf_start; p < w.buf_end;) {
    unsigned char c = *p;
    int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
    for (int i = 1; i < n; i++)
      if (p + i >= w.buf_end || (p[i] & 0xC0) != 0x80) n = 0;
    if (n) w.raw->add(p - w.buf_start, n);
    p += n ? n : 1;
  }
}
