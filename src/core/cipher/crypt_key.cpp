#include "core/cipher/crypt_key.h"

#include <nettle/hmac.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace crypt_key {

namespace {

// Used for an empty answer; files ciphered that way open only with a build that has it too.
const char kDefaultPhrase[] = "Nv7#qe!W2z&K";
static_assert(sizeof kDefaultPhrase == 13, "the default phrase has 12 characters");

constexpr int kCachedKeys = 16;

struct DerivedKey {
  bool used;
  uint32_t iterations;
  uint64_t last_use;
  unsigned char salt[kSaltLength];
  unsigned char key[kFileKeyLength];
};

// Everything secret of the process, on pages of its own that are locked in memory.
struct Secrets {
  bool set;
  bool default_phrase;
  size_t phrase_length;
  char phrase[kMaxPhrase + 1];
  unsigned char old_key[kKeyLength + 1];
  uint64_t uses;
  DerivedKey keys[kCachedKeys];
  unsigned char derived[kFileKeyLength];   // a key being derived
};

Secrets* secrets = nullptr;
uint64_t phrases_set = 0;   // not secret: outside the wiped pages, so it never goes back

Secrets* locked() {
  if (secrets) return secrets;
  long page = sysconf(_SC_PAGESIZE);
  size_t size = (sizeof(Secrets) + (size_t)page - 1) / (size_t)page * (size_t)page;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // Without a page of its own the secrets still work; only the locking is lost.
    static Secrets fallback;
    secrets = &fallback;
  } else {
    // A refused lock (a low RLIMIT_MEMLOCK) leaves the pages swappable: the editor still works.
    (void)mlock(p, size);
    (void)madvise(p, size, MADV_DONTDUMP);
    secrets = (Secrets*)p;
  }
  memset(secrets, 0, sizeof *secrets);
  atexit(wipe);
  return secrets;
}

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

bool is_set() { return secrets && secrets->set; }

const unsigned char* bytes() { return locked()->old_key; }

void set_from_phrase(const char* phrase, const char* utf8) {
  Secrets* s = locked();
  wipe_bytes(s, sizeof *s);
  s->default_phrase = !phrase || !*phrase;
  if (s->default_phrase) phrase = utf8 = kDefaultPhrase;
  if (!utf8) utf8 = phrase;
  size_t n = strnlen(utf8, kMaxPhrase);
  memcpy(s->phrase, utf8, n);
  s->phrase[n] = 0;
  s->phrase_length = n;
  derive(phrase, s->old_key);
  s->set = true;
  phrases_set++;
}

bool is_default() { return is_set() && secrets->default_phrase; }

uint64_t serial() { return phrases_set; }

void wipe() {
  if (secrets) wipe_bytes(secrets, sizeof *secrets);
}

const unsigned char* file_key(const unsigned char salt[kSaltLength], uint32_t iterations,
                              Pause pause, void* ctx) {
  if (!is_set()) return nullptr;
  Secrets* s = secrets;
  DerivedKey* slot = &s->keys[0];
  for (DerivedKey& k : s->keys) {
    if (k.used && k.iterations == iterations && !memcmp(k.salt, salt, kSaltLength)) {
      k.last_use = ++s->uses;
      return k.key;
    }
    if (!k.used) slot = &k;
    else if (slot->used && k.last_use < slot->last_use) slot = &k;
  }
  // The slot is taken only once the derivation has run to its end.
  unsigned char* key = s->derived;
  if (!pbkdf2_sha256(s->phrase, s->phrase_length, salt, kSaltLength, iterations, key,
                     kFileKeyLength, pause, ctx))
    return nullptr;
  memcpy(slot->key, key, kFileKeyLength);
  wipe_bytes(key, kFileKeyLength);
  memcpy(slot->salt, salt, kSaltLength);
  slot->iterations = iterations;
  slot->used = true;
  slot->last_use = ++s->uses;
  return slot->key;
}

bool pbkdf2_sha256(const char* phrase, size_t length, const unsigned char* salt,
                   size_t salt_length, uint32_t iterations, unsigned char* out,
                   size_t out_length, Pause pause, void* ctx) {
  // Each block of the output is a chain of `iterations` HMACs keyed with the phrase: the
  // chain is walked a part at a time, with a look at the clock between parts.
  using Clock = std::chrono::steady_clock;
  const auto every = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kPauseEvery));
  auto last = Clock::now();
  constexpr uint32_t kPart = 1024;
  hmac_sha256_ctx hmac;
  hmac_sha256_set_key(&hmac, length, (const uint8_t*)phrase);
  unsigned char u[SHA256_DIGEST_SIZE], t[SHA256_DIGEST_SIZE];
  unsigned char* const start = out;
  const size_t total = out_length;
  bool ok = true;
  for (uint32_t block = 1; ok && out_length > 0; block++) {
    const unsigned char index[4] = {(unsigned char)(block >> 24), (unsigned char)(block >> 16),
                                    (unsigned char)(block >> 8), (unsigned char)block};
    hmac_sha256_update(&hmac, salt_length, salt);
    hmac_sha256_update(&hmac, sizeof index, index);
    hmac_sha256_digest(&hmac, sizeof u, u);
    memcpy(t, u, sizeof t);
    for (uint32_t done = 1; done < iterations;) {
      uint32_t end = iterations - done > kPart ? done + kPart : iterations;
      for (; done < end; done++) {
        hmac_sha256_update(&hmac, sizeof u, u);
        hmac_sha256_digest(&hmac, sizeof u, u);
        for (size_t i = 0; i < sizeof t; i++) t[i] ^= u[i];
      }
      if (!pause || done == iterations) continue;
      auto now = Clock::now();
      if (now - last < every) continue;
      if (!pause(ctx)) {
        ok = false;
        break;
      }
      last = Clock::now();
    }
    size_t n = out_length < sizeof t ? out_length : sizeof t;
    memcpy(out, t, n);
    out += n;
    out_length -= n;
  }
  wipe_bytes(&hmac, sizeof hmac);
  wipe_bytes(u, sizeof u);
  wipe_bytes(t, sizeof t);
  if (!ok) wipe_bytes(start, total);
  return ok;
}

void wipe_bytes(void* p, size_t n) {
  if (p && n) explicit_bzero(p, n);
}

}  // namespace crypt_key
