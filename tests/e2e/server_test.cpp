#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

// Starts the server through a client request and returns its process id.
pid_t start_server(E2eSession& s, E2eSession::Run* first = nullptr) {
  E2eSession::Run run = s.run_nuvk({"a.txt"});
  if (first) *first = run;
  if (run.status != 0 || !E2eSession::wait_for(s.socket_path(), 5)) return -1;
  return s.server_pid();
}

}  // namespace

TEST(Server, ClientWithAFileStartsTheServerAndReturns) {
  E2eSession s;
  E2eSession::Run run;
  pid_t server = start_server(s, &run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ASSERT_GT(server, 0);
  EXPECT_TRUE(s.running(server));
  EXPECT_TRUE(s.zombies().empty());

  struct stat st;
  ASSERT_EQ(stat(s.socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The server keeps answering: a second request goes to the same process.
  EXPECT_EQ(s.run_nuvk({"b.txt"}).status, 0);
  EXPECT_EQ(s.server_pid(), server);
  EXPECT_EQ(E2eSession::read_file(run.err_path), "");  // the server said nothing either
}

TEST(Server, SecondServerSaysAlreadyRunning) {
  E2eSession s;
  pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  E2eSession::Run second = s.run_nuvk({"-daemon"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "NUVEK is already running...\n");
  EXPECT_TRUE(s.running(server));
  struct stat st;
  EXPECT_EQ(stat(s.socket_path().c_str(), &st), 0);  // the first server's socket stays
  EXPECT_EQ(s.run_nuvk({"c.txt"}).status, 0);
}

TEST(Server, NextClientStartsANewServerAfterKill9) {
  E2eSession s;
  pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  kill(server, SIGKILL);
  ASSERT_TRUE(s.wait_until("the killed server to end", [&] { return !s.running(server); }));
  struct stat st;
  ASSERT_EQ(stat(s.socket_path().c_str(), &st), 0);  // left behind by the dead server

  E2eSession::Run run = s.run_nuvk({"a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  pid_t again = s.server_pid();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, server);
}

TEST(Server, QuitWithoutServerStartsNothing) {
  E2eSession s;
  E2eSession::Run run = s.run_nuvk({"-q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Whatever the client started would still be there, or be a child of theirs.
  s.wait_until("every process of the client to end", [&] {
    for (pid_t p : s.processes())
      if (s.running(p)) return false;
    return true;
  });
  EXPECT_EQ(s.server_pid(), -1);
}

TEST(Server, WaitingClientIsReleasedWhenTheServerQuits) {
  E2eSession s;
  ASSERT_GT(start_server(s), 0);
  pid_t waiting = s.spawn_waiting_client("f.txt");
  EXPECT_TRUE(s.running(waiting));  // still waiting

  E2eSession::Run quit = s.run_nuvk({"-q"});
  EXPECT_EQ(quit.status, 0);
  EXPECT_EQ(s.wait_exit(waiting, 5), 0);  // "go"
  EXPECT_TRUE(E2eSession::wait_gone(s.socket_path(), 5));
}

TEST(Server, WaitingClientFailsWhenTheServerDies) {
  E2eSession s;
  pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  pid_t waiting = s.spawn_waiting_client("f.txt");
  EXPECT_TRUE(s.running(waiting));
  kill(server, SIGKILL);
  EXPECT_EQ(s.wait_exit(waiting, 5), 1);
}

TEST(Server, CrashSignalReturnsToTheMainLoop) {
  E2eSession s;
  E2eSession::Run first;
  pid_t server = start_server(s, &first);
  ASSERT_GT(server, 0);
  // A real fault happens in the editor's own code; a signal sent from outside could land inside
  // the allocator and leave it locked. Send it while the server waits for events.
  ASSERT_TRUE(E2eSession::wait_idle(server));
  kill(server, SIGSEGV);
  E2eSession::wait_file_text(first.err_path, "Signal: 11 trapped...\n", 2);
  EXPECT_EQ(E2eSession::read_file(first.err_path), "Signal: 11 trapped...\n");
  EXPECT_TRUE(s.running(server));
  EXPECT_EQ(s.run_nuvk({"b.txt"}).status, 0);
  EXPECT_EQ(s.server_pid(), server);
}

TEST(Server, SigtermEndsTheServerAndRemovesItsSocket) {
  E2eSession s;
  pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  pid_t waiting = s.spawn_waiting_client("f.txt");
  EXPECT_TRUE(s.running(waiting));
  kill(server, SIGTERM);
  EXPECT_EQ(s.wait_exit(server, 5), 0);  // the session reaps what its children left
  EXPECT_EQ(s.wait_exit(waiting, 5), 0);
  EXPECT_TRUE(E2eSession::wait_gone(s.socket_path(), 1));
}

TEST(Server, CommandLineErrorOfTheServerLeavesNoSocket) {
  E2eSession s;
  E2eSession::Run run = s.run_nuvk({"-daemon", "-x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Usage: nuvk [options] [file1 ... fileN]\n", 0), 0u) << run.err;
  E2eSession::Run bad = s.run_nuvk({"-daemon", "-nx"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(": unknown switch: '-nx'\n"), std::string::npos) << bad.err;
  struct stat st;
  EXPECT_NE(stat(s.socket_path().c_str(), &st), 0);
}
