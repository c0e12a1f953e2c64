// Ciphered files: the primitives against published vectors, the layout written (checked with
// openssl alone), wrong phrases and changed files, the older layouts, and loading and saving
// through a view with no display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cipher/aes_stream.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "core/cipher/ctr_stream.h"
#include "core/cipher/rotor.h"
#include "core/text/buffer_view.h"
#include "core/text/files.h"
#include "../support/byte_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;
using Vec = std::vector<unsigned char>;

Bytes unhex(const char* h) {
  Bytes b;
  for (; h[0] && h[1]; h += 2) {
    if (*h == ' ') {
      h--;
      continue;
    }
    b += (char)std::stoi(Bytes(h, 2), nullptr, 16);
  }
  return b;
}


Vec key_of(const char* phrase) {
  unsigned char k[crypt_key::kKeyLength];
  crypt_key::derive(phrase, k);
  return Vec(k, k + crypt_key::kKeyLength);
}

// The salt for the next streams, given by the test.
Bytes next_salt;
bool fixed_salt(unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = i < next_salt.size() ? (unsigned char)next_salt[i] : 0;
  return true;
}

struct View : BufferView {
  View() : BufferView(false, nullptr) {}
  std::vector<std::string> said;
  void show_message(const char* text) override { said.push_back(text ? text : ""); }
  Bytes text() const { return Bytes((const char*)buf_start, (size_t)length()); }
};

// What the user answers at the key prompt; null: cancelled.
const char* answer = nullptr;
int asked = 0;
bool answer_prompt(BufferView&, bool) {
  asked++;
  if (!answer) return false;
  crypt_key::set_from_phrase(answer);
  return true;
}

// The answer to the question before an older layout is written anew; null: no hook.
const bool* yes_no_answer = nullptr;
int questions = 0;
bool answer_question(BufferView&, const char*) {
  questions++;
  return *yes_no_answer;
}


uint32_t count_in(const Bytes& file) {
  const unsigned char* p = (const unsigned char*)file.data() + 20;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

class CipherTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-cipher-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    BufferView::undo_dir[0] = 0;
    crypt_key::wipe();
    BufferView::key_hook = answer_prompt;
    answer = "secret";
    asked = 0;
    questions = 0;
    BufferView::yes_no_hook = nullptr;
  }
  void TearDown() override {
    crypt_key::wipe();
    BufferView::key_hook = nullptr;
    Aes256::random_bytes = saved_random;
    BufferView::yes_no_hook = nullptr;
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    fs::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string dir;
  char* saved_home = nullptr;
  bool (*saved_random)(unsigned char*, size_t) = Aes256::random_bytes;
};

Bytes gunzip(const Bytes& in) {
  Bytes out(in.size() * 50 + 1024, '\0');
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = (Bytef*)in.data();
  zs.avail_in = (uInt)in.size();
  zs.next_out = (Bytef*)&out[0];
  zs.avail_out = (uInt)out.size();
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// The payload of an AES file, deciphered block by block with the library alone.
Bytes aes_payload(const Bytes& file, const Vec& key) {
  Vec out;
  Aes256::decrypt(key, (const unsigned char*)file.data() + 4, file.size() - 4, out);
  return Bytes(out.begin(), out.end());
}

}  // namespace

TEST(KeyDerivation, KnownKeysAndTheirBytes) {
  EXPECT_EQ(hex(key_of("secret").data(), 13), "6756276660456b22433a3c7137");
  // never a zero key byte, whatever the phrase: the key reads as a 13-character string
  std::mt19937 rng(7);
  for (int len : {1, 5, 12, 13, 14, 26, 40, 200}) {
    Bytes phrase;
    for (int i = 0; i < len; i++) phrase += (char)(1 + rng() % 255);
    for (unsigned char b : key_of(phrase.c_str())) EXPECT_NE(b, 0) << len;
  }
  // an empty phrase is the built-in one, not an empty key
  Vec empty = key_of("");
  EXPECT_EQ(empty, key_of(nullptr));
  EXPECT_NE(empty, key_of("secret"));
}

TEST(CipherPrimitives, PublishedVectors) {
  // AES-256-CTR: SP 800-38A, F.5.5
  Bytes key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  Bytes counter = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  Bytes data = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes ciphered =
      "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
      "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";
  for (size_t n : {64u, 37u}) {   // a partial last block takes the start of the key stream
    Bytes d = data.substr(0, n);
    ciphered_file::aes256_ctr((const unsigned char*)key.data(),
                              (const unsigned char*)counter.data(), (unsigned char*)&d[0],
                              (int64_t)n);
    EXPECT_EQ(hex(d), ciphered.substr(0, 2 * n));
    ciphered_file::aes256_ctr((const unsigned char*)key.data(),
                              (const unsigned char*)counter.data(), (unsigned char*)&d[0],
                              (int64_t)n);
    EXPECT_EQ(d, data.substr(0, n));
  }
  // HMAC-SHA256: RFC 4231, cases 1, 2 and 6 (a key longer than a block)
  const struct { Bytes key, data; const char* mac; } macs[] = {
      {Bytes(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& m : macs) {
    unsigned char out[32];
    ciphered_file::hmac_sha256((const unsigned char*)m.key.data(), m.key.size(),
                               (const unsigned char*)m.data.data(), (int64_t)m.data.size(), out);
    EXPECT_EQ(hex(out, 32), m.mac) << m.data;
  }
  // PBKDF2-SHA256: RFC 7914, section 11
  const struct { const char* phrase; const char* salt; uint32_t count; const char* key; } keys[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& k : keys) {
    unsigned char out[64];
    crypt_key::pbkdf2_sha256(k.phrase, strlen(k.phrase), (const unsigned char*)k.salt,
                             strlen(k.salt), k.count, out, sizeof out);
    EXPECT_EQ(hex(out, 64), k.key) << k.phrase;
  }
}

// The key stream is made many blocks ahead: over several of its batches, in pieces laid over
// the bytes where they are or just before them, it is openssl's for counters whose low half
// carries into the high one, or that wrap.
TEST(CipherPrimitives, CounterStreamIsOpensslsOverLongTexts) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl";
  const Bytes key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  Bytes text;
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; i++) text += (char)rng();
  char dir[] = "/tmp/nuvk-ctr-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in";
  write_bytes(in, text);
  for (const char* counter : {"0000000000000000fffffffffffffff0", "ffffffffffffffffffffffffffffff00"}) {
    SCOPED_TRACE(counter);
    const Bytes theirs = command_output("openssl enc -aes-256-ctr -K " + hex(key) + " -iv " +
                                        counter + " -in " + in);
    ASSERT_EQ(theirs.size(), text.size());
    Bytes whole = text;
    ciphered_file::aes256_ctr((const unsigned char*)key.data(), (const unsigned char*)unhex(counter).data(),
                              (unsigned char*)&whole[0], (int64_t)whole.size());
    EXPECT_TRUE(whole == theirs);
    // in pieces, each written 5 bytes before where it was read
    CtrStream ctr;
    ctr.start((const unsigned char*)key.data(), (const unsigned char*)unhex(counter).data());
    Bytes moved = "12345" + text;
    for (size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 + 1) {
      size_t n = std::min(piece, text.size() - at);
      ctr.apply((const unsigned char*)&moved[5 + at], (unsigned char*)&moved[at], n);
    }
    EXPECT_TRUE(moved.substr(0, text.size()) == theirs);
  }
  fs::remove_all(dir);
}

// The key of a file is PBKDF2 of the phrase with its salt, derived once per salt and phrase.
TEST(CipherPrimitives, FileKeysAreDerivedOncePerSaltAndPhrase) {
  crypt_key::wipe();
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const unsigned char other[16] = {9};
  EXPECT_EQ(crypt_key::file_key(salt, 1000), nullptr);   // no phrase yet
  crypt_key::set_from_phrase("phrase");
  unsigned char expected[64];
  crypt_key::pbkdf2_sha256("phrase", 6, salt, 16, 1000, expected, 64);
  const unsigned char* k = crypt_key::file_key(salt, 1000);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(hex(k, 64), hex(expected, 64));
  EXPECT_EQ(crypt_key::file_key(other, 1000), crypt_key::file_key(other, 1000));
  EXPECT_EQ(crypt_key::file_key(salt, 1000), k);          // cached: the same bytes
  EXPECT_NE(hex(crypt_key::file_key(other, 1000), 64), hex(expected, 64));
  // a new phrase forgets every key of the old one
  crypt_key::set_from_phrase("another");
  crypt_key::pbkdf2_sha256("another", 7, salt, 16, 1000, expected, 64);
  EXPECT_EQ(hex(crypt_key::file_key(salt, 1000), 64), hex(expected, 64));
  // an empty phrase is the built-in one, as for the older layouts
  crypt_key::set_from_phrase("");
  EXPECT_TRUE(crypt_key::is_set());
  Vec old(crypt_key::bytes(), crypt_key::bytes() + crypt_key::kKeyLength);
  EXPECT_EQ(old, key_of(""));
  crypt_key::wipe();
  EXPECT_FALSE(crypt_key::is_set());
}

TEST_F(CipherTest, StreamInPiecesIsTheStreamInOneCall) {
  std::mt19937 rng(3);
  Vec key = key_of("pieces");
  next_salt = "0123456789abcdefghi";
  Aes256::random_bytes = fixed_salt;
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 4097u}) {
    Bytes data;
    for (size_t i = 0; i < n; i++) data += (char)rng();
    Vec whole;
    Aes256::encrypt(key, (const unsigned char*)data.data(), n, whole);
    Aes256 a(key);
    Vec pieces;
    ASSERT_TRUE(a.encrypt_start(n, pieces));
    for (size_t i = 0; i < n;) {
      size_t step = std::min<size_t>(n - i, 1 + rng() % 23);
      a.encrypt_continue((const unsigned char*)data.data() + i, step, pieces);
      i += step;
    }
    a.encrypt_end(pieces);
    EXPECT_EQ(pieces, whole) << n;
    // deciphered in pieces too
    Aes256 d(key);
    Vec back;
    d.decrypt_start(whole.size());
    for (size_t i = 0; i < whole.size();) {
      size_t step = std::min<size_t>(whole.size() - i, 1 + rng() % 37);
      d.decrypt_continue(whole.data() + i, step, back);
      i += step;
    }
    EXPECT_EQ(Bytes(back.begin(), back.end()), data) << n;
  }
}

// The salt fills the key up to 32 bytes, whatever the key's length.
TEST_F(CipherTest, SaltLengthFollowsTheKeyLength) {
  const Bytes data = "sixteen bytes!!!and more";
  for (size_t k : {1u, 13u, 16u, 31u}) {
    Vec key(k, 'k');
    Vec body;
    Aes256::encrypt(key, (const unsigned char*)data.data(), data.size(), body);
    EXPECT_EQ(body.size(), (32 - k) + 1 + 32) << k;
    EXPECT_EQ(body[32 - k], 8) << k;   // the pad count after the salt
    Vec back;
    Aes256::decrypt(key, body.data(), body.size(), back);
    EXPECT_EQ(Bytes(back.begin(), back.end()), data) << k;
  }
}

TEST_F(CipherTest, RotorIsItsOwnInverseAndRestartsEveryStream) {
  std::mt19937 rng(5);
  Bytes data(70000, '\0');
  for (char& c : data) c = (char)rng();
  Vec key = key_of("rotor");
  Rotor r(key.data());
  Bytes once = data;
  r.apply((unsigned char*)&once[0], (int64_t)once.size());
  EXPECT_NE(once, data);
  Bytes twice = once;
  r.apply((unsigned char*)&twice[0], (int64_t)twice.size());
  EXPECT_EQ(twice, data);
  // positions restart at 0: the same bytes cipher the same in every stream; after 256 bytes
  // the second rotor has moved, so the next 256 bytes cipher otherwise
  Bytes same(512, 'x');
  r.apply((unsigned char*)&same[0], 512);
  Bytes again(512, 'x');
  r.apply((unsigned char*)&again[0], 512);
  EXPECT_EQ(same, again);
  EXPECT_NE(same.substr(0, 256), same.substr(256));
}

// Salt and nonce from the test: every byte ff but the last, fe, so that the counter wraps past
// all 128 bits within the first three blocks.
bool wrapping_random(unsigned char* out, size_t n) {
  memset(out, 0xff, n);
  out[n - 1] = 0xfe;
  return true;
}

// A file the editor wrote, read with openssl alone: the key from `openssl kdf`, both MACs from
// `openssl dgst`, the text from `openssl enc -d -aes-256-ctr`.
TEST_F(CipherTest, SavedFilesAreCheckedByOpensslAlone) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl";
  Aes256::random_bytes = wrapping_random;
  answer = "a phrase, with blanks";
  for (size_t n : {0u, 17u, 100u}) {
    Bytes text;
    for (size_t i = 0; i < n; i++) text += (char)('a' + i % 26);
    View v;
    ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
    v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
    std::string p = path("sealed");
    ASSERT_TRUE(v.save_file(p.c_str()));
    Bytes file = read_bytes(p);
    ASSERT_EQ(file.size(), 72 + n + 32) << n;
    EXPECT_EQ(hex(file.substr(0, 4)), "a57fb047");
    EXPECT_EQ(count_in(file), 200000u);
    const Bytes salt = hex(file.substr(4, 16)), nonce = hex(file.substr(24, 16));
    EXPECT_EQ(nonce, "fffffffffffffffffffffffffffffffe");
    EXPECT_EQ(file.find(text.substr(0, 16)), n ? Bytes::npos : 0);

    Bytes keys = command_output(
        "openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt 'pass:a phrase, with blanks' "
        "-kdfopt hexsalt:" + salt + " -kdfopt iter:" + std::to_string(count_in(file)) +
        " PBKDF2 | tr -d ':\\n' | tr A-F a-f");
    ASSERT_EQ(keys.size(), 128u) << keys;
    const Bytes aes = keys.substr(0, 64), mac = keys.substr(64);
    auto dgst = [&](size_t from, size_t length) {
      write_bytes(p + ".part", file.substr(from, length));
      return command_output("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + mac +
                            " -binary " + p + ".part");
    };
    EXPECT_EQ(hex(dgst(0, 24)), hex(file.substr(40, 32))) << "the phrase check";
    EXPECT_EQ(hex(dgst(0, 72 + n)), hex(file.substr(72 + n))) << "the tag";
    write_bytes(p + ".body", file.substr(72, n));
    EXPECT_EQ(command_output("openssl enc -d -aes-256-ctr -K " + aes + " -iv " + nonce +
                             " -in " + p + ".body"),
              text);
  }
}

// A save keeps the file's salt (and so its key) and takes a fresh nonce; a new file gets a
// salt of its own from the system.
TEST_F(CipherTest, SavesKeepTheSaltAndTakeAFreshNonce) {
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"same payload"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(v.save_file(path("s").c_str()));
  const Bytes first = read_bytes(path("s"));
  ASSERT_TRUE(v.save_file(path("s").c_str()));
  const Bytes second = read_bytes(path("s"));
  EXPECT_EQ(first.substr(4, 16), second.substr(4, 16));
  EXPECT_NE(first.substr(24, 16), second.substr(24, 16));
  EXPECT_NE(first.substr(72, 12), second.substr(72, 12));
  // opened and saved again: still its salt
  View back;
  ASSERT_TRUE(back.load_file(path("s").c_str()));
  ASSERT_TRUE(back.save_file(path("s").c_str()));
  EXPECT_EQ(read_bytes(path("s")).substr(4, 16), first.substr(4, 16));
  View other;
  ASSERT_TRUE(other.value((const unsigned char*)"same payload"));
  other.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(other.save_file(path("t").c_str()));
  EXPECT_NE(read_bytes(path("t")).substr(4, 16), first.substr(4, 16));
}

// Random texts saved and loaded back byte for byte, plain and compressed inside the cipher.
TEST_F(CipherTest, RoundTrips) {
  std::mt19937 rng(11);
  const int forms[] = {BufferView::kFileCiphered, BufferView::kFileCiphered | BufferView::kFileGzip};
  for (int trial = 0; trial < 8; trial++) {
    size_t n = trial < 3 ? (size_t)trial * 7 : rng() % 100000;
    Bytes text;
    for (size_t i = 0; i < n; i++) text += "abc de\nfgh\t{}"[rng() % 13];
    for (int form : forms) {
      View v;
      ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
      v.file_flags = BufferView::kFilePlain | form;
      std::string p = path("round");
      ASSERT_TRUE(v.save_file(p.c_str()));
      Bytes file = read_bytes(p);
      ASSERT_EQ(ciphered_file::kind_of((const unsigned char*)file.data(), (int64_t)file.size()),
                ciphered_file::kSealed);
      if (n > 64) EXPECT_EQ(file.find(text.substr(0, 64)), Bytes::npos);
      View back;
      ASSERT_TRUE(back.load_file(p.c_str()));
      ASSERT_EQ(back.text(), text) << n << form;
      EXPECT_EQ(back.file_flags & (BufferView::kFileCiphered | BufferView::kFileGzip), form);
      EXPECT_FALSE(back.modified);
      EXPECT_FALSE(back.read_only);
      ASSERT_TRUE(back.save_file(p.c_str()));
      View third;
      ASSERT_TRUE(third.load_file(p.c_str()));
      EXPECT_EQ(third.text(), text);
    }
  }
  // A gzip file that holds a ciphered one: the flags say what lies inside the cipher.
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"inner\n"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(v.save_file(path("inner").c_str()));
  Bytes ciphered = read_bytes(path("inner"));
  gzFile gz = gzopen(path("outer").c_str(), "wb");
  gzwrite(gz, ciphered.data(), (unsigned)ciphered.size());
  gzclose(gz);
  View back;
  ASSERT_TRUE(back.load_file(path("outer").c_str()));
  EXPECT_EQ(back.text(), "inner\n");
  EXPECT_EQ(back.file_flags & (BufferView::kFileCiphered | BufferView::kFileGzip),
            BufferView::kFileCiphered);
}

// A wrong phrase opens nothing, on short and long files, into an empty buffer or one with
// text: the buffer and the file stay as they were.
TEST_F(CipherTest, AWrongPhraseOpensNothing) {
  Bytes long_text;
  for (int i = 0; i < 5000; i++) long_text += "a line of plain text\n";
  const std::pair<Bytes, int> cases[] = {{"seventeen bytes!\n", 0},
                                         {long_text, 0},
                                         {long_text, BufferView::kFileGzip}};
  for (const auto& [text, form] : cases) {
    crypt_key::set_from_phrase("secret");
    View v;
    ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
    v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered | form;
    ASSERT_TRUE(v.save_file(path("w").c_str()));
    const Bytes before = read_bytes(path("w"));
    crypt_key::set_from_phrase("not the secret");
    for (const char* held : {"", "kept"}) {
      View back;
      ASSERT_TRUE(back.value((const unsigned char*)held));
      EXPECT_FALSE(back.load_file(path("w").c_str())) << text.size();
      EXPECT_EQ(back.text(), held);
      EXPECT_EQ(back.file_name, nullptr);
      ASSERT_FALSE(back.said.empty());
      EXPECT_EQ(back.said.back(), "Wrong pass phrase");
    }
    EXPECT_EQ(read_bytes(path("w")), before);
    crypt_key::set_from_phrase("secret");
    View right;
    ASSERT_TRUE(right.load_file(path("w").c_str()));
    EXPECT_EQ(right.text(), text);
  }
  // A phrase typed for this very file and refused is forgotten: the next open asks again.
  crypt_key::wipe();
  answer = "a typo";
  View v;
  EXPECT_FALSE(v.load_file(path("w").c_str()));
  EXPECT_FALSE(crypt_key::is_set());
  answer = "secret";
  ASSERT_TRUE(v.load_file(path("w").c_str()));
  EXPECT_EQ(asked, 2);
}

// A file changed or cut since it was written opens nothing; a change where the key comes
// from (salt, count) or in the phrase check reads as a wrong phrase.
TEST_F(CipherTest, AChangedFileOpensNothing) {
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"some text that matters\n"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(v.save_file(path("c").c_str()));
  const Bytes good = read_bytes(path("c"));
  const std::string damaged = path("d") + ": changed or damaged since it was ciphered: not opened";
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b[at] ^= 1;
    return b;
  };
  Bytes no_count = good;
  no_count.replace(20, 4, Bytes(4, '\0'));
  const std::pair<Bytes, std::string> cases[] = {
      {flipped(5), "Wrong pass phrase"},     // salt
      {flipped(23), "Wrong pass phrase"},    // count
      {flipped(45), "Wrong pass phrase"},    // phrase check
      {flipped(30), damaged},                // nonce
      {flipped(72), damaged},                // cipher text
      {flipped(good.size() - 1), damaged},   // tag
      {good.substr(0, good.size() - 1), damaged},
      {good + "x", damaged},
      {good.substr(0, 100), damaged},
      {good.substr(0, 4), damaged},
      {no_count, damaged},
  };
  for (const auto& [file, said] : cases) {
    write_bytes(path("d"), file);
    View back;
    ASSERT_TRUE(back.value((const unsigned char*)"kept"));
    EXPECT_FALSE(back.load_file(path("d").c_str()));
    EXPECT_EQ(back.text(), "kept");
    ASSERT_FALSE(back.said.empty());
    EXPECT_EQ(back.said.back(), said);
    EXPECT_EQ(read_bytes(path("d")), file);
  }
}

// Files of the older layouts: the rotor, and AES block by block.
Bytes older_file(ciphered_file::Kind kind, const Bytes& text, const char* phrase) {
  Vec key = key_of(phrase);
  if (kind == ciphered_file::kRotor) {
    Bytes body = text;
    Rotor(key.data()).apply((unsigned char*)&body[0], (int64_t)body.size());
    return unhex("a37fb247") + body;
  }
  Vec body;
  Aes256::encrypt(key, (const unsigned char*)text.data(), text.size(), body);
  return unhex("a47fb147") + Bytes(body.begin(), body.end());
}

// They still open, read-only, with a message that their phrase cannot be checked; made
// writable, they are never saved over their file, by whatever name it is reached, and saved
// under another name in the new layout.
TEST_F(CipherTest, OlderLayoutsOpenReadOnly) {
  // made by an older build, with the phrase "secret"
  const char* files[] = {
      "a37fb247d073019ef3ad",
      "a47fb14767c6697351ff4aec29cdbaabf2fbe3467cc2540a334584ff88f1dfe3a345c9eeb295ed58"};
  for (const char* h : files) {
    write_bytes(path("old"), unhex(h));
    View v;
    ASSERT_TRUE(v.load_file(path("old").c_str())) << h;
    EXPECT_EQ(v.text(), "hello\n") << h;
    EXPECT_EQ(v.file_flags & (BufferView::kFileCiphered | BufferView::kFileGzip),
              BufferView::kFileCiphered);
    EXPECT_TRUE(v.read_only);
    ASSERT_FALSE(v.said.empty());
    EXPECT_EQ(v.said.back(), BufferView::kOlderCipherMessage);

    v.read_only = false;
    bool yes = true;
    BufferView::yes_no_hook = answer_question;
    yes_no_answer = &yes;
    unlink(path("hard").c_str());
    unlink(path("sym").c_str());
    ASSERT_EQ(link(path("old").c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(symlink(path("old").c_str(), path("sym").c_str()), 0);
    for (int stored : {(int)BufferView::kFileCiphered, 0}) {
      v.file_flags = (v.file_flags & ~BufferView::kFileCiphered) | stored;
      for (const char* name : {"old", "hard", "sym"}) {
        EXPECT_FALSE(v.save_file(path(name).c_str())) << name;
        EXPECT_EQ(v.said.back(), path(name) + ": not saved over its older cipher layout (its "
                                 "pass phrase could not be checked): save it under another name");
      }
    }
    EXPECT_EQ(read_bytes(path("old")), unhex(h));
    // Under another name: the new layout, no question; the file it came from stays refused.
    v.file_flags |= BufferView::kFileCiphered;
    unlink(path("new").c_str());
    ASSERT_TRUE(v.save_file(path("new").c_str()));
    EXPECT_EQ(hex(read_bytes(path("new")).substr(0, 4)), "a57fb047");
    EXPECT_FALSE(v.save_file(path("old").c_str()));
    EXPECT_EQ(read_bytes(path("old")), unhex(h));
    EXPECT_EQ(questions, 0);
    View back;
    ASSERT_TRUE(back.load_file(path("new").c_str()));
    EXPECT_EQ(back.text(), "hello\n");
    EXPECT_FALSE(back.read_only);
    ASSERT_TRUE(back.save_file(path("new").c_str()));
    // Inserted into an empty buffer, the file comes with its flags, and is kept the same.
    View inserted;
    FILE* fp = fopen(path("old").c_str(), "rb");
    ASSERT_TRUE(fp);
    ASSERT_TRUE(inserted.insert_file(fp, path("old").c_str(), false));
    fclose(fp);
    inserted.read_only = false;
    EXPECT_FALSE(inserted.save_file(path("old").c_str()));
    EXPECT_EQ(read_bytes(path("old")), unhex(h));
    // A load of another file lets it go.
    ASSERT_TRUE(inserted.load_file(path("new").c_str()));
    ASSERT_TRUE(inserted.save_file(path("old").c_str()));
    EXPECT_EQ(hex(read_bytes(path("old")).substr(0, 4)), "a57fb047");
    write_bytes(path("old"), unhex(h));
  }
  EXPECT_EQ(asked, 1);   // one phrase for the process

  // With a wrong phrase they decipher into garbage, which cannot be told from text: read-only
  // all the same, and a buffer that looks binary is never saved over its file.
  Bytes text;
  for (int i = 0; i < 20; i++) text += "a line of plain text\n";
  for (auto kind : {ciphered_file::kRotor, ciphered_file::kAes}) {
    const Bytes before = older_file(kind, text, "secret");
    write_bytes(path("w"), before);
    crypt_key::set_from_phrase("not the secret");
    View back;
    ASSERT_TRUE(back.load_file(path("w").c_str()));
    EXPECT_NE(back.text(), text);
    EXPECT_TRUE(back.read_only);
    EXPECT_TRUE(back.key_doubtful);
    EXPECT_FALSE(back.save_file(path("w").c_str()));
    EXPECT_EQ(read_bytes(path("w")), before);
    crypt_key::set_from_phrase("secret");
    View right;
    ASSERT_TRUE(right.load_file(path("w").c_str()));
    EXPECT_EQ(right.text(), text);
    EXPECT_FALSE(right.key_doubtful);
  }
}

// An empty phrase is the built-in one: a buffer is ciphered with it only after a yes, asked
// once per buffer and phrase; a phrase of its own asks nothing.
TEST_F(CipherTest, TheEmptyPhraseIsSavedOnlyAfterAYes) {
  bool no = false, yes = true;
  const std::string refused = path("e") + ": not saved: the empty pass phrase would not protect it";
  answer = "";
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"diary"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  // nobody to ask, or a no: nothing is written
  EXPECT_FALSE(v.save_file(path("e").c_str()));
  EXPECT_EQ(v.said.back(), refused);
  EXPECT_TRUE(crypt_key::is_default());
  BufferView::yes_no_hook = answer_question;
  yes_no_answer = &no;
  EXPECT_FALSE(v.save_file(path("e").c_str()));
  EXPECT_EQ(v.said.back(), refused);
  EXPECT_FALSE(fs::exists(path("e")));
  EXPECT_EQ(questions, 1);
  yes_no_answer = &yes;
  ASSERT_TRUE(v.save_file(path("e").c_str()));
  ASSERT_TRUE(v.save_file(path("e").c_str()));
  EXPECT_EQ(questions, 2);
  // another buffer, or the same phrase given again, is asked anew
  View w;
  ASSERT_TRUE(w.value((const unsigned char*)"other"));
  w.file_flags = v.file_flags;
  ASSERT_TRUE(w.save_file(path("f").c_str()));
  EXPECT_EQ(questions, 3);
  crypt_key::set_from_phrase("");
  ASSERT_TRUE(v.save_file(path("e").c_str()));
  EXPECT_EQ(questions, 4);
  // what was written opens with an empty answer, and plain saves ask nothing
  View back;
  ASSERT_TRUE(back.load_file(path("e").c_str()));
  EXPECT_EQ(back.text(), "diary");
  back.file_flags &= ~BufferView::kFileCiphered;
  ASSERT_TRUE(back.save_file(path("plain").c_str()));
  EXPECT_EQ(questions, 4);
  crypt_key::set_from_phrase("a phrase");
  EXPECT_FALSE(crypt_key::is_default());
  ASSERT_TRUE(v.save_file(path("e").c_str()));
  EXPECT_EQ(questions, 4);
}

// Pad counts no writer gives are a damaged file, whatever the key.
TEST_F(CipherTest, CorruptedOlderBodiesAreRefused) {
  const Bytes salt(19, 's');
  const Bytes bad[] = {
      unhex("a47fb147") + salt + '\x10' + Bytes(16, 'b'),   // over 15
      unhex("a47fb147") + salt + '\x05',                     // pad but no block
      unhex("a47fb147") + salt + '\xff' + Bytes(32, 'b'),
  };
  for (const Bytes& file : bad) {
    write_bytes(path("bad"), file);
    View v;
    ASSERT_TRUE(v.value((const unsigned char*)"kept"));
    EXPECT_FALSE(v.load_file(path("bad").c_str()));
    EXPECT_EQ(v.text(), "kept");
    ASSERT_FALSE(v.said.empty());
    EXPECT_EQ(v.said.back(), path("bad") + ": corrupted file");
  }
  // a short body yields an empty text; an incomplete tail block is dropped
  write_bytes(path("short"), unhex("a47fb147") + Bytes(10, 's'));
  View s;
  ASSERT_TRUE(s.load_file(path("short").c_str()));
  EXPECT_EQ(s.text(), "");
}

// Without a key a ciphered file is its bytes in octal, and a ciphered buffer is not saved.
TEST_F(CipherTest, NoKey) {
  answer = nullptr;
  const Bytes rotor = unhex("a37fb247d073019ef3ad");
  gzFile gz = gzopen(path("gz").c_str(), "wb");
  gzwrite(gz, rotor.data(), (unsigned)rotor.size());
  gzclose(gz);
  write_bytes(path("plain"), rotor);
  const std::pair<const char*, int> cases[] = {{"plain", 12}, {"gz", 44}};
  for (auto [name, flags] : cases) {
    View v;
    ASSERT_TRUE(v.load_file(path(name).c_str()));
    EXPECT_EQ(v.text(), rotor);
    EXPECT_EQ(v.file_flags, flags);
    EXPECT_TRUE(v.octal);
    // saved as loaded, it is the same file again
    const Bytes before = read_bytes(path(name));
    ASSERT_TRUE(v.save_file(path("copy").c_str()));
    View copy;
    ASSERT_TRUE(copy.load_file(path("copy").c_str()));
    EXPECT_EQ(copy.text(), rotor);
  }
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"new text"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  write_bytes(path("old"), "old");
  EXPECT_FALSE(v.save_file(path("old").c_str()));
  EXPECT_EQ(read_bytes(path("old")), "old");
  EXPECT_TRUE(v.modified);
  EXPECT_EQ(v.said.back(), path("old") + ": not saved: a ciphered file needs a key");
  std::set<std::string> names;   // no temporary left behind
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".nuvk-undo", "copy", "gz", "old", "plain"}));
}

// The text of a ciphered buffer is logged in memory: no file under the home directory holds it,
// and undo still takes back its edits.
TEST_F(CipherTest, UndoLogOfACipheredBufferStaysInMemory) {
  const Bytes marker = "PLAIN-MARKER-4242";
  {
    View w;
    ASSERT_TRUE(w.value((const unsigned char*)(marker + "\n").c_str()));
    w.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
    ASSERT_TRUE(w.save_file(path("m").c_str()));
  }
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "m") fs::remove(e.path());
  View v;
  ASSERT_TRUE(v.load_file(path("m").c_str()));
  ASSERT_EQ(v.text(), marker + "\n");
  v.undo_write_block(BufferView::kUndoCommand, 0, nullptr, 0, nullptr);
  v.move_point_to(v.buf_end);
  ASSERT_TRUE(v.insert_string((const unsigned char*)"MORE-PLAIN", 10, nullptr));
  fflush(v.undo_fp);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    Bytes content = read_bytes(e.path());
    EXPECT_EQ(content.find(marker), Bytes::npos) << e.path();
    EXPECT_EQ(content.find("MORE-PLAIN"), Bytes::npos) << e.path();
  }
  bool file_event = false;
  EXPECT_TRUE(v.undo_block(file_event));
  EXPECT_EQ(v.text(), marker + "\n");
}
