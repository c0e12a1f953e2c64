#include "cipher/crypt_key.h"

#include <cstring>

namespace crypt_key {

namespace {

// Used for an empty answer; files ciphered that way open only with a build that has it too.
const char kDefaultPhrase[] = "Nv7#qe!W2z&K";
static_assert(sizeof kDefaultPhrase == 13, "the default phrase has 12 characters");

unsigned char the_key[kKeyLength + 1];
bool key_set = false;

}  // namespace

void derive(const char* phrase, unsigned char key[kKeyLength]) {
  if (!phrase || !*phrase) phrase = kDefaultPhrase;
  const char* p = phrase;
  int32_t h = 11;
  int i = 0;
  // lcm(length, 13) steps: the phrase wraps until a step both ends the key and the phrase.
  for (;;) {
    int32_t c = (signed char)*p;
    h = (c ^ (19 * h)) % 128;   // truncated: h keeps the sign of the dividend
    key[i++] = (unsigned char)(h & 0xff);
    p++;
    if (i == kKeyLength) {
      if (!*p) break;
      i = 0;
    }
    if (!*p) p = phrase;
  }
  for (i = 0; i < kKeyLength; i++) {
    if (key[i] < 32) key[i] |= 32;
    else if (key[i] >= 127) key[i] = (unsigned char)(key[i] + 130);
  }
}

bool is_set() { return key_set; }

const unsigned char* bytes() { return the_key; }

void set_from_phrase(const char* phrase) {
  derive(phrase, the_key);
  the_key[kKeyLength] = 0;
  key_set = true;
}

void wipe() {
  wipe_bytes(the_key, sizeof the_key);
  key_set = false;
}

void wipe_bytes(void* p, size_t n) {
  if (p && n) explicit_bzero(p, n);
}

}  // namespace crypt_key
