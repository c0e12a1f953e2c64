#pragma once
#include <nettle/aes.h>

#include <cstddef>
#include <cstdint>

// AES-256 in counter mode, the counter being the whole 16-byte block counted big-endian, as
// every AES-256-CTR tool counts it. The key stream is made many blocks at a time into a buffer
// of its own (the library pipelines them), then laid over the bytes: a gigabyte goes at memory
// speed, and the output may be the input or lie before it (a payload moved to its place as it
// is deciphered).
class CtrStream {
public:
  CtrStream() = default;
  ~CtrStream() { wipe(); }
  CtrStream(const CtrStream&) = delete;
  CtrStream& operator=(const CtrStream&) = delete;

  void start(const unsigned char key[32], const unsigned char counter[AES_BLOCK_SIZE]);
  // The next n bytes of the stream over in, to out (out <= in, or apart from it), in pieces of
  // any length.
  void apply(const unsigned char* in, unsigned char* out, size_t n);
  // Forgets the key, the counter and the stream made.
  void wipe();

private:
  void refill();

  static constexpr size_t kBlocks = 256;
  aes256_ctx aes_;
  uint64_t hi_ = 0, lo_ = 0;                     // the next counter block
  unsigned char stream_[kBlocks * AES_BLOCK_SIZE];
  size_t used_ = sizeof stream_;                  // bytes of stream_ laid already
};
