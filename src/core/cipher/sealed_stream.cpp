/*
 * Seals and opens the sealed layout a chunk at a time. SealedStream holds one HMAC context and one
 * CtrStream. start writes or checks the phrase MAC and feeds the 72 header bytes into the tag; run
 * ciphers each chunk and MACs its ciphertext side; tag finishes. SealedWriter drives a kSeal
 * stream into a FILE through scratch memory. open_sealed_in_slices drives a kOpen stream in place,
 * calling back between slices.
 */
#include "core/cipher/sealed_stream.h"

#include <errno.h>
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstdlib>
#include <cstring>

#include "core/cipher/aes_stream.h"
#include "core/cipher/crypt_key.h"
#include "core/cipher/ctr_stream.h"

namespace ciphered_file {

namespace {

constexpr int64_t kCountAt = kMagicLength + crypt_key::kSaltLength;
constexpr int64_t kNonceAt = kCountAt + 4;
constexpr int64_t kCheckAt = kHeaderLength;
constexpr int64_t kChecked = kNonceAt;   // the phrase check covers what the key comes from
constexpr size_t kScratch = 1 << 18;
// Bytes taken through the tag and the cipher together: they stay in the cache between the two.
constexpr size_t kChunk = 1 << 16;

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
  // 0 means another layout, too short for header and tag, or a count out of range.
  if (n < kRoomBefore + kMacLength || kind_of(data, n) != kSealed) return 0;
  const unsigned char* p = data + kCountAt;
  uint32_t count = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  return count < kMinIterations || count > kMaxIterations ? 0 : count;
}

struct SealedStream::State {
  hmac_sha256_ctx mac;
  CtrStream ctr;
};

SealedStream::SealedStream() : s(new State) { memset(&s->mac, 0, sizeof s->mac); }

SealedStream::~SealedStream() {
  crypt_key::wipe_bytes(&s->mac, sizeof s->mac);
  delete s;   // the stream wipes itself
}

bool SealedStream::start(Direction d, const unsigned char* key, unsigned char* header) {
  direction = d;
  hmac_sha256_set_key(&s->mac, kMacLength, key + 32);
  unsigned char check[kMacLength];
  hmac_sha256_update(&s->mac, kChecked, header);
  // Nettle's digest resets the context to the same key, so the tag below starts a fresh message.
  hmac_sha256_digest(&s->mac, kMacLength, check);
  if (d == kSeal) {
    memcpy(header + kCheckAt, check, kMacLength);
  } else if (!memeql_sec(check, header + kCheckAt, kMacLength)) {
    // A wrong phrase leaves no key-derived state behind.
    crypt_key::wipe_bytes(&s->mac, sizeof s->mac);
    return false;
  }
  // The tag covers all 72 header bytes, check included, ahead of the payload.
  hmac_sha256_update(&s->mac, kRoomBefore, header);
  s->ctr.start(key, header + kNonceAt);
  return true;
}

void SealedStream::run(const unsigned char* in, unsigned char* out, size_t n) {
  while (n > 0) {
    size_t piece = n < kChunk ? n : kChunk;
    // Opening MACs the ciphertext before deciphering it, because out may lie before in and
    // overwrite it.
    if (direction == kOpen) hmac_sha256_update(&s->mac, piece, in);
    s->ctr.apply(in, out, piece);
    // Sealing MACs the ciphered output.
    if (direction == kSeal) hmac_sha256_update(&s->mac, piece, out);
    in += piece;
    out += piece;
    n -= piece;
  }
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
  // A kSeal start always succeeds and fills bytes 40-71 of h with the phrase check.
  stream.start(SealedStream::kSeal, key, h);
  scratch = (unsigned char*)malloc(kScratch);
  if (!scratch) {
    errno = ENOMEM;
    return false;
  }
  // The full 72-byte header is written before any payload.
  return fwrite(h, 1, sizeof h, fp) == sizeof h;
}

bool SealedWriter::write(const unsigned char* data, size_t n) {
  while (n > 0) {
    size_t piece = n < kScratch ? n : kScratch;
    // Ciphered into scratch, so the caller's data stays unchanged.
    stream.run(data, scratch, piece);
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
  // Layout and count are checked before the key is touched.
  if (!iterations_of(data, n)) return kDamaged;
  SealedStream stream;
  if (!stream.start(SealedStream::kOpen, key, data)) return kWrongPhrase;
  const int64_t len = n - kRoomBefore - kMacLength;
  // A slice below one AES block is raised to 16 bytes.
  if (slice < AES_BLOCK_SIZE) slice = AES_BLOCK_SIZE;
  // Forward, each slice deciphered to its place before it: the bytes written over are done with.
  for (int64_t at = 0; at < len;) {
    int64_t piece = len - at < slice ? len - at : slice;
    stream.run(data + kRoomBefore + at, data + at, (size_t)piece);
    at += piece;
    // No callback after the last slice; a false return stops the open.
    if (at < len && between && !between(ctx, (double)at / (double)len)) {
      // Only the first at bytes hold plaintext.
      crypt_key::wipe_bytes(data, (size_t)at);
      return kStopped;
    }
  }
  unsigned char t[kMacLength];
  stream.tag(t);
  if (!memeql_sec(t, data + kRoomBefore + len, kMacLength)) {
    // Everything before the tag may hold plaintext, so all of it is wiped before damage is
    // reported.
    crypt_key::wipe_bytes(data, (size_t)(len + kRoomBefore));
    return kDamaged;
  }
  return len;
}

}  // namespace ciphered_file
