#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "harness.h"

// Keys reach the window they were typed into, in the order typed: while a search step runs
// in the window, while the server opens a file for another window, whatever window has the
// toolkit's focus meanwhile.

namespace {

const char kPattern[] = "flush_pending_output";

// Each longer start of kPattern first occurs a block after the one before it, and the block
// between is made of the byte that makes the search for it go one byte at a time. The first
// blocks span more than two chunks of a search, so that the steps of the first characters let
// events through while the next characters are typed; the later blocks are short.
// Lines keep the Text mode's folding short.
std::string stepped_text(size_t block, size_t long_steps) {
  const std::string p = kPattern;
  std::string text;
  for (size_t i = 1; i <= p.size(); i++) {
    const char fill = i >= 2 ? p[i - 2] : 'x';
    std::string line(79, fill);
    line += '\n';
    size_t b = i <= long_steps ? block : 4096;
    for (size_t n = 0; n < b; n += line.size()) text += line;
    text += p.substr(0, i);
  }
  return text + "\n";
}

// A file of the written cipher layout whose key takes `iterations` rounds to derive.
std::string slowly_sealed(const std::string& text, const std::string& phrase,
                          uint32_t iterations, int seed) {
  using namespace ciphered_file;
  std::string buf(kRoomBefore + text.size() + kMacLength, '\0');
  unsigned char* h = (unsigned char*)&buf[0];
  memcpy(h, kSealedMagic, kMagicLength);
  unsigned char* salt = h + kMagicLength;
  for (int i = 0; i < crypt_key::kSaltLength; i++) salt[i] = (unsigned char)(17 * i + seed);
  unsigned char* count = salt + crypt_key::kSaltLength;
  for (int i = 0; i < 4; i++) count[i] = (unsigned char)(iterations >> (24 - 8 * i));
  unsigned char* nonce = count + 4;
  for (int i = 0; i < kNonceLength; i++) nonce[i] = (unsigned char)(5 * i + 1);
  unsigned char key[crypt_key::kFileKeyLength];
  crypt_key::pbkdf2_sha256(phrase.data(), phrase.size(), salt, crypt_key::kSaltLength,
                           iterations, key, sizeof key);
  hmac_sha256(key + 32, 32, h, nonce - h, h + kHeaderLength);
  memcpy(h + kRoomBefore, text.data(), text.size());
  aes256_ctr(key, nonce, h + kRoomBefore, (int64_t)text.size());
  hmac_sha256(key + 32, 32, h, kRoomBefore + (int64_t)text.size(),
              h + kRoomBefore + text.size());
  return buf;
}

// The text of a file of the written layout, with the phrase; "" when it does not open.
std::string opened(std::string data, const std::string& phrase) {
  crypt_key::set_from_phrase(phrase.c_str());
  int64_t n = ciphered_file::open_sealed((unsigned char*)&data[0], (int64_t)data.size(), nullptr);
  crypt_key::wipe();
  return n >= 0 ? data.substr(0, (size_t)n) : "";
}

}  // namespace

// Typed faster than the search steps run, the characters of an incremental prompt are
// searched in the order typed: the whole text is found, at its one place, and the keys after
// the prompt land there.
TEST(TypedKeys, AnIncrementalPromptTypedFasterThanItsStepsSearchesInOrder) {
  E2eSession s;
  const std::string path = s.path("big.txt");
  const std::string text = stepped_text(20 << 20, 3);
  E2eSession::write_file(path, text);
  ASSERT_EQ(s.run_nuvk({"big.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt", 60));
  ASSERT_TRUE(s.wait_message("ASCII text", 60));   // the file is in
  ASSERT_TRUE(s.send_keys_to_prompt("big.txt", {"ctrl+s", "ctrl+s"}, 30));
  size_t mark = s.message_mark();
  std::vector<std::string> keys = keys_of(kPattern);
  keys.push_back("Return");
  keys.push_back("Q");
  keys.push_back("ctrl+x");
  keys.push_back("ctrl+s");
  ASSERT_TRUE(s.send_keys("big.txt", {"shift"}));   // the window has the keyboard
  std::vector<std::string> argv = {"key", "--delay", "10"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_TRUE(s.xdotool(argv));
  std::string expected = text;
  expected.insert(expected.size() - 1, "Q");
  EXPECT_TRUE(E2eSession::wait_until("the saved file", [&] {
    return E2eSession::read_file(path) == expected;
  }, 60, [&] { return s.messages(); }));
  EXPECT_EQ(s.messages().find("Search Fails", mark), std::string::npos) << s.messages();
}

// The server opens ciphered files whose key takes a while to derive, each in a window of its
// own: the keys typed meanwhile into the window that has the keyboard go there, not into the
// new window, while the new window's prompt asks for the phrase, while the key derives from
// the phrase typed there, and while a file is opened with the key set before.
TEST(TypedKeys, KeysTypedWhileAnotherWindowOpensStayInTheirWindow) {
  E2eSession s;
  const std::string phrase = "phrase-" + std::to_string(getpid());
  const std::string typing = s.path("typing.txt"), first = s.path("first.txt"),
                    second = s.path("second.txt");
  E2eSession::write_file(typing, "typing\n");
  const std::string sealed = slowly_sealed("first\n", phrase, 1000000, 1);
  E2eSession::write_file(first, sealed);
  E2eSession::write_file(second, slowly_sealed("second\n", phrase, 1000000, 2));
  ASSERT_EQ(s.run_nuvk({"typing.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("typing.txt"));

  size_t mark = s.prompt_mark();
  ASSERT_EQ(s.run_nuvk({"first.txt"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.wait_window("first.txt"));
  ASSERT_TRUE(s.send_keys("typing.txt", {"w", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(typing, "wtyping\n", 20)) << s.messages();
  std::vector<std::string> keys = keys_of(phrase);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("first.txt", keys));
  ASSERT_TRUE(s.send_keys("typing.txt", {"e", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(typing, "wetyping\n", 20)) << s.messages();
  ASSERT_TRUE(s.wait_quiet(20));

  // The key is set now: the next open derives the file's key at once.
  ASSERT_EQ(s.run_nuvk({"second.txt"}).status, 0);   // answered before the file is read
  ASSERT_TRUE(s.send_keys("typing.txt", {"q", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(typing, "weqtyping\n", 20)) << s.messages();
  ASSERT_TRUE(s.wait_window("second.txt", 20));
  ASSERT_TRUE(s.wait_quiet(20));
  EXPECT_EQ(E2eSession::read_file(first), sealed);
  EXPECT_EQ(s.prompt_events().find("Write File"), std::string::npos) << s.prompt_events();

  // The new windows take the keys typed into them.
  ASSERT_TRUE(s.send_keys("second.txt", {"S", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return opened(E2eSession::read_file(second), phrase) == "Ssecond\n";
  }, 20, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("first.txt", {"F", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return opened(E2eSession::read_file(first), phrase) == "Ffirst\n";
  }, 20, [&] { return s.messages(); }));
  EXPECT_EQ(E2eSession::read_file(typing), "weqtyping\n");
}

// A window whose file is being opened stays open while a prompt of another window waits (the
// opening goes on once it ends): its close request waits with its keys, which land once the
// text is in.
TEST(TypedKeys, AWindowLoadingStaysOpenWhileAnotherWindowsPromptWaits) {
  E2eSession s;
  const std::string big = s.path("big.txt"), small = s.path("small.txt");
  std::string line(79, 'a'), text;
  line += '\n';
  while (text.size() < (60u << 20)) text += line;
  E2eSession::write_file(big, text);
  E2eSession::write_file(small, "small\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt"));
  ASSERT_EQ(s.run_nuvk({"big.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt", 20));
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys("small.txt", {"ctrl+x", "ctrl+f"}));
  ASSERT_TRUE(s.wait_prompt_change(mark, 20));
  ASSERT_TRUE(s.close_window("big\\.txt"));
  size_t said = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("small.txt", {"ctrl+g"}));
  EXPECT_TRUE(E2eSession::wait_until("the saved file", [&] {
    return E2eSession::read_file(big) == "Q" + text;
  }, 60, [&] { return s.messages(); }));
  EXPECT_NE(s.messages().find("Loading...", said), std::string::npos)
      << "the file was in before the keys: " << s.messages();
  ASSERT_TRUE(s.wait_quiet(20));
  EXPECT_EQ(E2eSession::read_file(small), "small\n");
}
