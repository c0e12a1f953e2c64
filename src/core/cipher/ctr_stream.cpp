/*
 * Makes the AES-256-CTR key stream in 4096-byte batches and XORs it over caller bytes. start loads
 * the counter and marks the buffer spent, so the first apply refills. refill writes 256
 * consecutive counter blocks and enciphers them in one library call. apply lays out as much
 * buffered stream as each request needs.
 */
#include "core/cipher/ctr_stream.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cipher/crypt_key.h"

namespace {

uint64_t load_be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = v << 8 | p[i];
  return v;
}

void store_be64(unsigned char* p, uint64_t v) {
  v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}

// out = in ^ k for n bytes, front to back, each 64 bytes read before they are written: out may
// be in or lie before it.
void lay(const unsigned char* in, const unsigned char* k, unsigned char* out, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // All 64 bytes of a group are loaded before any store, which lets out sit before in.
  for (; n - i >= 64; i += 64) {
    __m128i a = _mm_loadu_si128((const __m128i*)(in + i));
    __m128i b = _mm_loadu_si128((const __m128i*)(in + i + 16));
    __m128i c = _mm_loadu_si128((const __m128i*)(in + i + 32));
    __m128i d = _mm_loadu_si128((const __m128i*)(in + i + 48));
    a = _mm_xor_si128(a, _mm_loadu_si128((const __m128i*)(k + i)));
    b = _mm_xor_si128(b, _mm_loadu_si128((const __m128i*)(k + i + 16)));
    c = _mm_xor_si128(c, _mm_loadu_si128((const __m128i*)(k + i + 32)));
    d = _mm_xor_si128(d, _mm_loadu_si128((const __m128i*)(k + i + 48)));
    _mm_storeu_si128((__m128i*)(out + i), a);
    _mm_storeu_si128((__m128i*)(out + i + 16), b);
    _mm_storeu_si128((__m128i*)(out + i + 32), c);
    _mm_storeu_si128((__m128i*)(out + i + 48), d);
  }
#endif
  for (; n - i >= 8; i += 8) {
    uint64_t a, b;
    memcpy(&a, in + i, 8);
    memcpy(&b, k + i, 8);
    a ^= b;
    memcpy(out + i, &a, 8);
  }
  for (; i < n; i++) out[i] = in[i] ^ k[i];
}

}  // namespace

void CtrStream::start(const unsigned char key[32], const unsigned char counter[AES_BLOCK_SIZE]) {
  aes256_set_encrypt_key(&aes_, key);
  hi_ = load_be64(counter);
  lo_ = load_be64(counter + 8);
  used_ = sizeof stream_;
}

void CtrStream::refill() {
  for (size_t b = 0; b < kBlocks; b++) {
    store_be64(stream_ + b * AES_BLOCK_SIZE, hi_);
    store_be64(stream_ + b * AES_BLOCK_SIZE + 8, lo_);
    // A carry out of the low half moves into hi_, so the counter runs over all 128 bits.
    if (++lo_ == 0) hi_++;
  }
  aes256_encrypt(&aes_, sizeof stream_, stream_, stream_);
  used_ = 0;
}

void CtrStream::apply(const unsigned char* in, unsigned char* out, size_t n) {
  while (n > 0) {
    if (used_ == sizeof stream_) refill();
    // Takes the smaller of what the buffer has left and n. With 4000 used and n = 200, 96 bytes go
    // now and 104 after a refill.
    size_t k = sizeof stream_ - used_;
    if (k > n) k = n;
    lay(in, stream_ + used_, out, k);
    used_ += k;
    in += k;
    out += k;
    n -= k;
  }
}

void CtrStream::wipe() {
  crypt_key::wipe_bytes(&aes_, sizeof aes_);
  crypt_key::wipe_bytes(stream_, sizeof stream_);
  hi_ = lo_ = 0;
  // A spent buffer makes any later apply refill rather than reuse wiped bytes.
  used_ = sizeof stream_;
}
