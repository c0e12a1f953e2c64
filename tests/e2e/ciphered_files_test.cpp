#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../prompt/dialog_script.h"
#include "../support/byte_files.h"
#include "core/cipher/aes_stream.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "harness.h"
#include "prompt/query.h"
#include "shared_display.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// Ciphered files from the user's side: the key prompt and the storage button in windows of this
// process, then opening, editing and saving ciphered files in the real program.

namespace {

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

void type(NuvEdit* w, const std::string& keys) {
  for (unsigned char c : keys) w->query->entry->key_to_command(c);
}

class CipherCommands : public ::testing::Test {
protected:
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    crypt_key::wipe();
    log = shared_session().path("cipher_commands.log");
    setenv("NUVK_MESSAGE_LOG", log.c_str(), 1);
    E2eSession::write_file(log, "");
    win = new NuvEdit(60, 12, -1, -1, 0);
    pane = win->pane;
  }
  void TearDown() override {
    close_all_windows();
    crypt_key::wipe();
    unsetenv("NUVK_MESSAGE_LOG");
  }
  std::string messages() const { return E2eSession::read_file(log); }
  std::string log;
  NuvEdit* win = nullptr;
  NuvWidget* pane = nullptr;
};

}  // namespace

// The phrase is hidden while typed, makes the keys, and leaves nothing behind in the prompt.
// File keys come from its UTF-8, as openssl is given it from a shell; the older layouts' key
// from the bytes typed.
TEST_F(CipherCommands, SetCryptKeyAsksWithHiddenInput) {
  bool hidden = false;
  DialogScript s;
  s.add([&] {
     hidden = win->query->entry->password;
     type(win, "secr\xe9t");
   }).add([&] { win->query->confirm(); });
  s.start();
  ASSERT_TRUE(pane->set_crypt_key(1, nullptr));
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(win->query->entry->password);
  EXPECT_NE(messages().find("Crypt key set\n"), std::string::npos) << messages();
  unsigned char expected[crypt_key::kKeyLength];
  crypt_key::derive("secr\xe9t", expected);
  ASSERT_TRUE(crypt_key::is_set());
  EXPECT_EQ(memcmp(crypt_key::bytes(), expected, sizeof expected), 0);
  const unsigned char salt[crypt_key::kSaltLength] = {7};
  unsigned char file_key[crypt_key::kFileKeyLength];
  crypt_key::pbkdf2_sha256("secr\xc3\xa9t", 7, salt, sizeof salt, 1000, file_key, sizeof file_key);
  const unsigned char* k = crypt_key::file_key(salt, 1000);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(memcmp(k, file_key, sizeof file_key), 0);
  EXPECT_EQ(win->query->answer[0], 0);
  EXPECT_EQ(win->query->entry->length(), 0);

  // Cancelled, the key stays the one set before.
  DialogScript c;
  c.add([&] { type(win, "other"); }).add([&] { win->query->cancel(); });
  c.start();
  EXPECT_FALSE(pane->set_crypt_key(1, nullptr));
  EXPECT_EQ(memcmp(crypt_key::bytes(), expected, sizeof expected), 0);
  EXPECT_EQ(win->query->entry->length(), 0);
}

// Four steps come back to the start; each marks the buffer modified, since the next save writes
// the file in another form.
TEST_F(CipherCommands, CycleStorageForms) {
  pane->insert_string((const unsigned char*)"text", 4);
  pane->modify_buffer(false);
  const int start = pane->file_flags;
  const char* said[] = {"Compressed", "Crypted", "Compressed then crypted",
                        "Standard: uncompressed, uncrypted"};
  const int forms[] = {32, 64, 96, 0};
  for (int i = 0; i < 4; i++) {
    pane->modify_buffer(false);
    ASSERT_TRUE(pane->cycle_gzip_encrypt(1, nullptr));
    EXPECT_EQ(pane->file_flags & 96, forms[i]);
    EXPECT_TRUE(pane->modified) << i;
    EXPECT_NE(messages().find(std::string(said[i]) + "\n"), std::string::npos) << said[i];
  }
  EXPECT_EQ(pane->file_flags, start);
  EXPECT_EQ(text_of(pane), "text");
}

// A word of a ciphered buffer is not written to the personal list, which is plain.
TEST_F(CipherCommands, AWordOfACipheredBufferStaysOutOfThePersonalList) {
  pane->insert_string((const unsigned char*)"zorblax", 7);
  pane->file_flags |= NuvWidget::kFileCiphered;
  EXPECT_FALSE(pane->add_word_to_dict(1, nullptr));
  EXPECT_NE(messages().find("Not added: the personal dictionary is plain, and this buffer is "
                            "ciphered\n"),
            std::string::npos)
      << messages();
}

// ---- through the real program

namespace {

// The text of a ciphered file the editor wrote, compressed inside the cipher, opened with
// `phrase`; what went wrong otherwise.
std::string open_sealed_gzip(const std::string& file, const char* phrase) {
  crypt_key::set_from_phrase(phrase);
  std::string data = file;
  int64_t n = ciphered_file::open_sealed((unsigned char*)&data[0], (int64_t)data.size(), nullptr);
  crypt_key::wipe();
  if (n < 0) return n == ciphered_file::kWrongPhrase ? "(wrong phrase)" : "(damaged)";
  std::string out(n * 20 + 4096, '\0');
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = (Bytef*)data.data();
  zs.avail_in = (uInt)n;
  zs.next_out = (Bytef*)&out[0];
  zs.avail_out = (uInt)out.size();
  int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "(no gzip)";
}

// A file of this layout holding `text`, made here with the phrase.
std::string sealed_file(const std::string& text, const char* phrase) {
  crypt_key::set_from_phrase(phrase);
  std::string buf(ciphered_file::kRoomBefore + text.size() + ciphered_file::kRoomAfter, '\0');
  memcpy(&buf[ciphered_file::kRoomBefore], text.data(), text.size());
  int64_t n = ciphered_file::seal((unsigned char*)&buf[0], (int64_t)text.size(), nullptr, nullptr);
  crypt_key::wipe();
  buf.resize(n > 0 ? (size_t)n : 0);
  return buf;
}

// Files on disk the process holds open (deleted temporary files too) that hold `needle`, by
// their names; files in memory (memfd) are not on disk.
std::string open_files_holding(pid_t pid, const std::string& needle) {
  std::string cmd = "for f in /proc/" + std::to_string(pid) +
                    "/fd/*; do l=$(readlink \"$f\"); case \"$l\" in /memfd:*) ;; *) "
                    "/usr/bin/grep -qF -D skip -- '" + needle + "' \"$f\" 2>/dev/null && "
                    "echo \"$l\";; esac; done";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Files under `dir` that hold `needle` (grep -rlF).
std::string holders(const std::string& dir, const std::string& needle) {
  std::string cmd = "/usr/bin/grep -rlF -D skip -- '" + needle + "' '" + dir + "' 2>/dev/null";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Files under `dir` written since `since` was, that hold `needle`: what the test itself may
// have left there (the sources and the build, which name the needle too, are older).
std::string holders_since(const std::string& dir, const std::string& since,
                          const std::string& needle) {
  std::string cmd = "find '" + dir + "' -xdev -type f -newer '" + since +
                    "' -print0 2>/dev/null | xargs -0 -r /usr/bin/grep -lF -D skip -- '" + needle +
                    "' 2>/dev/null";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

}  // namespace

// Saved ciphered and reopened with the phrase in a new server; a kill there stays off the disk;
// an older layout opens read-only; a wrong phrase on a long and a short file opens nothing and
// changes nothing.
TEST(CipheredFilesProgram, SavedCipheredReopensAndAWrongPhraseChangesNothing) {
  E2eSession s;
  const std::string since = s.path(".test-start");
  E2eSession::write_file(since, "");
  // Made at run time, so that no copy of this test or of its build holds them.
  const std::string run_id = std::to_string(getpid()) + "x" + std::to_string(time(nullptr));
  const std::string phrase = "pass-phrase-" + run_id;
  const std::string marker = "PLAINMARKER" + run_id;
  std::mt19937 rng(1);
  std::string text = marker + "\n";
  for (int i = 0; i < 300; i++) text += std::to_string(rng()) + (i % 8 == 7 ? "\n" : " ");
  const std::string p = s.path("notes.txt");
  E2eSession::write_file(p, text);
  ASSERT_EQ(s.run_nuvk({"notes.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt"));
  pid_t server = s.server_pid();

  // The storage button's command: three steps to "compressed then ciphered".
  ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "ctrl+e", "Escape", "ctrl+e", "Escape", "ctrl+e"}));
  ASSERT_TRUE(s.wait_message("Compressed then crypted"));
  // The save asks for the phrase, then writes the file ciphered.
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.wait_prompt_change(mark));
  std::vector<std::string> keys = keys_of(phrase);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("notes.txt", keys));
  ASSERT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return open_sealed_gzip(E2eSession::read_file(p), phrase.c_str()) == text;
  }, 10, [&] { return s.messages(); }));
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_EQ(s.wait_exit(server, 10), 0);

  // A file of the older AES layout, with the same phrase.
  const std::string old_path = s.path("old.txt");
  {
    unsigned char k[crypt_key::kKeyLength];
    crypt_key::derive(phrase.c_str(), k);
    std::vector<unsigned char> key(k, k + sizeof k), body;
    Aes256::encrypt(key, (const unsigned char*)"old text\n", 9, body);
    E2eSession::write_file(old_path, "\xa4\x7f\xb1\x47" + std::string(body.begin(), body.end()));
  }
  const std::string old_before = E2eSession::read_file(old_path);

  // A new server asks for the phrase again when the file is opened.
  E2eSession::write_file(s.path("other.txt"), "other\n");
  ASSERT_EQ(s.run_nuvk({"other.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("other.txt"));
  server = s.server_pid();
  keys = {"ctrl+x", "ctrl+f"};
  for (const std::string& k : keys_of("notes.txt")) keys.push_back(k);
  keys.push_back("Return");
  mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys("other.txt", keys));
  ASSERT_TRUE(s.wait_window("notes.txt"));
  ASSERT_TRUE(s.wait_prompt_change(mark));
  keys = keys_of(phrase);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("notes.txt", keys));
  ASSERT_TRUE(s.wait_message("ASCII text"));
  // The first line, with the marker, killed: it is nowhere on disk, not even in the files the
  // server holds open (the kill stack is one). Yanked back and saved: no question.
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+k", "ctrl+k"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(open_files_holding(server, marker), "");
  EXPECT_EQ(holders_since("/tmp", since, marker), "");
  const std::string first_save = E2eSession::read_file(p);
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+y", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the second save", [&] {
    const std::string now = E2eSession::read_file(p);
    return now != first_save && open_sealed_gzip(now, phrase.c_str()) == text;
  }, 10, [&] { return s.messages(); }));

  // The older layout: read-only, said so; a typed key changes nothing.
  keys = {"ctrl+x", "ctrl+f"};
  for (const std::string& k : keys_of("old.txt")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("notes.txt", keys));
  ASSERT_TRUE(s.wait_window("old.txt"));
  EXPECT_TRUE(s.wait_message(NuvWidget::kOlderCipherMessage));
  ASSERT_TRUE(s.send_keys("old.txt", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(old_path), old_before);
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_EQ(s.wait_exit(server, 10), 0);

  // A wrong phrase, on the long file and on a short one: "Wrong pass phrase", nothing shown,
  // and a key typed and a save after it leave both files as they were.
  const std::string short_path = s.path("short.txt");
  E2eSession::write_file(short_path, sealed_file("seventeen bytes!\n", phrase.c_str()));
  const std::string before = E2eSession::read_file(p);
  const std::string short_before = E2eSession::read_file(short_path);
  ASSERT_EQ(s.run_nuvk({"other.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("other.txt"));
  server = s.server_pid();
  for (const char* name : {"notes.txt", "short.txt"}) {
    size_t said = s.message_mark();
    keys = {"ctrl+x", "ctrl+f"};
    for (const std::string& k : keys_of(name)) keys.push_back(k);
    keys.push_back("Return");
    mark = s.prompt_mark();
    ASSERT_TRUE(s.send_keys("other.txt", keys));
    ASSERT_TRUE(s.wait_prompt_change(mark));
    // the phrase refused for the first file is asked again for the second
    ASSERT_TRUE(s.wait_window(name));
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"w", "r", "o", "n", "g", "Return"}));
    EXPECT_TRUE(s.wait_message("Wrong pass phrase", 10, said)) << name;
    // the window is back on the buffer it showed
    ASSERT_TRUE(s.wait_window("other.txt"));
    ASSERT_TRUE(s.send_keys("other.txt", {"x", "ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(s.wait_quiet());
  }
  // Opened from the shell, the same: the window it opened is left on no buffer of the file.
  size_t said = s.message_mark();
  mark = s.prompt_mark();
  ASSERT_EQ(s.run_nuvk({"short.txt"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.send_keys_to_prompt("short.txt", {"w", "r", "o", "n", "g", "Return"}));
  EXPECT_TRUE(s.wait_message("Wrong pass phrase", 10, said));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_FALSE(s.wait_window("short.txt", 1));
  EXPECT_EQ(E2eSession::read_file(p), before);
  EXPECT_EQ(E2eSession::read_file(short_path), short_before);
  EXPECT_EQ(E2eSession::read_file(s.path("other.txt")), "xxother\n");   // typed there, twice
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_EQ(s.wait_exit(server, 10), 0);

  // Nothing of the phrase or of the plain text was left anywhere.
  EXPECT_EQ(holders(s.home(), phrase), "");
  EXPECT_EQ(holders(s.home(), marker), "");
  EXPECT_EQ(holders_since("/tmp", since, phrase), "");
  EXPECT_EQ(holders_since("/tmp", since, marker), "");
}

namespace {

// The text of a ciphered file of the written layout, opened with `phrase` in this process.
std::string open_sealed_text(const std::string& file, const char* phrase) {
  crypt_key::set_from_phrase(phrase);
  std::string data = file;
  int64_t n = ciphered_file::open_sealed((unsigned char*)&data[0], (int64_t)data.size(), nullptr);
  crypt_key::wipe();
  if (n < 0) return n == ciphered_file::kWrongPhrase ? "(wrong phrase)" : "(damaged)";
  data.resize((size_t)n);
  return data;
}

// Whether the server behind `socket` answers a connection that says nothing (it closes it).
bool answered(const std::string& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  char c;
  bool ok = connect(fd, (sockaddr*)&addr, sizeof addr) == 0 && shutdown(fd, SHUT_WR) == 0 &&
            read(fd, &c, 1) >= 0;
  close(fd);
  return ok;
}

// The temporary files that saves left in `dir`.
std::vector<std::string> save_temporaries(const std::string& dir) {
  std::vector<std::string> left;
  if (DIR* d = opendir(dir.c_str())) {
    while (const struct dirent* e = readdir(d))
      if (strstr(e->d_name, ".nuvk-save-")) left.push_back(e->d_name);
    closedir(d);
  }
  return left;
}

}  // namespace

// A large ciphered file opens and saves between events: the key asked before the load runs,
// a client answered while it runs, the text byte for byte both ways. A ^G or a SIGTERM while
// it saves leaves the old file, and a ^G while it opens stops it; no plain text reaches a
// file.
TEST(CipheredFilesProgram, ALargeCipheredFileOpensAndSavesBetweenEvents) {
  E2eSession s;
  const std::string since = s.path(".test-start");
  E2eSession::write_file(since, "");
  const std::string run_id = std::to_string(getpid()) + "x" + std::to_string(time(nullptr));
  const std::string phrase = "phrase-" + run_id;
  const std::string marker = "PLAINMARKER" + run_id;
  std::string text = marker + "\n";
  {
    const char* words[] = {"the", "house", "is", "red", "Stra\xC3\x9F" "e", "\xE4\xB8\xAD\xE6\x96\x87",
                           "and", "of", "caf\xC3\xA9", "sky"};
    unsigned seed = 3;
    while (text.size() < (64u << 20)) {
      seed = seed * 1103515245 + 12345;
      text += words[(seed >> 16) % 10];
      text += (seed >> 8) % 11 == 0 ? "\n" : " ";
    }
    text += "\n";
  }
  const std::string big = s.path("big.txt");
  E2eSession::write_file(big, sealed_file(text, phrase.c_str()));
  E2eSession::write_file(s.path("small.txt"), "hello\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt"));

  // Opened from the shell: the key is asked first, then the file loads between events and
  // another client gets its window meanwhile.
  size_t mark = s.prompt_mark(), said = s.message_mark();
  pid_t opener = s.spawn_nuvk({"-g", "80x20+0+0", "big.txt"});
  ASSERT_TRUE(s.wait_prompt_change(mark, 30));
  ASSERT_NE(s.prompt_events().find("Key:", mark), std::string::npos) << s.prompt_events();
  std::vector<std::string> keys = keys_of(phrase);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("big.txt", keys));
  auto loading_since = [&](size_t from) {
    return s.messages().find("Loading... ", from) != std::string::npos;
  };
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] { return loading_since(said); },
                                     60, [&] { return s.messages(); }));
  // A client asking for the file is answered once the load is done; one that only connects
  // is answered meanwhile.
  pid_t again = s.spawn_nuvk({"big.txt"});
  int answered_while_loading = 0, status = -1;
  for (;;) {
    ASSERT_TRUE(answered(s.socket_path()));
    if (waitpid(again, &status, WNOHANG) == again) break;
    answered_while_loading++;
    usleep(10000);
  }
  EXPECT_EQ(status, 0);
  EXPECT_GT(answered_while_loading, 0);
  ASSERT_EQ(s.wait_exit(opener, 120), 0);

  // Saved with a letter at its end: the file deciphers to the text and the letter.
  pid_t server = s.server_pid();
  const std::string old = E2eSession::read_file(big);
  ASSERT_TRUE(s.send_keys("big.txt", {"Escape", "greater", "Z", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return E2eSession::read_file(big) != old;
  }, 60, [&] { return s.messages(); }));
  const std::string saved = E2eSession::read_file(big);
  ASSERT_EQ(open_sealed_text(saved, phrase.c_str()), text + "Z") << "the text opened or saved";

  // A ^G while it saves stops it: the old file stays whole, no temporary beside it.
  said = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt", {"Y", "ctrl+x", "ctrl+s", "ctrl+g"}));
  EXPECT_TRUE(s.wait_message("Save stopped: " + big + " left as it was", 60, said)) << s.messages();
  EXPECT_TRUE(E2eSession::read_file(big) == saved) << "the old file is not whole";
  EXPECT_TRUE(save_temporaries(s.home()).empty());

  // A SIGTERM while it saves: the same.
  const std::string before = E2eSession::read_file(big);
  ASSERT_TRUE(s.send_keys("big.txt", {"X", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the save begun",
                                     [&] { return !save_temporaries(s.home()).empty(); }, 30,
                                     [&] { return s.messages(); }));
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 60), 0);
  EXPECT_TRUE(E2eSession::read_file(big) == before) << "the old file is not whole";
  EXPECT_TRUE(save_temporaries(s.home()).empty());

  // A ^G while it opens: stopped before the text was checked, nothing is shown; after, the
  // part loaded is read-only. The file stays as it was.
  said = s.message_mark();
  mark = s.prompt_mark();
  opener = s.spawn_nuvk({"big.txt"});
  ASSERT_TRUE(s.wait_prompt_change(mark, 30));
  ASSERT_TRUE(s.send_keys("big.txt", keys));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] { return loading_since(said); },
                                     60, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("big.txt", {"ctrl+g"}));
  ASSERT_TRUE(E2eSession::wait_until("the load stopped", [&] {
    return s.messages().find("Load stopped: ", said) != std::string::npos;
  }, 30, [&] { return s.messages(); }));
  const std::string stop = s.messages().substr(s.messages().find("Load stopped: ", said));
  EXPECT_TRUE(stop.rfind("Load stopped: " + big + " not opened", 0) == 0 ||
              stop.find("bytes loaded, read-only") != std::string::npos)
      << stop;
  server = s.server_pid();
  s.wait_exit(opener, 30);
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_EQ(s.wait_exit(server, 30), 0);
  EXPECT_TRUE(E2eSession::read_file(big) == before);

  // Nothing of the plain text was left in a file.
  EXPECT_EQ(holders(s.home(), marker), "");
  EXPECT_EQ(holders_since("/tmp", since, marker), "");
}

namespace {

// The text of a file of the written layout, deciphered with openssl alone: the keys from
// `openssl kdf`, both MACs checked with `openssl dgst`, the text from `openssl enc`; what went
// wrong otherwise.
std::string openssl_text(const std::string& file, const std::string& phrase,
                         const std::string& scratch) {
  if (access("/usr/bin/openssl", X_OK) != 0) return "(no openssl)";
  if (file.size() < 104 || file.compare(0, 4, "\xa5\x7f\xb0\x47") != 0) return "(no such layout)";
  const unsigned char* b = (const unsigned char*)file.data();
  const uint32_t count = (uint32_t)b[20] << 24 | (uint32_t)b[21] << 16 | (uint32_t)b[22] << 8 | b[23];
  const std::string keys = command_output(
      "openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt 'pass:" + phrase +
      "' -kdfopt hexsalt:" + hex(b + 4, 16) + " -kdfopt iter:" + std::to_string(count) +
      " PBKDF2 | tr -d ':\\n' | tr A-F a-f");
  if (keys.size() != 128) return "(no key)";
  auto mac = [&](size_t length) {
    write_bytes(scratch, file.substr(0, length));
    return command_output("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + keys.substr(64) +
                          " -binary " + scratch);
  };
  const size_t n = file.size() - 104;
  if (mac(24) != file.substr(40, 32)) return "(wrong phrase)";
  if (mac(72 + n) != file.substr(72 + n)) return "(damaged)";
  write_bytes(scratch, file.substr(72, n));
  std::string text = command_output("openssl enc -d -aes-256-ctr -K " + keys.substr(0, 64) +
                                    " -iv " + hex(b + 24, 16) + " -in " + scratch);
  unlink(scratch.c_str());
  return text;
}

// ^X^F name, from the window `from`.
std::vector<std::string> open_keys(const std::string& name) {
  std::vector<std::string> keys = {"ctrl+x", "ctrl+f"};
  for (const std::string& k : keys_of(name)) keys.push_back(k);
  keys.push_back("Return");
  return keys;
}

}  // namespace

// An empty answer at "Key:" takes the built-in phrase: said plainly, and the save asks first
// (once per buffer and phrase); a no writes nothing. What is written opens with that phrase.
TEST(CipheredFilesProgram, TheEmptyPhraseIsSaidToProtectNothing) {
  E2eSession s;
  const std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "my diary\n");
  ASSERT_EQ(s.run_nuvk({"notes.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt"));
  ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "ctrl+e", "Escape", "ctrl+e"}));
  ASSERT_TRUE(s.wait_message("Crypted"));
  const std::string question = std::string("open ") + NuvWidget::kEmptyPhraseQuestion + "\n";
  auto questions = [&] {
    size_t n = 0;
    for (size_t at = 0; (at = s.prompt_events().find(question, at)) != std::string::npos; at++) n++;
    return n;
  };
  // The phrase left empty: said so, then asked; the default answer is no.
  size_t said = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Return"}));
  EXPECT_TRUE(s.wait_message(NuvWidget::kEmptyPhraseWarning, 5, said));
  ASSERT_TRUE(E2eSession::wait_until("the question", [&] { return questions() == 1; }, 5,
                                     [&] { return s.prompt_events(); }));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Return"}));
  EXPECT_TRUE(s.wait_message(p + ": not saved: the empty pass phrase would not protect it", 5, said));
  EXPECT_EQ(E2eSession::read_file(p), "my diary\n");
  // Asked again at the next save; a yes writes it, and the saves after it ask nothing.
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_EQ(questions(), 2u);
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"y", "Return"}));
  ASSERT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return open_sealed_text(E2eSession::read_file(p), "") == "my diary\n";
  }, 10, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("notes.txt", {"X", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the second save", [&] {
    return open_sealed_text(E2eSession::read_file(p), "") == "Xmy diary\n";
  }, 10, [&] { return s.messages(); }));
  EXPECT_EQ(questions(), 2u);
  // The built-in phrase is what files rely on: openssl opens the file with it.
  EXPECT_EQ(openssl_text(E2eSession::read_file(p), "Nv7#qe!W2z&K", s.path("scratch")),
            "Xmy diary\n");
  // Set again with set-crypt-key, still empty: said so, and the next save asks again.
  said = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"shift+ctrl+k"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Return"}));
  EXPECT_TRUE(s.wait_message(std::string("Crypt key set. ") + NuvWidget::kEmptyPhraseWarning, 5, said));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Y", "ctrl+x", "ctrl+s"}));
  EXPECT_EQ(questions(), 3u);
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"y", "Return"}));
  EXPECT_TRUE(E2eSession::wait_until("the third save", [&] {
    return open_sealed_text(E2eSession::read_file(p), "") == "XYmy diary\n";
  }, 10, [&] { return s.messages(); }));
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A file of an older layout opened with a wrong phrase is garbage: made writable and edited,
// it is never saved over its file, which the right phrase still opens; saved under another
// name, it is written in the layout openssl reads.
TEST(CipheredFilesProgram, AnOlderLayoutIsNeverSavedOverItsFile) {
  E2eSession s;
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + " of the old diary\n";
  const std::string old_path = s.path("old.txt");
  {
    unsigned char k[crypt_key::kKeyLength];
    crypt_key::derive("the right one", k);
    std::vector<unsigned char> key(k, k + sizeof k), body;
    Aes256::encrypt(key, (const unsigned char*)text.data(), text.size(), body);
    E2eSession::write_file(old_path, "\xa4\x7f\xb1\x47" + std::string(body.begin(), body.end()));
  }
  const std::string before = E2eSession::read_file(old_path);
  E2eSession::write_file(s.path("other.txt"), "other\n");
  ASSERT_EQ(s.run_nuvk({"other.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("other.txt"));
  size_t said = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("other.txt", open_keys("old.txt")));
  ASSERT_TRUE(s.wait_window("old.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("old.txt", {"w", "r", "o", "n", "g", "Return"}));
  EXPECT_TRUE(s.wait_message("Deciphered text looks binary: wrong key? Opened read-only", 5, said));
  // Writable, edited, saved: refused, by its name and by a link to it.
  ASSERT_EQ(symlink(old_path.c_str(), s.path("link.txt").c_str()), 0);
  said = s.message_mark();
  ASSERT_TRUE(s.send_keys("old.txt", {"Escape", "grave", "Q", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(s.wait_message(old_path + ": not saved over its older cipher layout (its pass "
                             "phrase could not be checked): save it under another name", 5, said));
  std::vector<std::string> keys = {"ctrl+x", "ctrl+w"};
  for (const std::string& k : keys_of("link.txt")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("old.txt", keys));
  ASSERT_TRUE(s.send_keys_to_prompt("old.txt", {"Return"}));   // "File exists, overwrite it?"
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(old_path), before);
  // Under a new name: written, in the layout openssl reads, with the phrase given.
  keys = {"ctrl+x", "ctrl+w"};
  for (const std::string& k : keys_of("copy.txt")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("old.txt", keys));
  const std::string copy = s.path("copy.txt");
  ASSERT_TRUE(E2eSession::wait_until("the copy", [&] {
    return !E2eSession::read_file(copy).empty();
  }, 10, [&] { return s.messages(); }));
  ASSERT_TRUE(s.wait_quiet());
  const std::string copied = openssl_text(E2eSession::read_file(copy), "wrong", s.path("scratch"));
  EXPECT_EQ(copied.substr(0, 1), "Q") << copied.substr(0, 40);
  EXPECT_EQ(E2eSession::read_file(old_path), before);
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  // The right phrase still opens the old file whole.
  unsigned char k[crypt_key::kKeyLength];
  crypt_key::derive("the right one", k);
  std::string data = E2eSession::read_file(old_path);
  int64_t n = ciphered_file::decipher_older((unsigned char*)&data[0], (int64_t)data.size(), k);
  ASSERT_GE(n, 0);
  EXPECT_EQ(data.substr(0, (size_t)n), text);
}

// What is typed in a ciphered buffer reaches no file in plain: the patterns of searches and
// query-replace (~/.flstate keeps the ones typed elsewhere), text killed in its prompt, a word
// completed there (the word counts), a macro learned there. Its file, saved, opens with openssl.
TEST(CipheredFilesProgram, NothingTypedInACipheredBufferReachesAFileInPlain) {
  E2eSession s;
  const std::string since = s.path(".test-start");
  E2eSession::write_file(since, "");
  const std::string run_id = std::to_string(getpid()) + "x" + std::to_string(time(nullptr));
  const std::string phrase = "phrase-" + run_id;
  const std::string marker = "SECRET" + run_id;
  const std::string secret = s.path("secret.txt");
  E2eSession::write_file(secret, "diary\n");
  E2eSession::write_file(s.path("plain.txt"), "plainword here\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "plain.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("plain.txt"));
  pid_t server = s.server_pid();
  // Patterns typed in a plain buffer: the state file keeps them.
  std::vector<std::string> keys = {"ctrl+s"};
  for (const std::string& k : keys_of("plainword")) keys.push_back(k);
  ASSERT_TRUE(s.send_keys_to_prompt("plain.txt", keys));
  ASSERT_TRUE(s.send_keys_to_prompt("plain.txt", {"Return"}));

  // The file made ciphered, a line typed, saved with the phrase.
  ASSERT_TRUE(s.send_keys_to_prompt("plain.txt", open_keys("secret.txt")));
  ASSERT_TRUE(s.wait_window("secret.txt"));
  ASSERT_TRUE(s.send_keys("secret.txt", {"Escape", "ctrl+e", "Escape", "ctrl+e"}));
  ASSERT_TRUE(s.wait_message("Crypted"));
  keys = keys_of("diary " + marker + "f");
  for (const char* k : {"Return", "ctrl+x", "ctrl+s"}) keys.push_back(k);
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", keys));
  keys = keys_of(phrase);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", keys));
  ASSERT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    return E2eSession::read_file(secret).rfind("\xa5\x7f\xb0\x47", 0) == 0;
  }, 10, [&] { return s.messages(); }));
  size_t said = 0;
  // A search, a query-replace left at once, a regular expression.
  keys = {"ctrl+s"};
  for (const std::string& k : keys_of(marker + "s")) keys.push_back(k);
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", keys));
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", {"Return"}));
  keys = {"Escape", "less", "Escape", "percent"};
  for (const std::string& k : keys_of("/" + marker + "f/" + marker + "r/")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("secret.txt", keys));
  ASSERT_TRUE(s.wait_message(
      "Skip: SP   Change: CR   Repl-all: ^R   Undo: ^U, ^-   Exit: ^G   Repl-last: ^L"));
  ASSERT_TRUE(s.send_keys("secret.txt", {"ctrl+g"}));
  ASSERT_TRUE(s.wait_message("0 occurrence replaced"));
  keys = {"ctrl+s", "ctrl+f"};
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", keys));
  keys = keys_of(marker + "e");
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", keys));
  // Text typed into its prompt and killed there.
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", {"ctrl+s", "ctrl+f"}));
  keys = keys_of(marker + "k");
  for (const char* k : {"ctrl+a", "ctrl+k"}) keys.push_back(k);
  ASSERT_TRUE(s.send_keys("secret.txt", keys));
  ASSERT_TRUE(s.send_keys_to_prompt("secret.txt", {"ctrl+g"}));
  // A macro learned there is not saved.
  keys = {"ctrl+x", "parenleft"};
  for (const std::string& k : keys_of(marker + "m")) keys.push_back(k);
  for (const char* k : {"ctrl+x", "parenright"}) keys.push_back(k);
  ASSERT_TRUE(s.send_keys("secret.txt", keys));
  said = s.message_mark();
  ASSERT_TRUE(s.send_keys("secret.txt", {"ctrl+x", "ctrl+m"}));
  EXPECT_TRUE(s.wait_message(
      "Macro not saved: it was learned in a ciphered buffer, and its file would be plain", 5, said));
  // A word completed from the main list.
  const bool word_list = !E2eSession::read_file("/usr/share/dict/american-english").empty();
  keys = {"Return"};
  for (const std::string& k : keys_of("thoroughf")) keys.push_back(k);
  for (const char* k : {"Tab", "space", "ctrl+x", "ctrl+s"}) keys.push_back(k);
  const std::string first = E2eSession::read_file(secret);
  ASSERT_TRUE(s.send_keys("secret.txt", keys));
  std::string saved;
  ASSERT_TRUE(E2eSession::wait_until("the ciphered save", [&] {
    saved = E2eSession::read_file(secret);
    return saved != first;
  }, 10, [&] { return s.messages(); }));
  const std::string text = openssl_text(saved, phrase, s.path("scratch"));
  EXPECT_NE(text.find("diary " + marker + "f"), std::string::npos) << text;
  EXPECT_NE(text.find(marker + "m"), std::string::npos) << text;
  if (word_list) EXPECT_NE(text.find("thoroughfare "), std::string::npos) << text << s.messages();
  // Nothing of it in the files the server holds (the kill stack's among them).
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(open_files_holding(server, marker), "");
  // The server ended: the word counts are written then.
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_EQ(s.wait_exit(server, 10), 0);
  const std::string state = E2eSession::read_file(s.path(".flstate"));
  EXPECT_NE(state.find("search_pattern = 'plainword'\n"), std::string::npos) << state;
  EXPECT_NE(state.find("find_pattern = ''\n"), std::string::npos) << state;
  EXPECT_NE(state.find("repl_pattern = ''\n"), std::string::npos) << state;
  EXPECT_NE(state.find("regexp_pattern = ''\n"), std::string::npos) << state;
  EXPECT_EQ(holders(s.home(), marker), "");
  EXPECT_EQ(command_output("gzip -dc '" + s.home() + "'/.nuvk-dict/*-fq.gz 2>/dev/null"), "");
  EXPECT_EQ(holders_since("/tmp", since, marker), "");

  // A new server gives the plain patterns back: ^S Return searches the one kept.
  E2eSession::write_file(s.path("plain.txt"), "x plainword\n");
  ASSERT_EQ(s.run_nuvk({"plain.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("plain.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("plain.txt", {"ctrl+s", "Return"}));
  ASSERT_TRUE(s.send_keys_to_prompt("plain.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("plain.txt", {"Z", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("plain.txt"), "x plainwordZ\n")) << s.messages();
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A SIGTERM keeps a modified ciphered buffer in a backup ciphered as its file is; one whose
// key was never given is kept nowhere, said so, and the server ends without asking for it.
TEST(CipheredFilesProgram, ASigtermKeepsNoCipheredBufferInPlain) {
  E2eSession s;
  const std::string run_id = std::to_string(getpid()) + "x" + std::to_string(time(nullptr));
  const std::string marker = "TYPED" + run_id;
  for (bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "with a key" : "without a key");
    const std::string p = s.path("n.txt");
    E2eSession::write_file(p, "hello\n");
    ASSERT_EQ(s.run_nuvk({"n.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("n.txt"));
    const pid_t server = s.server_pid();
    ASSERT_TRUE(s.send_keys("n.txt", {"Escape", "ctrl+e", "Escape", "ctrl+e"}));
    ASSERT_TRUE(s.wait_message("Crypted"));
    if (keyed) {
      ASSERT_TRUE(s.send_keys_to_prompt("n.txt", {"shift+ctrl+k"}));
      std::vector<std::string> keys = keys_of("phrase" + run_id);
      keys.push_back("Return");
      ASSERT_TRUE(s.send_keys_to_prompt("n.txt", keys));
    }
    ASSERT_TRUE(s.send_keys("n.txt", keys_of(marker)));
    ASSERT_TRUE(s.wait_quiet());
    const size_t mark = s.prompt_mark();
    kill(server, SIGTERM);
    ASSERT_EQ(s.wait_exit(server, 10), 0);
    EXPECT_EQ(s.prompt_events().substr(mark), "");
    EXPECT_EQ(E2eSession::read_file(p), "hello\n");
    EXPECT_TRUE(save_temporaries(s.home()).empty());
    const std::string backup = E2eSession::read_file(s.path("._#n.txt"));
    if (keyed) {
      EXPECT_EQ(openssl_text(backup, "phrase" + run_id, s.path("scratch")), marker + "hello\n");
      unlink(s.path("._#n.txt").c_str());
    } else {
      EXPECT_EQ(backup, "");
      EXPECT_NE(E2eSession::read_file(s.path(".nuvk-log"))
                    .find("nuvk: " + p + ": its changes could not be kept: a ciphered buffer "
                          "without a pass phrase is written nowhere\n"),
                std::string::npos)
          << E2eSession::read_file(s.path(".nuvk-log"));
    }
    EXPECT_EQ(holders(s.home(), marker), "");
  }
}
