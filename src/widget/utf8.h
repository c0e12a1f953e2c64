#pragma once
// UTF-8 as the buffer holds it: raw sequences between single bytes that stand for themselves.

// Length of the complete raw UTF-8 sequence starting at p (a lead byte and its continuation
// bytes), or 0. The newline sentinel at the buffer end is no continuation byte, so the
// look-ahead never leaves the text.
inline int raw_utf8_len(const unsigned char* p) {
  unsigned char c = *p;
  int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
  for (int i = 1; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}
