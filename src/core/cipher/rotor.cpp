/*
 * Builds the older layouts' rotor tables from the 13-byte key and runs bytes through them with two
 * stepping offsets.
 */
#include "core/cipher/rotor.h"

Rotor::Rotor(const unsigned char key[crypt_key::kKeyLength]) {
  // Unsigned key bytes and a 64-bit seed: the tables are the same on every platform.
  uint64_t seed = 123;
  for (int i = 0; i < crypt_key::kKeyLength; i++) seed = seed * key[i] + (uint64_t)i;
  for (int i = 0; i < 256; i++) {
    t1[i] = (unsigned char)i;
    t3[i] = 0;
  }
  // Shuffles t1 from the top down and pairs each unpaired index k with a free one below it in t3.
  for (int i = 0; i < 256; i++) {
    seed = 5 * seed + key[i % crypt_key::kKeyLength];
    unsigned r = (unsigned)(seed % 65521);
    int k = 255 - i;
    int ic = (int)((r & 255) % (unsigned)(k + 1));
    unsigned char t = t1[k];
    t1[k] = t1[ic];
    t1[ic] = t;
    if (t3[k] != 0 || k == 0) continue;   // k == 0: its pair was set earlier
    int j = (int)(((r >> 8) & 255) % (unsigned)k);
    while (t3[j] != 0) j = (j + 1) % k;
    t3[k] = (unsigned char)j;
    t3[j] = (unsigned char)k;
  }
  // t2 inverts t1.
  for (int i = 0; i < 256; i++) t2[t1[i]] = (unsigned char)i;
}

Rotor::~Rotor() {
  crypt_key::wipe_bytes(t1, sizeof t1);
  crypt_key::wipe_bytes(t2, sizeof t2);
  crypt_key::wipe_bytes(t3, sizeof t3);
}

void Rotor::apply(unsigned char* data, int64_t n) const {
  unsigned r1 = 0, r2 = 0;
  for (int64_t i = 0; i < n; i++) {
    unsigned c = data[i];
    // t1, reflector t3, then t2. r1 steps every byte, and r2 every 256 bytes.
    c = t2[(t3[(t1[(c + r1) & 255] + r2) & 255] - r2) & 255] - r1;
    data[i] = (unsigned char)c;
    if (++r1 == 256) {
      r1 = 0;
      r2 = (r2 + 1) & 255;
    }
  }
}
