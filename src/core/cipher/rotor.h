#pragma once
#include <cstdint>

#include "core/cipher/crypt_key.h"

// The three-rotor cipher of the older ciphered files: a rotor, its inverse and a reflector
// built from the key. Ciphering and deciphering are the same operation.
class Rotor {
public:
  explicit Rotor(const unsigned char key[crypt_key::kKeyLength]);
  ~Rotor();
  // Ciphers n bytes in place; the rotor positions start at 0 for every stream.
  void apply(unsigned char* data, int64_t n) const;

private:
  unsigned char t1[256], t2[256], t3[256];
};
