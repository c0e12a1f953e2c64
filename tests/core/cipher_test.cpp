// Ciphered files: the key made from a pass phrase, the rotor cipher, the AES-256 stream and the
// file layout, and loading and saving them through a view with no display.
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

#include "cipher/aes_stream.h"
#include "cipher/ciphered_file.h"
#include "cipher/crypt_key.h"
#include "cipher/rotor.h"
#include "widget/buffer_view.h"
#include "widget/files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;
using Vec = std::vector<unsigned char>;

Bytes hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  Bytes s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
Bytes hex(const Bytes& b) { return hex((const unsigned char*)b.data(), b.size()); }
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

Bytes read_bytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void write_bytes(const std::string& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary) << b;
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
    file_options.aes_crypt = true;
  }
  void TearDown() override {
    crypt_key::wipe();
    BufferView::key_hook = nullptr;
    Aes256::random_bytes = saved_random;
    file_options.aes_crypt = true;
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

TEST_F(CipherTest, KnownAnswers) {
  // FIPS-197 C.3: key 00..1f; here the first 13 bytes are the key and the rest the salt.
  Vec key;
  for (int i = 0; i < 13; i++) key.push_back((unsigned char)i);
  next_salt.clear();
  for (int i = 13; i < 32; i++) next_salt += (char)i;
  Aes256::random_bytes = fixed_salt;
  const Bytes plain = unhex("00112233445566778899aabbccddeeff");
  Vec body;
  ASSERT_EQ(Aes256::encrypt(key, (const unsigned char*)plain.data(), plain.size(), body), 36u);
  EXPECT_EQ(hex(body.data() + 19, 1), "00");
  EXPECT_EQ(hex(body.data() + 20, 16), "8ea2b7ca516745bfeafc49904b496089");
  Vec back;
  Aes256::decrypt(key, body.data(), body.size(), back);
  EXPECT_EQ(Bytes(back.begin(), back.end()), plain);

  // Files made by the older rule open with the key of "secret".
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
    EXPECT_FALSE(v.read_only);
  }
  EXPECT_EQ(asked, 1);   // one key for the process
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

// Files as written: their length, the layout, and a decipher by an outside tool when there is one.
TEST_F(CipherTest, LayoutOfSavedFiles) {
  const std::pair<size_t, size_t> sizes[] = {{0, 24}, {16, 40}, {17, 56}, {1, 40}};
  for (auto [n, expected] : sizes) {
    View v;
    Bytes text(n, 'a');
    ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
    v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
    std::string p = path("sized");
    ASSERT_TRUE(v.save_file(p.c_str()));
    Bytes file = read_bytes(p);
    ASSERT_EQ(file.size(), expected) << n;
    EXPECT_EQ(hex(file.substr(0, 4)), "a47fb147");
    EXPECT_EQ((size_t)(unsigned char)file[23], n % 16 ? 16 - n % 16 : 0);
    EXPECT_EQ(aes_payload(file, key_of("secret")), text);
    if (n != 17 || access("/usr/bin/openssl", X_OK) != 0) continue;
    // The key of AES is the process key followed by the salt stored in the file.
    Bytes k = hex(key_of("secret").data(), 13) + hex(file.substr(4, 19));
    std::string cmd = "tail -c +25 " + p + " | /usr/bin/openssl enc -d -aes-256-ecb -nopad -K " + k +
                      " > " + p + ".out";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(read_bytes(p + ".out"), text + Bytes(15, '\0'));
  }
  // With aes_crypt off the rotor is written; both are read whatever the option.
  file_options.aes_crypt = false;
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"rotor text\n"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(v.save_file(path("r").c_str()));
  Bytes file = read_bytes(path("r"));
  EXPECT_EQ(hex(file.substr(0, 4)), "a37fb247");
  EXPECT_EQ(file.size(), 4 + 11u);
  file_options.aes_crypt = true;
  View back;
  ASSERT_TRUE(back.load_file(path("r").c_str()));
  EXPECT_EQ(back.text(), "rotor text\n");
}

TEST_F(CipherTest, SaltsComeFromTheSystemAndDiffer) {
  Bytes bodies[2];
  for (Bytes& body : bodies) {
    View v;
    ASSERT_TRUE(v.value((const unsigned char*)"same payload"));
    v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
    ASSERT_TRUE(v.save_file(path("s").c_str()));
    body = read_bytes(path("s"));
  }
  EXPECT_NE(bodies[0].substr(4, 19), bodies[1].substr(4, 19));
  EXPECT_NE(bodies[0].substr(24), bodies[1].substr(24));
}

// Random texts saved and loaded back byte for byte, in every storage form and with both ciphers.
TEST_F(CipherTest, RoundTrips) {
  std::mt19937 rng(11);
  const int forms[] = {BufferView::kFileCiphered, BufferView::kFileCiphered | BufferView::kFileGzip};
  for (int trial = 0; trial < 12; trial++) {
    size_t n = trial < 4 ? (size_t)trial * 7 : rng() % 100000;
    Bytes text;
    for (size_t i = 0; i < n; i++) text += "abc de\nfgh\t{}"[rng() % 13];
    for (bool aes : {true, false}) {
      for (int form : forms) {
        file_options.aes_crypt = aes;
        View v;
        ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
        v.file_flags = BufferView::kFilePlain | form;
        std::string p = path("round");
        ASSERT_TRUE(v.save_file(p.c_str()));
        Bytes file = read_bytes(p);
        ASSERT_EQ(ciphered_file::kind_of((const unsigned char*)file.data(), (int64_t)file.size()),
                  aes ? ciphered_file::kAes : ciphered_file::kRotor);
        if (n > 64) EXPECT_EQ(file.find(text.substr(0, 64)), Bytes::npos);
        if (aes && (form & BufferView::kFileGzip))
          EXPECT_EQ(gunzip(aes_payload(file, key_of("secret"))), text);
        View back;
        ASSERT_TRUE(back.load_file(p.c_str()));
        ASSERT_EQ(back.text(), text) << n << aes << form;
        EXPECT_EQ(back.file_flags & (BufferView::kFileCiphered | BufferView::kFileGzip), form);
        EXPECT_FALSE(back.modified);
        // saved again unchanged, it reads the same
        ASSERT_TRUE(back.save_file(p.c_str()));
        View third;
        ASSERT_TRUE(third.load_file(p.c_str()));
        EXPECT_EQ(third.text(), text);
      }
    }
  }
  // A gzip file that holds a ciphered one: the flags say what lies inside the cipher.
  View v;
  ASSERT_TRUE(v.value((const unsigned char*)"inner\n"));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
  ASSERT_TRUE(v.save_file(path("inner").c_str()));
  v.file_flags = BufferView::kFilePlain | BufferView::kFileGzip;
  View outer;
  ASSERT_TRUE(outer.value((const unsigned char*)read_bytes(path("inner")).c_str()));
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

// A wrong key gives garbage: opened read-only, said, and the file on disk stays as it was.
TEST_F(CipherTest, WrongKeyOpensReadOnly) {
  View v;
  Bytes text;
  for (int i = 0; i < 20; i++) text += "a line of plain text\n";
  ASSERT_TRUE(v.value((const unsigned char*)text.c_str()));
  for (bool aes : {true, false}) {
    file_options.aes_crypt = aes;
    crypt_key::set_from_phrase("secret");
    v.file_flags = BufferView::kFilePlain | BufferView::kFileCiphered;
    ASSERT_TRUE(v.save_file(path("w").c_str()));
    const Bytes before = read_bytes(path("w"));
    crypt_key::set_from_phrase("not the secret");
    View back;
    ASSERT_TRUE(back.load_file(path("w").c_str()));
    EXPECT_NE(back.text(), text);
    EXPECT_TRUE(back.read_only);
    EXPECT_TRUE(back.key_doubtful);
    EXPECT_FALSE(back.save_file(path("w").c_str()));
    EXPECT_EQ(read_bytes(path("w")), before);
    // the right key opens it as usual
    crypt_key::set_from_phrase("secret");
    View right;
    ASSERT_TRUE(right.load_file(path("w").c_str()));
    EXPECT_EQ(right.text(), text);
    EXPECT_FALSE(right.read_only);
    EXPECT_FALSE(right.key_doubtful);
  }
}

// Pad counts no writer gives are a damaged file, whatever the key.
TEST_F(CipherTest, CorruptedBodiesAreRefused) {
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
