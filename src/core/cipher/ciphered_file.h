#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cipher/crypt_key.h"

// The layouts of a ciphered file; a four-byte magic number names each. The payload is the file
// as it would be written unciphered (gzip bytes included).
//
// The layout written (all counts big-endian):
//   0   4  magic a5 7f b0 47: PBKDF2-SHA256, AES-256-CTR, HMAC-SHA256
//   4  16  salt
//  20   4  iteration count of PBKDF2
//  24  16  nonce: the first counter block
//  40  32  phrase check: HMAC-SHA256 of bytes 0-23, what the key is derived from
//  72   n  the payload enciphered with AES-256-CTR
//  72+n 32  tag: HMAC-SHA256 of bytes 0 to 72+n-1
// PBKDF2-SHA256 of the pass phrase with the salt gives 64 bytes: the AES key, then the HMAC
// key. The phrase check tells a wrong phrase from a file changed since it was written (a
// changed salt or count reads as a wrong phrase: the key comes from them).
//
// Older layouts, read only: the rotor (magic a3 7f b2 47, then the payload ciphered byte for
// byte) and the AES stream (magic a4 7f b1 47, then the body of cipher/aes_stream.h). Nothing
// in them tells a wrong key.
namespace ciphered_file {

enum Kind { kNone, kRotor, kAes, kSealed };

constexpr int kMagicLength = 4;
extern const unsigned char kRotorMagic[kMagicLength];
extern const unsigned char kAesMagic[kMagicLength];
extern const unsigned char kSealedMagic[kMagicLength];

constexpr int kNonceLength = 16;
constexpr int kMacLength = 32;
constexpr uint32_t kIterations = 200000;
// Counts outside these are no file this editor writes: ten times the count written is room
// enough, and a higher one would let a hostile file hold the open for seconds.
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 2000000;
constexpr int64_t kHeaderLength = kMagicLength + crypt_key::kSaltLength + 4 + kNonceLength;
// Free bytes a payload needs before it and after it, so that it is ciphered where it lies.
constexpr int64_t kRoomBefore = kHeaderLength + kMacLength;
constexpr int64_t kRoomAfter = kMacLength;

Kind kind_of(const unsigned char* data, int64_t n);
inline bool is_older(Kind k) { return k == kRotor || k == kAes; }

// `buf` holds kRoomBefore free bytes, the n payload bytes, then kRoomAfter free bytes: writes
// the header and ciphers the payload with the key of the process's phrase and `salt` (a fresh
// one from the system when null, put in new_salt). The file's length; -1 when the system gave
// no random bytes, -2 without a phrase.
int64_t seal(unsigned char* buf, int64_t n, const unsigned char* salt,
             unsigned char new_salt[crypt_key::kSaltLength]);

// Opens a file of the written layout in place, the payload moved to its start, its salt put
// in `salt`. Nothing is deciphered unless both checks pass.
constexpr int64_t kWrongPhrase = -1;
constexpr int64_t kDamaged = -2;   // changed or cut since it was written, or no such layout
int64_t open_sealed(unsigned char* data, int64_t n, unsigned char salt[crypt_key::kSaltLength]);

// The primitives of the written layout. CTR ciphers and deciphers alike; the counter is the
// whole 16-byte block, big-endian, as every AES-256-CTR tool counts it.
void aes256_ctr(const unsigned char key[32], const unsigned char nonce[kNonceLength],
                unsigned char* data, int64_t n);
void hmac_sha256(const unsigned char* key, size_t key_length, const unsigned char* data,
                 int64_t n, unsigned char out[kMacLength]);

// Deciphers a file of an older layout in place with the 13-byte key, the payload moved to its
// start. The payload's length, or -1 for a body no writer gives (a bad pad count).
int64_t decipher_older(unsigned char* data, int64_t n, const unsigned char* key);

// Whether deciphered bytes look like no text: what a wrong key gives in an older layout.
bool looks_binary(const unsigned char* data, int64_t n);

}  // namespace ciphered_file
