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
#include "core/cipher/aes_stream.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "harness.h"
#include "prompt/query.h"
#include "shared_display.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

// Ciphered files from the user's side: the key prompt and the storage button in windows of this
// process, then opening, editing and saving ciphered files in the real program.

namespace {

std::string text_of(NuvWidget* w) {
  return std::string((const char*)w->buf_start, (size_t)(w->buf_end - w->buf_start));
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
    ASSERT_TRUE(pane->cycle_gzcrypt(1, nullptr));
    EXPECT_EQ(pane->file_flags & 96, forms[i]);
    EXPECT_TRUE(pane->modified) << i;
    EXPECT_NE(messages().find(std::string(said[i]) + "\n"), std::string::npos) << said[i];
  }
  EXPECT_EQ(pane->file_flags, start);
  EXPECT_EQ(text_of(pane), "text");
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
