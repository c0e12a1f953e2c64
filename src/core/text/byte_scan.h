#pragma once
// Scans over whole texts, 16 bytes at a time: a loaded file is tens of megabytes, and a scan
// byte by byte (or a memchr call per line) costs more than reading it. SSE2 is part of every
// x86-64; elsewhere the same masks are built byte by byte.
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace byte_scan {

// Bit i of a mask stands for byte i of a 16-byte block.
inline unsigned eq_mask(const unsigned char* p, unsigned char c) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128((const __m128i*)p);
  return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8((char)c)));
#else
  unsigned m = 0;
  for (int i = 0; i < 16; i++) m |= (unsigned)(p[i] == c) << i;
  return m;
#endif
}

inline unsigned high_mask(const unsigned char* p) {   // bytes of 0x80 and above
#if defined(__SSE2__)
  return (unsigned)_mm_movemask_epi8(_mm_loadu_si128((const __m128i*)p));
#else
  unsigned m = 0;
  for (int i = 0; i < 16; i++) m |= (unsigned)(p[i] >> 7) << i;
  return m;
#endif
}

// Bytes of 0x80 and above, and bytes equal to c.
inline unsigned high_or_eq_mask(const unsigned char* p, unsigned char c) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128((const __m128i*)p);
  return (unsigned)_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8((char)c))));
#else
  return high_mask(p) | eq_mask(p, c);
#endif
}

// Whether any of the 64 bytes at p is 0x80 or above (with high) or equal to c (with eq): a
// text is mostly such runs of nothing to see, looked at four blocks to a test.
inline bool any64(const unsigned char* p, bool high, bool eq, unsigned char c) {
#if defined(__SSE2__)
  __m128i a = _mm_loadu_si128((const __m128i*)p), b = _mm_loadu_si128((const __m128i*)(p + 16)),
          x = _mm_loadu_si128((const __m128i*)(p + 32)), y = _mm_loadu_si128((const __m128i*)(p + 48));
  __m128i m = _mm_setzero_si128();
  if (high) m = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(x, y));
  if (eq) {
    __m128i k = _mm_set1_epi8((char)c);
    m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, k), _mm_cmpeq_epi8(b, k)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, k), _mm_cmpeq_epi8(y, k))));
  }
  return _mm_movemask_epi8(m) != 0;
#else
  for (int i = 0; i < 64; i++)
    if ((high && p[i] >= 0x80) || (eq && p[i] == c)) return true;
  return false;
#endif
}

// The 64 bytes at src to dst; all are read before any is written, so they may overlap.
inline void copy64(unsigned char* dst, const unsigned char* src) {
#if defined(__SSE2__)
  __m128i a = _mm_loadu_si128((const __m128i*)src), b = _mm_loadu_si128((const __m128i*)(src + 16)),
          x = _mm_loadu_si128((const __m128i*)(src + 32)), y = _mm_loadu_si128((const __m128i*)(src + 48));
  _mm_storeu_si128((__m128i*)dst, a);
  _mm_storeu_si128((__m128i*)(dst + 16), b);
  _mm_storeu_si128((__m128i*)(dst + 32), x);
  _mm_storeu_si128((__m128i*)(dst + 48), y);
#else
  unsigned char t[64];
  memcpy(t, src, 64);
  memcpy(dst, t, 64);
#endif
}

// The 16 bytes at src to dst; both are read before either is written, so they may overlap.
inline void copy16(unsigned char* dst, const unsigned char* src) {
#if defined(__SSE2__)
  _mm_storeu_si128((__m128i*)dst, _mm_loadu_si128((const __m128i*)src));
#else
  unsigned char t[16];
  memcpy(t, src, 16);
  memcpy(dst, t, 16);
#endif
}

inline int lowest_bit(unsigned m) { return __builtin_ctz(m); }   // m != 0

// Counts the bytes equal to c in 16-byte blocks, in 16 byte-wide counters: take() must be
// called at least every kMaxBlocks blocks.
class Counter {
public:
  static const int kMaxBlocks = 255;
#if defined(__SSE2__)
  explicit Counter(unsigned char c) : needle_(_mm_set1_epi8((char)c)), acc_(_mm_setzero_si128()) {}
#else
  explicit Counter(unsigned char c) : c_(c) {}
#endif
  void add(const unsigned char* p) {
#if defined(__SSE2__)
    acc_ = _mm_sub_epi8(acc_, _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)p), needle_));
#else
    for (int i = 0; i < 16; i++) n_ += p[i] == c_;
#endif
  }
  int64_t take() {
#if defined(__SSE2__)
    __m128i s = _mm_sad_epu8(acc_, _mm_setzero_si128());
    acc_ = _mm_setzero_si128();
    return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s));
#else
    int64_t n = n_;
    n_ = 0;
    return n;
#endif
  }

private:
#if defined(__SSE2__)
  __m128i needle_, acc_;
#else
  unsigned char c_;
  int64_t n_ = 0;
#endif
};

// Occurrences of c in [p, end).
inline int64_t count(const unsigned char* p, const unsigned char* end, unsigned char c) {
  int64_t n = 0;
  Counter k(c);
  while (end - p >= 16) {
    int64_t blocks = (end - p) / 16;
    if (blocks > Counter::kMaxBlocks) blocks = Counter::kMaxBlocks;
    for (int64_t i = 0; i < blocks; i++, p += 16) k.add(p);
    n += k.take();
  }
  for (; p < end; p++) n += *p == c;
  return n;
}

// Calls f(q) for each q in [p, end) with *q == c, in order, while f returns true.
template <class F>
inline void each(const unsigned char* p, const unsigned char* end, unsigned char c, F f) {
  for (; end - p >= 16; p += 16)
    for (unsigned m = eq_mask(p, c); m; m &= m - 1)
      if (!f(p + lowest_bit(m))) return;
  for (; p < end; p++)
    if (*p == c && !f(p)) return;
}

}  // namespace byte_scan
