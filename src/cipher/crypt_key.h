#pragma once
#include <cstddef>
#include <cstdint>

// The one key of the process: 13 bytes derived from a pass phrase typed once. It drives both
// ciphers of the ciphered files (cipher/rotor.h, cipher/aes_stream.h) and is never written
// anywhere; wipe() clears it.
namespace crypt_key {

constexpr int kKeyLength = 13;

// Derives the 13 key bytes from a phrase; an empty phrase stands for the built-in default.
// Every byte is printable or high, never zero.
void derive(const char* phrase, unsigned char key[kKeyLength]);

bool is_set();
const unsigned char* bytes();             // kKeyLength bytes, valid while is_set()
void set_from_phrase(const char* phrase); // derives and keeps the key
void wipe();

// Clears memory that held a pass phrase or plain text in a way the compiler keeps.
void wipe_bytes(void* p, size_t n);

}  // namespace crypt_key
