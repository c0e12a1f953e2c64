// Ciphered files a piece at a time: the key derived in parts with pauses, the bound on the
// count, sealing and opening in slices against the whole-buffer layout, and loads and saves
// through a view whose hooks let events through between slices.
#include <gtest/gtest.h>
#include <nettle/pbkdf2.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cipher/aes_stream.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "core/cipher/sealed_stream.h"
#include "core/text/buffer_view.h"
#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "../support/byte_files.h"

namespace fs = std::filesystem;
namespace cf = ciphered_file;

namespace {

using Bytes = std::string;
using U8 = unsigned char;




// Salt and nonce from a counter the test sets: the same bytes for two seals in a row.
U8 next_random = 0;
bool counting_random(U8* out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = next_random++;
  return true;
}

Bytes text_of_length(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes t;
  for (size_t i = 0; i < n; i++) t += "abc de\nfgh\t{}"[rng() % 13];
  return t;
}

// One salt for the files of a test: its key is derived once.
const U8 kSalt[crypt_key::kSaltLength] = {'s', 'a', 'l', 't', 0, 1, 2, 3, 0xfe, 0xff};

// The file of `text` in the written layout, whole, as cf::seal makes it.
Bytes sealed_whole(const Bytes& text) {
  Bytes buf(cf::kRoomBefore + text.size() + cf::kRoomAfter, '\0');
  memcpy(&buf[cf::kRoomBefore], text.data(), text.size());
  int64_t n = cf::seal((U8*)&buf[0], (int64_t)text.size(), kSalt, nullptr);
  buf.resize(n > 0 ? (size_t)n : 0);
  return buf;
}

// The same through SealedWriter, the text given in pieces of the lengths `rng` draws.
Bytes sealed_in_pieces(const Bytes& text, std::mt19937& rng, size_t most) {
  U8 header[cf::kHeaderLength];
  EXPECT_TRUE(cf::new_header(header, kSalt));
  const U8* key = crypt_key::file_key(cf::salt_of(header), cf::kIterations);
  EXPECT_NE(key, nullptr);
  char* mem = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&mem, &len);
  {
    cf::SealedWriter w(fp);
    EXPECT_TRUE(w.start(key, header));
    for (size_t at = 0; at < text.size();) {
      size_t piece = std::min(text.size() - at, (size_t)(rng() % most + 1));
      EXPECT_TRUE(w.write((const U8*)text.data() + at, piece));
      at += piece;
    }
    EXPECT_TRUE(w.finish());
  }
  fclose(fp);
  Bytes out(mem, len);
  free(mem);
  return out;
}

class SealedStreamTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-sealed-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    crypt_key::wipe();
    crypt_key::set_from_phrase("a phrase, with blanks");
    Aes256::random_bytes = counting_random;
  }
  void TearDown() override {
    crypt_key::wipe();
    Aes256::random_bytes = saved_random;
    LongLoad::slice = load_slice;
    LongLoad::hook = load_hook;
    LongSave::slice = save_slice;
    LongSave::hook = save_hook;
    BufferView::key_hook = nullptr;
    fs::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string dir;
  bool (*saved_random)(U8*, size_t) = Aes256::random_bytes;
  int64_t load_slice = LongLoad::slice, save_slice = LongSave::slice;
  bool (*load_hook)(BufferView&, double) = LongLoad::hook;
  void (*save_hook)(BufferView&, double) = LongSave::hook;
};

struct View : BufferView {
  View() : BufferView(false, nullptr) {}
  std::vector<std::string> said;
  void show_message(const char* text) override { said.push_back(text ? text : ""); }
  Bytes text() const { return Bytes((const char*)buf_start, (size_t)length()); }
};

int pauses = 0;
int stop_at = 0;   // the pause that says stop, 0: none
bool counted_pause(void*) { return ++pauses != stop_at; }

}  // namespace

// The key derived in parts is the one the library derives in one go and the reference's
// (Python's hashlib), for every output length and a few counts, whether it pauses or not.
TEST(KeyInParts, IsTheKeyDerivedInOneGo) {
  struct Case {
    const char* phrase;
    Bytes salt;
    uint32_t count;
    size_t length;
  } cases[] = {
      {"p", Bytes(16, 's'), 1, 64},      {"pass phrase", "NaCl", 2, 32},
      {"\xc3\xa9t\xc3\xa9", Bytes(16, '\0'), 1023, 64}, {"x", "salt", 1024, 33},
      {"x", "salt", 1025, 64},           {"phrase", Bytes(16, '\x7f'), 50000, 64},
      {"", "", 3000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + c.phrase);
    std::vector<U8> expected(c.length), got(c.length), paused(c.length);
    pbkdf2_hmac_sha256(strlen(c.phrase), (const U8*)c.phrase, c.count, c.salt.size(),
                       (const U8*)c.salt.data(), c.length, expected.data());
    EXPECT_TRUE(crypt_key::pbkdf2_sha256(c.phrase, strlen(c.phrase), (const U8*)c.salt.data(),
                                         c.salt.size(), c.count, got.data(), c.length));
    EXPECT_EQ(got, expected);
    pauses = stop_at = 0;
    EXPECT_TRUE(crypt_key::pbkdf2_sha256(c.phrase, strlen(c.phrase), (const U8*)c.salt.data(),
                                         c.salt.size(), c.count, paused.data(), c.length,
                                         counted_pause, nullptr));
    EXPECT_EQ(paused, expected);
    if (access("/usr/bin/python3", X_OK) == 0) {
      Bytes py = command_output(
          "python3 -c 'import hashlib,sys; print(hashlib.pbkdf2_hmac(\"sha256\", "
          "bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]), int(sys.argv[3]), "
          "int(sys.argv[4])).hex())' '" +
          hex((const U8*)c.phrase, strlen(c.phrase)) + "' '" + hex(c.salt) + "' " +
          std::to_string(c.count) + " " + std::to_string(c.length) + " 2>&1 | tr -d '\\n'");
      EXPECT_EQ(py, hex(expected.data(), c.length));
    }
  }
}

// A long derivation pauses every few hundredths of a second; a stop ends it with nothing kept:
// no key, the output wiped, and the next derivation of the same salt starts anew.
TEST(KeyInParts, PausesAndStopsCleanly) {
  crypt_key::wipe();
  crypt_key::set_from_phrase("phrase");
  const U8 salt[crypt_key::kSaltLength] = {1, 2, 3};
  std::vector<U8> expected(crypt_key::kFileKeyLength), out(crypt_key::kFileKeyLength, 0xaa);
  crypt_key::pbkdf2_sha256("phrase", 6, salt, sizeof salt, cf::kIterations, expected.data(),
                           expected.size());
  pauses = 0;
  stop_at = 1;
  EXPECT_FALSE(crypt_key::pbkdf2_sha256("phrase", 6, salt, sizeof salt, cf::kIterations,
                                        out.data(), out.size(), counted_pause, nullptr));
  EXPECT_EQ(out, std::vector<U8>(out.size(), 0));
  for (int stop : {1, 2}) {
    pauses = 0;
    stop_at = stop;
    EXPECT_EQ(crypt_key::file_key(salt, cf::kIterations, counted_pause, nullptr), nullptr);
    EXPECT_EQ(pauses, stop);
    EXPECT_TRUE(crypt_key::is_set());
  }
  // 2 x 200,000 HMACs take well over the pause interval on any machine
  pauses = stop_at = 0;
  const U8* key = crypt_key::file_key(salt, cf::kIterations, counted_pause, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_GE(pauses, 2);
  EXPECT_EQ(std::vector<U8>(key, key + crypt_key::kFileKeyLength), expected);
  pauses = 0;
  EXPECT_EQ(crypt_key::file_key(salt, cf::kIterations, counted_pause, nullptr), key);
  EXPECT_EQ(pauses, 0) << "a cached key needs no derivation";
  crypt_key::wipe();
}

// Counts from 1,000 to 2,000,000 are files this editor may have written; others are damaged,
// refused before any derivation.
TEST_F(SealedStreamTest, CountsOutOfBoundsAreDamaged) {
  const Bytes good = sealed_whole("counted text\n");
  auto with_count = [&](uint32_t count) {
    Bytes b = good;
    for (int i = 0; i < 4; i++) b[20 + i] = (char)(count >> (24 - 8 * i));
    return b;
  };
  const struct { uint32_t count; bool accepted; } counts[] = {
      {0, false},      {999, false},    {1000, true},          {200001, true},
      {2000000, true}, {2000001, false}, {20000000, false},    {0xffffffffu, false},
  };
  for (const auto& c : counts) {
    Bytes b = with_count(c.count);
    EXPECT_EQ(cf::iterations_of((const U8*)b.data(), (int64_t)b.size()), c.accepted ? c.count : 0)
        << c.count;
    EXPECT_EQ(cf::open_sealed((U8*)&b[0], (int64_t)b.size(), nullptr),
              c.accepted ? cf::kWrongPhrase : cf::kDamaged)
        << c.count;   // accepted: the check was made with another count
  }
  // Through a load: a count over the bound is said damaged at once; the bound itself opens.
  write_bytes(path("over"), with_count(cf::kMaxIterations + 1));
  View v;
  EXPECT_FALSE(v.load_file(path("over").c_str()));
  ASSERT_FALSE(v.said.empty());
  EXPECT_EQ(v.said.back(), path("over") + ": changed or damaged since it was ciphered: not opened");

  const Bytes text = "at the bound\n";
  U8 header[cf::kRoomBefore];
  ASSERT_TRUE(cf::new_header(header, kSalt));   // its key derived above
  for (int i = 0; i < 4; i++) header[20 + i] = (U8)(cf::kMaxIterations >> (24 - 8 * i));
  const U8* key = crypt_key::file_key(cf::salt_of(header), cf::kMaxIterations);
  ASSERT_NE(key, nullptr);
  cf::SealedStream seal;
  ASSERT_TRUE(seal.start(cf::SealedStream::kSeal, key, header));
  Bytes body = text;
  seal.run((U8*)&body[0], body.size());
  U8 tag[cf::kMacLength];
  seal.tag(tag);
  write_bytes(path("bound"), Bytes((const char*)header, sizeof header) + body +
                                 Bytes((const char*)tag, sizeof tag));
  View b;
  ASSERT_TRUE(b.load_file(path("bound").c_str())) << (b.said.empty() ? "" : b.said.back());
  EXPECT_EQ(b.text(), text);
}

// Sealed a piece at a time, a file is byte for byte the one sealed whole with the same salt and
// nonce, whatever the pieces; opened in slices of any length, it gives the text back, as
// open_sealed does.
TEST_F(SealedStreamTest, PiecesAndSlicesGiveTheBytesOfTheWholeBuffer) {
  std::mt19937 rng(5);
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 1000u, 70001u}) {
    const Bytes text = text_of_length(n, (unsigned)n);
    for (size_t most : {1u, 7u, 16u, 100u, 1u << 20}) {
      SCOPED_TRACE(std::to_string(n) + " in pieces of at most " + std::to_string(most));
      next_random = (U8)(n + most);
      const Bytes whole = sealed_whole(text);
      next_random = (U8)(n + most);
      const Bytes pieces = sealed_in_pieces(text, rng, most);
      ASSERT_EQ(hex(pieces), hex(whole));
      Bytes opened = whole;
      ASSERT_EQ(cf::open_sealed((U8*)&opened[0], (int64_t)opened.size(), nullptr), (int64_t)n);
      const U8* key = crypt_key::file_key(cf::salt_of((const U8*)whole.data()), cf::kIterations);
      Bytes sliced = pieces;
      int64_t slice = (int64_t)most;
      pauses = stop_at = 0;
      ASSERT_EQ(cf::open_sealed_in_slices((U8*)&sliced[0], (int64_t)sliced.size(), key, slice,
                                          [](void*, double) { return counted_pause(nullptr); },
                                          nullptr),
                (int64_t)n);
      EXPECT_EQ(sliced.substr(0, n), text);
      EXPECT_EQ(opened.substr(0, n), text);
      const int64_t per = std::max<int64_t>(slice, 16);
      EXPECT_EQ(pauses, n ? (int)(((int64_t)n + per - 1) / per - 1) : 0);
    }
  }
}

// A wrong phrase deciphers nothing; a stop, or a file changed anywhere after the phrase check,
// leaves no byte of the text in memory.
TEST_F(SealedStreamTest, NothingDecipheredStaysUnlessTheWholeFileChecks) {
  Bytes text;
  while (text.size() < 5000) text += "SECRETLINE " + std::to_string(text.size()) + "\n";
  const Bytes good = sealed_whole(text);
  const U8* key = crypt_key::file_key(cf::salt_of((const U8*)good.data()), cf::kIterations);
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 0x20;
    return b;
  };
  const struct {
    const char* what;
    Bytes file;
    int stop;
    int64_t result;
  } cases[] = {
      {"phrase check", flipped(50), 0, cf::kWrongPhrase},
      {"nonce", flipped(30), 0, cf::kDamaged},
      {"first byte of the text", flipped(72), 0, cf::kDamaged},
      {"last byte of the text", flipped(72 + text.size() - 1), 0, cf::kDamaged},
      {"tag", flipped(good.size() - 3), 0, cf::kDamaged},
      {"cut", good.substr(0, good.size() - 1), 0, cf::kDamaged},
      {"stopped at the first pause", good, 1, cf::kStopped},
      {"stopped at the last pause", good, 9, cf::kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = c.file;
    pauses = 0;
    stop_at = c.stop;
    EXPECT_EQ(cf::open_sealed_in_slices((U8*)&b[0], (int64_t)b.size(), key, 512,
                                        [](void*, double) { return counted_pause(nullptr); },
                                        nullptr),
              c.result);
    EXPECT_EQ(b.find("SECRETLINE"), Bytes::npos);
    EXPECT_EQ(b.find("LINE 1"), Bytes::npos);
    if (c.result == cf::kWrongPhrase) {
      EXPECT_EQ(b, c.file);
    }
  }
}

// Through a view whose hooks run between slices: a ciphered file opens with its key derived
// and its text deciphered between events, the text whole and the end sentinel kept; a stop
// at any pause opens nothing and says so. Saved in slices, the file is the one saved in one
// go, and openssl alone deciphers it.
TEST_F(SealedStreamTest, LoadsAndSavesInSlices) {
  static std::vector<double> dones;
  static int stop;
  static bool sentinel_kept;
  BufferView::key_hook = [](BufferView&, bool) { return true; };
  LongLoad::slice = 4096;
  LongLoad::hook = [](BufferView& v, double done) {
    EXPECT_TRUE(LongLoad::loading(v));
    sentinel_kept = sentinel_kept && *v.buf_end == '\n';
    dones.push_back(done);
    return (int)dones.size() != stop;
  };
  Bytes text;
  for (int i = 0; text.size() < 600000; i++) text += "line " + std::to_string(i) + " of the text\n";
  next_random = 0;
  const Bytes file = sealed_whole(text);
  write_bytes(path("big"), file);
  write_bytes(path("small"), sealed_whole("short\n"));

  // A fresh key: its derivation pauses, for the large file as for the short one.
  size_t all = 0;
  for (const char* name : {"big", "small"}) {
    SCOPED_TRACE(name);
    crypt_key::set_from_phrase("a phrase, with blanks");
    dones.clear();
    stop = 0;
    sentinel_kept = true;
    View v;
    FILE* fp = fopen(path(name).c_str(), "rb");
    ASSERT_TRUE(v.load_file(fp, path(name).c_str(), false));
    fclose(fp);
    EXPECT_EQ(v.text(), Bytes(name[0] == 'b' ? text : "short\n"));
    EXPECT_TRUE(v.file_flags & BufferView::kFileCiphered);
    EXPECT_FALSE(v.read_only);
    EXPECT_TRUE(sentinel_kept);
    EXPECT_GE(dones.size(), 3u);
    EXPECT_EQ(dones.back(), 1);
    if (!all) all = dones.size();
  }
  // A stop at the first pause (the key) or later (reading, deciphering) opens nothing.
  for (int at : {2, 3, (int)all / 4, (int)all / 2}) {
    SCOPED_TRACE(at);
    crypt_key::set_from_phrase("a phrase, with blanks");
    dones.clear();
    stop = at;
    View v;
    ASSERT_TRUE(v.value((const unsigned char*)"kept"));
    v.modify_buffer(false);
    FILE* fp = fopen(path("big").c_str(), "rb");
    bool ok = v.load_file(fp, path("big").c_str(), false);
    fclose(fp);
    if (ok) {
      // stopped once the text was checked: a part of it, read-only, as any load
      EXPECT_TRUE(v.read_only);
      EXPECT_EQ(text.compare(0, (size_t)v.length(), v.text()), 0);
    } else {
      EXPECT_EQ(v.text(), "kept");
      ASSERT_FALSE(v.said.empty());
      EXPECT_EQ(v.said.back(), "Load stopped: " + path("big") + " not opened");
    }
    EXPECT_TRUE(at > 3 || !ok) << "stopped before the text was checked";
  }

  // Saved in slices with the salt and nonce of the file: the same bytes.
  static int saves, stop_save;
  LongSave::slice = 4096;
  LongSave::hook = [](BufferView& v, double) {
    EXPECT_TRUE(LongSave::saving(v));
    if (++saves == stop_save) LongSave::stop(v);
  };
  stop_save = 0;
  crypt_key::set_from_phrase("a phrase, with blanks");
  View v;
  ASSERT_TRUE(v.load_file(path("big").c_str()));
  saves = 0;
  next_random = 0;   // the nonce the file was written with (the salt is the buffer's)
  ASSERT_TRUE(v.save_file(path("saved").c_str()));
  EXPECT_GE(saves, 4);   // the start, the end, and between pieces of 256 KB
  const Bytes saved = read_bytes(path("saved"));
  EXPECT_EQ(hex(saved), hex(file));
  {
    // ^G while the text is written, or while the key of a new salt is derived: the old file
    // stays, no temporary beside it.
    for (bool new_salt : {false, true}) {
      SCOPED_TRACE(new_salt);
      View w;
      ASSERT_TRUE(w.load_file(path("big").c_str()));
      w.buffer->has_cipher_salt = !new_salt;
      w.modify_buffer(true);
      saves = 0;
      stop_save = 2;
      EXPECT_FALSE(w.save_file(path("saved").c_str()));
      ASSERT_FALSE(w.said.empty());
      EXPECT_EQ(w.said.back(), "Save stopped: " + path("saved") + " left as it was");
      EXPECT_EQ(hex(read_bytes(path("saved"))), hex(saved));
      int entries = 0;
      for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "";
      EXPECT_EQ(entries, 3);   // big, small, saved: no temporary
    }
    stop_save = 0;
  }
  if (access("/usr/bin/openssl", X_OK) != 0) return;
  const Bytes keys = command_output(
      "openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt 'pass:a phrase, with blanks' "
      "-kdfopt hexsalt:" + hex(saved.substr(4, 16)) + " -kdfopt iter:200000 PBKDF2 | "
      "tr -d ':\\n' | tr A-F a-f");
  ASSERT_EQ(keys.size(), 128u);
  write_bytes(path("body"), saved.substr(72, text.size()));
  write_bytes(path("signed"), saved.substr(0, 72 + text.size()));
  EXPECT_EQ(command_output("openssl enc -d -aes-256-ctr -K " + keys.substr(0, 64) + " -iv " +
                           hex(saved.substr(24, 16)) + " -in " + path("body")),
            text);
  EXPECT_EQ(hex(command_output("openssl dgst -sha256 -mac HMAC -macopt hexkey:" +
                               keys.substr(64) + " -binary " + path("signed"))),
            hex(saved.substr(72 + text.size())));
}
