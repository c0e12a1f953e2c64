#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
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
                             (old_logs.size() == 1 ? " file)" : " files)");
  EXPECT_NE(s.messages().find(notice), std::string::npos) << s.messages();
  EXPECT_NE(E2eSession::read_file(s.path(".nuvk-log")).find(notice), std::string::npos);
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
