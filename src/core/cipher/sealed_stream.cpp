#include "core/cipher/sealed_stream.h"

#include <errno.h>
#include <nettle/aes.h>
#include <nettle/ctr.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstdlib>
#include <cstring>

#include "core/cipher/aes_stream.h"
#include "core/cipher/crypt_key.h"

namespace ciphered_file {

namespace {

constexpr int64_t kCountAt = kMagicLength + crypt_key::kSaltLength;
constexpr int64_t kNonceAt = kCountAt + 4;
constexpr int64_t kCheckAt = kHeaderLength;
constexpr int64_t kChecked = kNonceAt;   // the phrase check covers what the key comes from
constexpr size_t kScratch = 1 << 18;

}  // namespace

bool new_header(unsigned char header[kHeaderLength], const unsigned char* salt) {
  memcpy(header, kSealedMagic, kMagicLength);
  unsigned char* s = header + kMagicLength;
  if (salt) memcpy(s, salt, crypt_key::kSaltLength);
  else if (!Aes256::random_bytes(s, crypt_key::kSaltLength)) return false;
  header[kCountAt] = (unsigned char)(kIterations >> 24);
  header[kCountAt + 1] = (unsigned char)(kIterations >> 16);
  header[kCountAt + 2] = (unsigned char)(kIterations >> 8);
  header[kCountAt + 3] = (unsigned char)kIterations;
  // A fresh nonce for every save: the same salt gives the same key, never the same stream.
  return Aes256::random_bytes(header + kNonceAt, kNonceLength);
}

uint32_t iterations_of(const unsigned char* data, int64_t n) {
  if (n < kRoomBefore + kMacLength || kind_of(data, n) != kSealed) return 0;
  const unsigned char* p = data + kCountAt;
  uint32_t count = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  return count < kMinIterations || count > kMaxIterations ? 0 : count;
}

struct SealedStream::State {
  aes256_ctx aes;
  hmac_sha256_ctx mac;
  unsigned char counter[kNonceLength];
  unsigned char stream[AES_BLOCK_SIZE];   // key stream of a block begun by the last piece
  size_t stream_left;                     // its bytes not used yet, at its end
};

SealedStream::SealedStream() : s(new State) { memset(s, 0, sizeof *s); }

SealedStream::~SealedStream() {
  crypt_key::wipe_bytes(s, sizeof *s);
  delete s;
}

bool SealedStream::start(Direction d, const unsigned char* key, unsigned char* header) {
  direction = d;
  hmac_sha256_set_key(&s->mac, kMacLength, key + 32);
  unsigned char check[kMacLength];
  hmac_sha256_update(&s->mac, kChecked, header);
  hmac_sha256_digest(&s->mac, kMacLength, check);
  if (d == kSeal) {
    memcpy(header + kCheckAt, check, kMacLength);
  } else if (!memeql_sec(check, header + kCheckAt, kMacLength)) {
    crypt_key::wipe_bytes(s, sizeof *s);
    return false;
  }
  hmac_sha256_update(&s->mac, kRoomBefore, header);
  aes256_set_encrypt_key(&s->aes, key);
  memcpy(s->counter, header + kNonceAt, kNonceLength);
  s->stream_left = 0;
  return true;
}

void SealedStream::cipher(unsigned char* data, size_t n) {
  for (; n > 0 && s->stream_left > 0; n--, s->stream_left--)
    *data++ ^= s->stream[AES_BLOCK_SIZE - s->stream_left];
  // Whole blocks go to the library, which counts them on; a block cut at the end of a piece
  // keeps the rest of its key stream for the next piece.
  size_t whole = n - n % AES_BLOCK_SIZE;
  if (whole > 0)
    ctr_crypt(&s->aes, (nettle_cipher_func*)aes256_encrypt, AES_BLOCK_SIZE, s->counter, whole,
              data, data);
  data += whole;
  n -= whole;
  if (n == 0) return;
  memset(s->stream, 0, sizeof s->stream);
  ctr_crypt(&s->aes, (nettle_cipher_func*)aes256_encrypt, AES_BLOCK_SIZE, s->counter,
            AES_BLOCK_SIZE, s->stream, s->stream);
  for (size_t i = 0; i < n; i++) data[i] ^= s->stream[i];
  s->stream_left = AES_BLOCK_SIZE - n;
}

void SealedStream::run(unsigned char* data, size_t n) {
  if (direction == kSeal) cipher(data, n);
  hmac_sha256_update(&s->mac, n, data);
  if (direction == kOpen) cipher(data, n);
}

void SealedStream::tag(unsigned char out[kMacLength]) {
  hmac_sha256_digest(&s->mac, kMacLength, out);
}

SealedWriter::~SealedWriter() {
  if (scratch) crypt_key::wipe_bytes(scratch, kScratch);
  free(scratch);
}

bool SealedWriter::start(const unsigned char* key, const unsigned char header[kHeaderLength]) {
  unsigned char h[kRoomBefore];
  memcpy(h, header, kHeaderLength);
  stream.start(SealedStream::kSeal, key, h);
  scratch = (unsigned char*)malloc(kScratch);
  if (!scratch) {
    errno = ENOMEM;
    return false;
  }
  return fwrite(h, 1, sizeof h, fp) == sizeof h;
}

bool SealedWriter::write(const unsigned char* data, size_t n) {
  while (n > 0) {
    size_t piece = n < kScratch ? n : kScratch;
    memcpy(scratch, data, piece);
    stream.run(scratch, piece);
    if (fwrite(scratch, 1, piece, fp) != piece) return false;
    data += piece;
    n -= piece;
  }
  return true;
}

bool SealedWriter::finish() {
  unsigned char t[kMacLength];
  stream.tag(t);
  return fwrite(t, 1, sizeof t, fp) == sizeof t;
}

int64_t open_sealed_in_slices(unsigned char* data, int64_t n, const unsigned char* key,
                              int64_t slice, bool (*between)(void* ctx, double done),
                              void* ctx) {
  if (!iterations_of(data, n)) return kDamaged;
  SealedStream stream;
  if (!stream.start(SealedStream::kOpen, key, data)) return kWrongPhrase;
  const int64_t len = n - kRoomBefore - kMacLength;
  if (slice < AES_BLOCK_SIZE) slice = AES_BLOCK_SIZE;
  // Forward, each slice moved after it is deciphered: a move overwrites only bytes done with.
  for (int64_t at = 0; at < len;) {
    int64_t piece = len - at < slice ? len - at : slice;
    stream.run(data + kRoomBefore + at, (size_t)piece);
    memmove(data + at, data + kRoomBefore + at, (size_t)piece);
    at += piece;
    if (at < len && between && !between(ctx, (double)at / (double)len)) {
      // (the last slice is also still where it was deciphered)
      crypt_key::wipe_bytes(data, (size_t)(at + kRoomBefore));
      return kStopped;
    }
  }
  unsigned char t[kMacLength];
  stream.tag(t);
  if (!memeql_sec(t, data + kRoomBefore + len, kMacLength)) {
    crypt_key::wipe_bytes(data, (size_t)(len + kRoomBefore));
    return kDamaged;
  }
  return len;
}

}  // namespace ciphered_file
