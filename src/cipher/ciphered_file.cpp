/*
 * Recognises, writes and reads the ciphered layout declared in the header. kind_of tells the
 * cipher from the leading magic, and room_before sizes the space a caller leaves ahead of the
 * payload. encipher writes the magic and ciphers in place, while decipher reverses this and moves
 * the payload to the buffer's start. looks_binary judges whether deciphered bytes are text.
 */
#include "cipher/ciphered_file.h"

#include <cstring>
#include <vector>

#include "cipher/aes_stream.h"
#include "cipher/crypt_key.h"
#include "cipher/rotor.h"

namespace ciphered_file {

const unsigned char kRotorMagic[kMagicLength] = {0xa3, 0x7f, 0xb2, 0x47};
const unsigned char kAesMagic[kMagicLength] = {0xa4, 0x7f, 0xb1, 0x47};

namespace {

// Copies the key's kKeyLength bytes into a vector for Aes256; each caller wipes the copy after
// use.
std::vector<unsigned char> aes_key(const unsigned char* key) {
  return std::vector<unsigned char>(key, key + crypt_key::kKeyLength);
}

}  // namespace

Kind kind_of(const unsigned char* data, int64_t n) {
  if (n < kMagicLength) return kNone;
  if (!memcmp(data, kRotorMagic, kMagicLength)) return kRotor;
  if (!memcmp(data, kAesMagic, kMagicLength)) return kAes;
  return kNone;
}

int64_t room_before(Kind kind) {
  return kind == kAes ? kMagicLength + Aes256::kKeyBytes - crypt_key::kKeyLength + 1
                      : kMagicLength;
}

int64_t encipher(Kind kind, unsigned char* buf, int64_t n, const unsigned char* key) {
  if (kind == kRotor) {
    memcpy(buf, kRotorMagic, kMagicLength);
    Rotor(key).apply(buf + kMagicLength, n);
    return kMagicLength + n;
  }
  // Every kind but kRotor takes the AES path.
  memcpy(buf, kAesMagic, kMagicLength);
  std::vector<unsigned char> k = aes_key(key);
  size_t body = Aes256::encrypt_in_place(k, buf + kMagicLength, (size_t)n);
  crypt_key::wipe_bytes(k.data(), k.size());
  // A zero body length from encrypt_in_place is reported as -1.
  return body ? kMagicLength + (int64_t)body : -1;
}

int64_t decipher(unsigned char* data, int64_t n, const unsigned char* key) {
  Kind kind = kind_of(data, n);
  // Data without a known magic is returned unchanged, with its full length.
  if (kind == kNone) return n;
  if (kind == kRotor) {
    // The payload slides over the four magic bytes first, then is deciphered where it now lies.
    memmove(data, data + kMagicLength, (size_t)(n - kMagicLength));
    Rotor(key).apply(data, n - kMagicLength);
    return n - kMagicLength;
  }
  std::vector<unsigned char> k = aes_key(key);
  int64_t len = Aes256::decrypt_in_place(k, data + kMagicLength, (size_t)(n - kMagicLength));
  crypt_key::wipe_bytes(k.data(), k.size());
  // Only a positive length is moved down; zero or a failure value leaves the bytes after the
  // magic.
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
  // Example: 1000 bytes with 20 control characters give 20*50 = 1000 >= 1000, so binary; 19 give
  // text.
  return odd > 0 && odd * 50 >= n;
}

}  // namespace ciphered_file
