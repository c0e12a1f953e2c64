/*
 * Seals a payload where it lies in one buffer, opens it the same way, and reads the two older
 * layouts. seal and open_sealed share the header offsets below and the 64-byte key from
 * crypt_key::file_key. Its first 32 bytes key AES-256-CTR, and its last 32 key both HMACs.
 * open_sealed checks the phrase MAC, then the tag, and only then deciphers. decipher_older hands
 * the older bodies to Rotor or Aes256, and looks_binary judges the result.
 */
#include "core/cipher/ciphered_file.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstring>
#include <vector>

#include "core/cipher/aes_stream.h"
#include "core/cipher/ctr_stream.h"
#include "core/cipher/rotor.h"

namespace ciphered_file {

const unsigned char kRotorMagic[kMagicLength] = {0xa3, 0x7f, 0xb2, 0x47};
const unsigned char kAesMagic[kMagicLength] = {0xa4, 0x7f, 0xb1, 0x47};
const unsigned char kSealedMagic[kMagicLength] = {0xa5, 0x7f, 0xb0, 0x47};

namespace {

// With a 16-byte salt these put the salt at 4, the count at 20, the nonce at 24 and the check at
// 40.
constexpr int64_t kSaltAt = kMagicLength;
constexpr int64_t kCountAt = kSaltAt + crypt_key::kSaltLength;
constexpr int64_t kNonceAt = kCountAt + 4;
constexpr int64_t kCheckAt = kHeaderLength;
constexpr int64_t kChecked = kNonceAt;   // the phrase check covers what the key comes from

void mac(const unsigned char* key, const unsigned char* data, int64_t n,
         unsigned char out[kMacLength]) {
  // The HMAC key is always 32 bytes: callers pass key + 32, the file key's second half.
  hmac_sha256(key, kMacLength, data, n, out);
}

uint32_t count_at(const unsigned char* p) {
  // Big-endian: bytes 00 03 0d 40 read as 200000.
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

}  // namespace

void hmac_sha256(const unsigned char* key, size_t key_length, const unsigned char* data,
                 int64_t n, unsigned char out[kMacLength]) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, key_length, key);
  while (n > 0) {
    // Pieces of at most 1 GiB carry a length of any int64_t size through size_t calls.
    size_t piece = n < (1 << 30) ? (size_t)n : (size_t)1 << 30;
    hmac_sha256_update(&ctx, piece, data);
    data += piece;
    n -= (int64_t)piece;
  }
  hmac_sha256_digest(&ctx, kMacLength, out);
  crypt_key::wipe_bytes(&ctx, sizeof ctx);
}

void aes256_ctr(const unsigned char key[32], const unsigned char nonce[kNonceLength],
                unsigned char* data, int64_t n) {
  CtrStream ctr;
  ctr.start(key, nonce);
  ctr.apply(data, data, (size_t)n);
}

Kind kind_of(const unsigned char* data, int64_t n) {
  if (n < kMagicLength) return kNone;
  if (!memcmp(data, kRotorMagic, kMagicLength)) return kRotor;
  if (!memcmp(data, kAesMagic, kMagicLength)) return kAes;
  if (!memcmp(data, kSealedMagic, kMagicLength)) return kSealed;
  return kNone;
}

int64_t seal(unsigned char* buf, int64_t n, const unsigned char* salt,
             unsigned char new_salt[crypt_key::kSaltLength]) {
  unsigned char* h = buf;
  memcpy(h, kSealedMagic, kMagicLength);
  if (salt) memcpy(h + kSaltAt, salt, crypt_key::kSaltLength);
  else if (!Aes256::random_bytes(h + kSaltAt, crypt_key::kSaltLength)) return -1;
  if (new_salt) memcpy(new_salt, h + kSaltAt, crypt_key::kSaltLength);
  h[kCountAt] = (unsigned char)(kIterations >> 24);
  h[kCountAt + 1] = (unsigned char)(kIterations >> 16);
  h[kCountAt + 2] = (unsigned char)(kIterations >> 8);
  h[kCountAt + 3] = (unsigned char)kIterations;
  // A fresh nonce for every save: the same salt gives the same key, never the same stream.
  if (!Aes256::random_bytes(h + kNonceAt, kNonceLength)) return -1;
  const unsigned char* key = crypt_key::file_key(h + kSaltAt, kIterations);
  if (!key) return -2;
  // The check covers bytes 0-23 only, so it is computed before the payload is ciphered.
  mac(key + 32, h, kChecked, h + kCheckAt);
  aes256_ctr(key, h + kNonceAt, buf + kRoomBefore, n);
  // The tag covers header, check and ciphered payload and lands in the kRoomAfter bytes. For n =
  // 100 the file is 72 + 100 + 32 = 204 bytes.
  mac(key + 32, buf, kRoomBefore + n, buf + kRoomBefore + n);
  return kRoomBefore + n + kMacLength;
}

int64_t open_sealed(unsigned char* data, int64_t n, unsigned char salt[crypt_key::kSaltLength]) {
  // Under 104 bytes there is no room for header, check and tag.
  if (n < kRoomBefore + kMacLength || kind_of(data, n) != kSealed) return kDamaged;
  uint32_t iterations = count_at(data + kCountAt);
  // Refused before any derivation, so an out-of-range count costs no time.
  if (iterations < kMinIterations || iterations > kMaxIterations) return kDamaged;
  const unsigned char* key = crypt_key::file_key(data + kSaltAt, iterations);
  if (!key) return kWrongPhrase;
  unsigned char check[kMacLength];
  mac(key + 32, data, kChecked, check);
  // A mismatch on bytes 0-23 blames the key, not the file.
  if (!memeql_sec(check, data + kCheckAt, kMacLength)) return kWrongPhrase;
  const int64_t len = n - kRoomBefore - kMacLength;
  mac(key + 32, data, kRoomBefore + len, check);
  // With the key proven right, a tag mismatch means the bytes changed.
  if (!memeql_sec(check, data + kRoomBefore + len, kMacLength)) return kDamaged;
  if (salt) memcpy(salt, data + kSaltAt, crypt_key::kSaltLength);
  // deciphered to the start as it goes: the header is read before it is written over
  CtrStream ctr;
  ctr.start(key, data + kNonceAt);
  // Output lies 72 bytes before input; each span is read before it is written over.
  ctr.apply(data + kRoomBefore, data, (size_t)len);
  return len;
}

int64_t decipher_older(unsigned char* data, int64_t n, const unsigned char* key) {
  Kind kind = kind_of(data, n);
  if (kind == kRotor) {
    memmove(data, data + kMagicLength, (size_t)(n - kMagicLength));
    Rotor(key).apply(data, n - kMagicLength);
    return n - kMagicLength;
  }
  // Sealed and unknown data come back untouched, length n.
  if (kind != kAes) return n;
  std::vector<unsigned char> k(key, key + crypt_key::kKeyLength);
  // The 13 key bytes are copied into the vector Aes256 takes, and the copy is wiped at once.
  int64_t len = Aes256::decrypt_in_place(k, data + kMagicLength, (size_t)(n - kMagicLength));
  crypt_key::wipe_bytes(k.data(), k.size());
  if (len > 0) memmove(data, data + kMagicLength, (size_t)len);
  return len;
}

bool looks_binary(const unsigned char* data, int64_t n) {
  // Random bytes hold a control character about one time in ten; text almost never does.
  if (n > 65536) n = 65536;
  int64_t odd = 0;
  for (int64_t i = 0; i < n; i++) {
    unsigned char c = data[i];
    if (c == 0) return true;
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 27 && c != 8) ||
        c == 127)
      odd++;
  }
  // Binary when at least one byte in 50 is DEL or a control character other than tab, LF, CR, FF,
  // ESC or BS. For example, 1000 bytes with 20 such give 20 * 50 >= 1000. Empty data is never
  // binary.
  return odd > 0 && odd * 50 >= n;
}

}  // namespace ciphered_file
