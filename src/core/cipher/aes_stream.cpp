/*
 * Encrypts and decrypts byte streams with AES-256 through nettle. The 32-byte key is the caller's
 * key, cut to 32 bytes, with a salt filling the rest. Output is a header holding the salt and one
 * padding-count byte, followed by whole blocks: the last block is filled with zeros, and
 * decryption drops that padding by counting down the plaintext length. Streaming follows start,
 * then any number of continue calls, then end. The static helpers run that sequence on a temporary
 * object or work inside one buffer. Keys, the salt, buffers and schedules are wiped before they
 * are released.
 */
#include "core/cipher/aes_stream.h"

#include <errno.h>
#include <nettle/aes.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "core/cipher/crypt_key.h"

// Holds both directions' key schedules; set_salt derives the decrypt schedule by inverting the
// encrypt schedule, so the two always match.
struct Aes256::Schedule {
  aes256_ctx enc;
  aes256_ctx dec;
};

namespace {

// Loops until n bytes are filled, retrying calls that a signal interrupted; any other error gives
// false.
bool system_random(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += (size_t)r;
  }
  return true;
}

// The 32-byte AES key: the key bytes, then the salt.
void full_key(const std::vector<unsigned char>& key, const unsigned char* salt,
              unsigned char out[Aes256::kKeyBytes]) {
  // The salt is 32 minus the key length long, so the two copies always fill out exactly.
  size_t k = key.size();
  memcpy(out, key.data(), k);
  memcpy(out + k, salt, Aes256::kKeyBytes - k);
}

}  // namespace

// A settable pointer: every salt is drawn through it, and its default is the system source above.
bool (*Aes256::random_bytes)(unsigned char*, size_t) = system_random;

// Keys longer than 32 bytes are cut to 32. A 32-byte key leaves the salt empty, and then the
// header is the padding byte alone.
Aes256::Aes256(const std::vector<unsigned char>& k)
    : key(k.begin(), k.size() > (size_t)kKeyBytes ? k.begin() + kKeyBytes : k.end()),
      salt((size_t)(kKeyBytes - std::min<size_t>(k.size(), kKeyBytes)), 0),
      schedule(new Schedule) {
  // Schedules the key right away, so cipher calls work before any start call; encrypt_start and
  // decryption headers replace the salt later.
  set_salt(salt.data());
}

Aes256::~Aes256() {
  crypt_key::wipe_bytes(key.data(), key.size());
  crypt_key::wipe_bytes(salt.data(), salt.size());
  crypt_key::wipe_bytes(buffer, sizeof buffer);
  crypt_key::wipe_bytes(header, sizeof header);
  crypt_key::wipe_bytes(schedule, sizeof *schedule);
  delete schedule;
}

void Aes256::set_salt(const unsigned char* s) {
  // The constructor passes the salt's own storage, so no copy is made in that case.
  if (s != salt.data()) memcpy(salt.data(), s, salt.size());
  unsigned char k[kKeyBytes];
  full_key(key, salt.data(), k);
  aes256_set_encrypt_key(&schedule->enc, k);
  aes256_invert_key(&schedule->dec, &schedule->enc);
  crypt_key::wipe_bytes(k, sizeof k);
}

void Aes256::cipher_block(const unsigned char* in, unsigned char* out, bool decrypt) const {
  if (decrypt) aes256_decrypt(&schedule->dec, kBlock, out, in);
  else aes256_encrypt(&schedule->enc, kBlock, out, in);
}

bool Aes256::encrypt_start(uint64_t length, std::vector<unsigned char>& out) {
  std::vector<unsigned char> s(salt.size());
  if (!random_bytes(s.data(), s.size())) return false;
  set_salt(s.data());
  // The number of zero bytes that fill out the last block; with kBlock 16, a length of 20 gives 12
  // and a length of 32 gives 0.
  unsigned char p = (unsigned char)(length % kBlock ? kBlock - length % kBlock : 0);
  out.insert(out.end(), salt.begin(), salt.end());
  out.push_back(p);
  // The total stream size: salt, padding byte, data and padding. length must equal the number of
  // bytes later given to encrypt_continue, or the padding count no longer matches.
  remaining = length + p + salt.size() + 1;
  buffer_pos = 0;
  return true;
}

void Aes256::encrypt_continue(const unsigned char* data, size_t n,
                              std::vector<unsigned char>& out) {
  while (n > 0) {
    // With nothing buffered, every whole block goes through in one nettle call. For example, with
    // 10 bytes buffered and 30 more arriving, 6 complete a block, the next 16 go through directly,
    // and 8 wait in the buffer.
    if (buffer_pos == 0 && n >= (size_t)kBlock) {
      size_t whole = n - n % kBlock;
      size_t at = out.size();
      out.resize(at + whole);
      aes256_encrypt(&schedule->enc, whole, out.data() + at, data);
      data += whole;
      n -= whole;
      continue;
    }
    size_t take = std::min<size_t>(n, (size_t)(kBlock - buffer_pos));
    memcpy(buffer + buffer_pos, data, take);
    buffer_pos += (int)take;
    data += take;
    n -= take;
    if (buffer_pos == kBlock) {
      size_t at = out.size();
      out.resize(at + kBlock);
      cipher_block(buffer, out.data() + at, false);
      buffer_pos = 0;
    }
  }
}

void Aes256::encrypt_end(std::vector<unsigned char>& out) {
  if (buffer_pos == 0) return;
  // Zeros fill out the last block; the padding byte in the header already records how many there
  // are.
  memset(buffer + buffer_pos, 0, (size_t)(kBlock - buffer_pos));
  size_t at = out.size();
  out.resize(at + kBlock);
  cipher_block(buffer, out.data() + at, false);
  buffer_pos = 0;
}

void Aes256::decrypt_start(uint64_t body_length) {
  std::fill(salt.begin(), salt.end(), 0);
  // The salt is subtracted here and the padding byte plus padding once the header is read, leaving
  // the plaintext length.
  remaining = body_length > salt.size() ? body_length - salt.size() : 0;
  buffer_pos = 0;
  header_pos = 0;
  decrypt_initialized = false;
}

void Aes256::decrypt_continue(const unsigned char* data, size_t n,
                              std::vector<unsigned char>& out) {
  // Header bytes are collected first, possibly across several calls, until the salt can be set and
  // the padding count read.
  while (n > 0 && !decrypt_initialized) {
    header[header_pos++] = *data++;
    n--;
    if (header_pos == header_length()) {
      set_salt(header);
      unsigned p = header[salt.size()];
      // Never drops below zero; a padding count larger than what is left leaves nothing to output.
      remaining = remaining > p + 1u ? remaining - p - 1 : 0;
      decrypt_initialized = true;
    }
  }
  while (n > 0) {
    size_t take = std::min<size_t>(n, (size_t)(kBlock - buffer_pos));
    memcpy(buffer + buffer_pos, data, take);
    buffer_pos += (int)take;
    data += take;
    n -= take;
    if (buffer_pos < kBlock) break;
    unsigned char block[kBlock];
    cipher_block(buffer, block, true);
    // Every block is decrypted, but only the bytes still counted in remaining are output, so the
    // zero padding of the last block is dropped.
    size_t keep = (size_t)std::min<uint64_t>(remaining, kBlock);
    out.insert(out.end(), block, block + keep);
    remaining -= keep;
    buffer_pos = 0;
    crypt_key::wipe_bytes(block, sizeof block);
  }
}

size_t Aes256::encrypt(const std::vector<unsigned char>& key, const unsigned char* data, size_t n,
                       std::vector<unsigned char>& out) {
  // A temporary object runs start, continue and end; if no salt can be drawn, nothing is added and
  // 0 is returned.
  Aes256 a(key);
  size_t before = out.size();
  if (!a.encrypt_start(n, out)) return 0;
  a.encrypt_continue(data, n, out);
  a.encrypt_end(out);
  return out.size() - before;
}

size_t Aes256::decrypt(const std::vector<unsigned char>& key, const unsigned char* body, size_t n,
                       std::vector<unsigned char>& out) {
  // Gives the number of plaintext bytes appended to out.
  Aes256 a(key);
  size_t before = out.size();
  a.decrypt_start(n);
  a.decrypt_continue(body, n, out);
  a.decrypt_end(out);
  return out.size() - before;
}

size_t Aes256::encrypt_in_place(const std::vector<unsigned char>& key, unsigned char* buf,
                                size_t n) {
  Aes256 a(key);
  // The plaintext must already sit at buf + h, with room after it for up to one block minus one
  // byte of zeros; the header is written in front of it.
  const size_t h = (size_t)a.header_length();
  std::vector<unsigned char> s(a.salt.size());
  if (!random_bytes(s.data(), s.size())) return 0;
  a.set_salt(s.data());
  size_t p = n % kBlock ? kBlock - n % kBlock : 0;
  memcpy(buf, s.data(), s.size());
  buf[h - 1] = (unsigned char)p;
  memset(buf + h + n, 0, p);
  // The data and padding are encrypted in place in one call; the return value is the full size,
  // header included.
  aes256_encrypt(&a.schedule->enc, n + p, buf + h, buf + h);
  return h + n + p;
}

int64_t Aes256::decrypt_in_place(const std::vector<unsigned char>& key, unsigned char* body,
                                 size_t n) {
  Aes256 a(key);
  const size_t h = (size_t)a.header_length();
  // Too short to hold a header: 0 is returned and nothing changes.
  if (n < h) return 0;
  size_t p = body[h - 1];
  size_t blocks = (n - h) / kBlock * kBlock;
  // A padding count of a whole block or more, or one larger than the body, gives -1 before
  // anything is decrypted.
  if (p >= (size_t)kBlock || p > blocks) return -1;
  a.set_salt(body);
  aes256_decrypt(&a.schedule->dec, blocks, body + h, body + h);
  // Moves the plaintext to the start of the buffer, dropping the header and the padding, and
  // returns its length.
  memmove(body, body + h, blocks - p);
  return (int64_t)(blocks - p);
}
