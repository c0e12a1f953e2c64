#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/cipher/ciphered_file.h"

// The written layout of cipher/ciphered_file.h run a piece at a time, so that a large file is
// ciphered and checked between events: the bytes are those of seal and open_sealed, whatever
// the pieces. The key is the caller's, derived beforehand (a derivation may pause too).
namespace ciphered_file {

// Stopped by the caller between two pieces.
constexpr int64_t kStopped = -3;

// The first kHeaderLength bytes of a new file: the magic, the salt (`salt`, or a fresh one from
// the system), the count written and a fresh nonce. False when the system gave no random bytes.
bool new_header(unsigned char header[kHeaderLength], const unsigned char* salt);
inline const unsigned char* salt_of(const unsigned char* header) { return header + kMagicLength; }

// The count of a file of the written layout, or 0 when it is none or its count is out of
// bounds (a file changed or damaged).
uint32_t iterations_of(const unsigned char* data, int64_t n);

class SealedStream {
public:
  enum Direction { kSeal, kOpen };
  SealedStream();
  ~SealedStream();
  SealedStream(const SealedStream&) = delete;
  SealedStream& operator=(const SealedStream&) = delete;

  // `header` is the kRoomBefore bytes that lead the file. Sealing writes its phrase check;
  // opening checks it: false for another key's (a wrong phrase).
  bool start(Direction d, const unsigned char* key, unsigned char* header);
  // The next bytes of the payload, from `in` to `out` (which may be `in` or lie before it), in
  // pieces of any length: sealing enciphers them, then adds them to the tag; opening adds
  // them, then deciphers them.
  void run(const unsigned char* in, unsigned char* out, size_t n);
  void run(unsigned char* data, size_t n) { run(data, data, n); }
  // The tag of the file so far.
  void tag(unsigned char out[kMacLength]);

private:
  struct State;
  State* s;
  Direction direction = kSeal;
};

// A sealed file written to `fp` a piece at a time: the header, the payload, the tag. The plain
// bytes are ciphered in a buffer of its own, never where they were given.
class SealedWriter {
public:
  explicit SealedWriter(FILE* out) : fp(out) {}
  ~SealedWriter();
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  // `header` from new_header, `key` the file key of its salt. False when writing failed
  // (errno says why).
  bool start(const unsigned char* key, const unsigned char header[kHeaderLength]);
  bool write(const unsigned char* data, size_t n);
  bool finish();

private:
  FILE* fp;
  SealedStream stream;
  unsigned char* scratch = nullptr;
};

// Opens a file of the written layout in place with the file key of its salt, like
// open_sealed: the payload is checked and deciphered `slice` bytes at a time, then moved to
// the start, with `between` called between slices (false: kStopped). The text is deciphered as
// it is checked, and wiped unless the tag of the whole file is right. The payload's length,
// kWrongPhrase, kDamaged or kStopped.
int64_t open_sealed_in_slices(unsigned char* data, int64_t n, const unsigned char* key,
                              int64_t slice, bool (*between)(void* ctx, double done),
                              void* ctx);

}  // namespace ciphered_file
