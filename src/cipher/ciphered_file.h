#pragma once
#include <cstdint>

// The layout of a ciphered file: a four-byte magic number that names the cipher, then
//   rotor: the payload ciphered byte for byte;
//   AES:   the body of cipher/aes_stream.h (salt, pad count, blocks).
// The payload is the file as it would be written unciphered (gzip bytes included).
namespace ciphered_file {

enum Kind { kNone, kRotor, kAes };

constexpr int kMagicLength = 4;
extern const unsigned char kRotorMagic[kMagicLength];
extern const unsigned char kAesMagic[kMagicLength];

Kind kind_of(const unsigned char* data, int64_t n);

// Free bytes a payload needs before it (magic and header) and after it (padding), so that it
// is ciphered where it lies.
int64_t room_before(Kind kind);
constexpr int64_t kRoomAfter = 16;

// `buf` holds room_before(kind) free bytes, the n payload bytes, then kRoomAfter free bytes:
// writes the magic and the header and ciphers the payload with the process key. The file's
// length, or -1 when the system gave no random bytes for the salt.
int64_t encipher(Kind kind, unsigned char* buf, int64_t n, const unsigned char* key);

// Deciphers a whole ciphered file in place with the process key, the payload moved to its
// start. The payload's length, or -1 for a body no writer gives (a bad pad count).
int64_t decipher(unsigned char* data, int64_t n, const unsigned char* key);

// Whether deciphered bytes look like no text: what a wrong key gives.
bool looks_binary(const unsigned char* data, int64_t n);

}  // namespace ciphered_file
