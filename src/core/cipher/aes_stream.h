#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A byte stream ciphered with AES-256 block by block, every block on its own with the same key
// (no chaining). The 32-byte AES key is the process key followed by a salt that fills it up;
// the salt and the count of padding bytes lead the ciphered body:
//   salt (32 - key length bytes), pad count p (one byte), blocks of 16 bytes,
// the last block filled with p zero bytes before it is ciphered.
class Aes256 {
public:
  static constexpr int kBlock = 16;
  static constexpr int kKeyBytes = 32;

  explicit Aes256(const std::vector<unsigned char>& key);   // cut to its first 32 bytes
  ~Aes256();
  Aes256(const Aes256&) = delete;
  Aes256& operator=(const Aes256&) = delete;

  int salt_length() const { return kKeyBytes - (int)key.size(); }
  int header_length() const { return salt_length() + 1; }

  // Begins a stream of `length` bytes with a salt from the system's random source; appends
  // the salt and the pad count. False when no random bytes could be had.
  bool encrypt_start(uint64_t length, std::vector<unsigned char>& out);
  void encrypt_continue(const unsigned char* data, size_t n, std::vector<unsigned char>& out);
  void encrypt_end(std::vector<unsigned char>& out);

  // Deciphering of a body of `body_length` bytes, fed in any pieces.
  void decrypt_start(uint64_t body_length);
  void decrypt_continue(const unsigned char* data, size_t n, std::vector<unsigned char>& out);
  void decrypt_end(std::vector<unsigned char>& out) {}

  // The body for a payload, in one call; its length.
  static size_t encrypt(const std::vector<unsigned char>& key, const unsigned char* data,
                        size_t n, std::vector<unsigned char>& out);
  // The payload of a body (incomplete trailing blocks dropped); its length.
  static size_t decrypt(const std::vector<unsigned char>& key, const unsigned char* body,
                        size_t n, std::vector<unsigned char>& out);

  // In place, for large files. `buf` holds header_length() free bytes, then n payload bytes,
  // then room up to whole blocks: writes the header and ciphers; the body's length, 0 when no
  // random bytes could be had.
  static size_t encrypt_in_place(const std::vector<unsigned char>& key, unsigned char* buf,
                                 size_t n);
  // Deciphers a body in place, the payload moved to its start. Its length, or -1 for a pad
  // count that no writer gives (over 15, or more than the blocks hold).
  static int64_t decrypt_in_place(const std::vector<unsigned char>& key, unsigned char* body,
                                  size_t n);

  // Where the salt comes from; tests set a fixed one.
  static bool (*random_bytes)(unsigned char* out, size_t n);

private:
  void set_salt(const unsigned char* s);
  void cipher_block(const unsigned char* in, unsigned char* out, bool decrypt) const;

  std::vector<unsigned char> key;
  std::vector<unsigned char> salt;
  unsigned char buffer[kBlock] = {};
  int buffer_pos = 0;
  uint64_t remaining = 0;
  bool decrypt_initialized = false;
  unsigned char header[kKeyBytes + 1] = {};   // decryption: the salt and pad count collected
  int header_pos = 0;
  struct Schedule;
  Schedule* schedule;                          // computed once per salt
};
