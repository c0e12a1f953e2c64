#pragma once
#include <cstddef>
#include <cstdint>

// The pass phrase of the process, typed once. It is kept in locked memory (never swapped out,
// left out of core dumps, cleared at exit) and never written anywhere. Each ciphered file has
// its own key, derived from the phrase and the file's salt (cipher/ciphered_file.h); the
// 13-byte key of the older layouts is derived from it too.
namespace crypt_key {

constexpr int kKeyLength = 13;        // key of the older layouts
constexpr int kSaltLength = 16;
constexpr int kFileKeyLength = 64;    // 32 bytes for AES-256, then 32 for HMAC-SHA256
constexpr int kMaxPhrase = 4095;      // bytes of UTF-8; longer answers are cut

// The 13 key bytes of the older layouts from a phrase; an empty phrase stands for the
// built-in default. Every byte is printable or high, never zero.
void derive(const char* phrase, unsigned char key[kKeyLength]);

bool is_set();
const unsigned char* bytes();             // the older layouts' kKeyLength bytes, while is_set()
// Keeps the phrase (an empty one is the built-in default) and forgets the keys derived from
// the one before. The file keys are derived from its UTF-8 (what another tool is given);
// the older layouts' key from the bytes as typed, `phrase`, as it always was. No utf8: the same
// bytes.
void set_from_phrase(const char* phrase, const char* utf8 = nullptr);
void wipe();
// The phrase set is the built-in one (an empty answer): anyone with this editor opens what it
// ciphers.
bool is_default();
// Changes with every phrase set: what was agreed for one phrase is asked again for the next.
uint64_t serial();

// Called about every kPauseEvery seconds of a derivation, so that events run meanwhile; false
// stops it.
using Pause = bool (*)(void* ctx);
constexpr double kPauseEvery = 0.03;

// The key of a file: PBKDF2-SHA256 of the phrase with the file's salt, kFileKeyLength bytes in
// locked memory. Derived once per salt and count while the phrase stays: saving a file again
// costs no second derivation. Null without a phrase, or when `pause` stopped it (nothing is
// kept then).
const unsigned char* file_key(const unsigned char salt[kSaltLength], uint32_t iterations,
                              Pause pause = nullptr, void* ctx = nullptr);

// PBKDF2-SHA256 of a phrase (what file_key derives with, cached). False when `pause` stopped
// it, `out` wiped.
bool pbkdf2_sha256(const char* phrase, size_t length, const unsigned char* salt,
                   size_t salt_length, uint32_t iterations, unsigned char* out,
                   size_t out_length, Pause pause = nullptr, void* ctx = nullptr);

// Clears memory that held a pass phrase or plain text in a way the compiler keeps.
void wipe_bytes(void* p, size_t n);

}  // namespace crypt_key
