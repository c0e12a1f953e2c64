#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "harness.h"

namespace {

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Every file of dir with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& n : entries(dir)) out[n] = E2eSession::read_file(dir + "/" + n);
  return out;
}

size_t total_size(const std::string& dir) {
  size_t n = 0;
  for (auto& f : contents(dir)) n += f.second.size();
  return n;
}

// Quits the server through a client, answering the question about modified buffers with "y"
// in the window `name` (the offered answer is "No").
bool quit_answering_yes(E2eSession& s, pid_t server, const std::string& name) {
  size_t mark = s.prompt_mark();
  if (s.run_nuvk({"-q"}).status != 0) return false;
  if (!s.wait_prompt_change(mark) || !s.wait_quiet()) return false;   // the question waits
  if (!s.send_keys(name, {"y", "Return"})) return false;
  return s.wait_exit(server, 5) == 0;
}

}  // namespace

// After kill -9 the undo log holds the only copy of the typing: the next server keeps it, says
// where it is, and at its own quit removes only its own logs.
TEST(UndoLogs, LogsOfAKilledServerAreKeptAndShown) {
  E2eSession s;
  const std::string undo = s.path(".nuvk-undo");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  pid_t first = s.server_pid();
  const size_t before = total_size(undo);
  ASSERT_TRUE(s.send_keys("f.txt", {"u", "n", "s", "a", "v", "e", "d"}));
  ASSERT_TRUE(E2eSession::wait_until("the log to grow", [&] { return total_size(undo) > before; }));
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);
  const std::map<std::string, std::string> old_logs = contents(undo);
  ASSERT_FALSE(old_logs.empty());

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g.txt", 10));
  pid_t second = s.server_pid();
  ASSERT_GT(second, 0);
  const std::string notice = "Undo logs of an earlier session kept in ~/.nuvk-undo (" +
                             std::to_string(old_logs.size()) +
                             (old_logs.size() == 1 ? " file)" : " files)") +
                             ": ^X^Y lists their text";
  EXPECT_NE(s.messages().find(notice), std::string::npos) << s.messages();
  EXPECT_NE(E2eSession::read_file(s.path(".nuvk-log")).find(notice), std::string::npos);
  // The list of their text waits in the first window; cancelled, it keeps every log.
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover") != std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.send_keys_to_prompt("g.txt", {"ctrl+g"}));
  ASSERT_TRUE(s.send_keys("g.txt", {"n", "e", "w"}));
  ASSERT_TRUE(E2eSession::wait_until("a new log", [&] { return entries(undo).size() > old_logs.size(); }));
  for (auto& old : old_logs) EXPECT_EQ(E2eSession::read_file(undo + "/" + old.first), old.second);

  ASSERT_TRUE(quit_answering_yes(s, second, "g.txt"));
  EXPECT_EQ(contents(undo), old_logs);
}

// An undo directory that is a link to the user's documents is never used: neither opened up,
// nor written into, nor emptied at the quit. The user is told, and editing goes on.
TEST(UndoLogs, LinkedUndoDirectoryIsLeftAlone) {
  E2eSession s;
  const std::string docs = s.path("docs");
  ASSERT_EQ(mkdir(docs.c_str(), 0750), 0);
  E2eSession::write_file(docs + "/U-0", "a document");
  E2eSession::write_file(docs + "/Untitled.txt", "another");
  ASSERT_EQ(symlink(docs.c_str(), s.path(".nuvk-undo").c_str()), 0);

  E2eSession::write_file(s.path("f.txt"), "abc\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("f.txt", {"x", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "xabc\n"))
      << s.messages();
  EXPECT_NE(s.messages().find("Undo logs in temporary files: ~/.nuvk-undo not used, it is a "
                              "symbolic link"),
            std::string::npos)
      << s.messages();
  ASSERT_TRUE(s.send_keys("f.txt", {"z"}));
  ASSERT_TRUE(quit_answering_yes(s, server, "f.txt"));

  struct stat st;
  ASSERT_EQ(stat(docs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(entries(docs), (std::set<std::string>{"U-0", "Untitled.txt"}));
  EXPECT_EQ(E2eSession::read_file(docs + "/U-0"), "a document");
  ASSERT_EQ(lstat(s.path(".nuvk-undo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The way back after kill -9: the next server lists the buffers of the logs left behind, each
// comes back as it was after its last record, modified, its file untouched until saved; a
// damaged log is named and kept.
TEST(UndoLogs, BuffersOfAKilledServerComeBack) {
  E2eSession s;
  const std::string undo = s.path(".nuvk-undo");
  const std::string a_text = "Grüße aus Köln 日本語\n", c_text = "int x;\r\n";
  E2eSession::write_file(s.path("a.txt"), a_text);
  E2eSession::write_file(s.path("b.c"), c_text);
  ASSERT_EQ(s.run_nuvk({"b.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("b\\.c", 10));
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a\\.txt", 10));
  pid_t first = s.server_pid();
  // The oldest last record first: the list shows the latest first.
  ASSERT_TRUE(s.send_keys("b.c", {"ctrl+e", "space", "y", "semicolon"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("a.txt", {"H", "i", "space", "Return", "BackSpace", "comma"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("a.txt", {"Escape", "n"}));
  const std::string untitled = "Type esc-esc for help";
  ASSERT_TRUE(s.wait_window(untitled, 10));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys(untitled, {"n", "o", "t", "e", "Return", "2"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);

  const std::string damaged = undo + "/U-999";
  E2eSession::write_file(damaged, "not a log, a damaged one\n");
  struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, damaged.c_str(), long_ago, 0), 0);

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g\\.txt", 10));
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover (Return: reopen, ^D: delete the log)") !=
           std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.wait_quiet());

  // The list is in the first window (the state file reopened b.c and a.txt as they are on
  // disk, a.txt last). The untitled buffer, latest, is first: back in a tab of this window.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"Return"})) << s.prompt_events() << s.messages();
  ASSERT_TRUE(E2eSession::wait_until("the untitled buffer", [&] {
    return s.messages().substr(mark).find("reopened from its undo log") != std::string::npos;
  })) << s.messages().substr(mark);
  EXPECT_NE(s.messages().substr(mark).find("Untitled-"), std::string::npos);
  ASSERT_TRUE(s.send_keys_to_prompt(untitled, {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt(untitled, {"n", "o", "t", "e", "period", "t", "x", "t", "Return"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("note.txt"), "note\n2")) << s.messages();

  // Then a.txt, reached with ^X^Y: its text as typed, its file as it was until saved.
  ASSERT_TRUE(s.send_keys_to_prompt("note", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("note", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), a_text);
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "Hi ," + a_text)) << s.messages();

  // Then b.c, the arrows moving over the list: Down past the first, Up back to it.
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys("a\\.txt", {"Down", "Up"}));
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(s.path("b.c")), c_text);
  ASSERT_TRUE(s.send_keys("b\\.c", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("b.c"), "int x; y;\r\n")) << s.messages();

  // Left: the damaged log, named; choosing it tells why, and ^D asks before deleting.
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+x", "ctrl+y"}));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"Return"}));
  EXPECT_TRUE(s.wait_message("The undo log " + damaged +
                             " cannot be read: damaged at byte 0: not a record", 5, mark));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+d"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"n", "Return"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+g"}));
  EXPECT_EQ(E2eSession::read_file(damaged), "not a log, a damaged one\n");
  EXPECT_EQ(entries(undo).count("U-999"), 1u);

  // Deleted when the user says so; then there is nothing left to offer.
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+d"}));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"y", "Return"}));
  EXPECT_TRUE(s.wait_message("Undo log of U-999 deleted", 5, mark)) << s.messages();
  EXPECT_TRUE(E2eSession::wait_gone(damaged));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("b\\.c", {"ctrl+x", "ctrl+y"}));
  EXPECT_TRUE(s.wait_message("No window to restore", 5, mark)) << s.messages();
}

// Without the state file nothing is open at the next start: the buffer comes back in a tab of
// the first window and is saved with the file's own character set and line ends.
TEST(UndoLogs, ABufferComesBackWithItsFilesEncoding) {
  E2eSession s;
  const std::string text = "Grüße 🙂\r\nzweite Zeile\r\n";
  E2eSession::write_file(s.path("a.txt"), text);
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a\\.txt", 10));
  pid_t first = s.server_pid();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+e", "space", "adiaeresis"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);
  unlink(s.path(".flstate").c_str());

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g\\.txt", 10));
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover") != std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys_to_prompt("g\\.txt", {"Return"})) << s.messages();
  ASSERT_TRUE(s.wait_window("a\\.txt", 5)) << s.messages();
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), text);
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "Grüße 🙂 ä\r\nzweite Zeile\r\n"))
      << s.messages();
  // Its old log is gone: the text lives in the new tab's log.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+y"}));
  EXPECT_TRUE(s.wait_message("No window to restore", 5, mark)) << s.messages();
}
