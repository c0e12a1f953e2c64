// The server ends without losing typed text, and what stops it reaches the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// A SIGTERM while the quit question waits for its answer keeps the typing in a backup and
// ends the server: a system shutdown sends SIGKILL next.
TEST(Shutdown, SigtermDuringTheQuitQuestionKeepsTheTyping) {
  E2eSession s;
  const std::string f = s.path("notes.txt");
  E2eSession::write_file(f, "one\n");
  ASSERT_EQ(s.run_nuvk({f}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("notes.txt", {"x", "y"}));
  ASSERT_TRUE(s.wait_quiet());
  size_t mark = s.prompt_mark();
  E2eSession::Run quit = s.run_nuvk({"-q"});
  EXPECT_EQ(quit.status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark)) << s.prompt_events();
  EXPECT_NE(s.prompt_events().find("open Some editing buffers are modified, continue? [y/N]"),
            std::string::npos) << s.prompt_events();
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_EQ(E2eSession::read_file(s.path("._#notes.txt")), "xyone\n");
  EXPECT_EQ(E2eSession::read_file(f), "one\n");
  EXPECT_FALSE(exists(s.socket_path()));
}
