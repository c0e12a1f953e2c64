#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvk-log")), "");  // the server said nothing either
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
  const std::string log = s.path(".nuvk-log");
  E2eSession::wait_file_text(log, "Signal: 11 trapped...\n", 2);
  EXPECT_EQ(E2eSession::read_file(log), "Signal: 11 trapped...\n");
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

// A client read through a pipe or a command substitution ends when it does: the server it
// starts writes to its own log, never to the client's output.
TEST(Server, ClientReadThroughAPipeEndsAtOnce) {
  E2eSession s;
  const std::string nuvk = NUVK_BINARY;
  pid_t piped = s.spawn({"/bin/sh", "-c", "'" + nuvk + "' a.txt | cat"});
  EXPECT_EQ(s.wait_exit(piped, 10), 0);
  pid_t captured = s.spawn({"/bin/sh", "-c", "out=$('" + nuvk + "' b.txt); echo \"[$out]\""});
  EXPECT_EQ(s.wait_exit(captured, 10), 0);
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(E2eSession::wait_idle(server, 5));
  kill(server, SIGSEGV);
  const std::string log = s.path(".nuvk-log");
  E2eSession::wait_file_text(log, "Signal: 11 trapped...\n", 2);
  EXPECT_EQ(E2eSession::read_file(log), "Signal: 11 trapped...\n");
}

// Start-up errors say what failed, and leave no socket file behind.
TEST(Server, StartUpErrorsSayWhatFailed) {
  E2eSession s;
  // A HOME too long for a socket address.
  std::string long_home = s.home();
  while (long_home.size() < 120) long_home += "/deeper-directory";
  ASSERT_EQ(system(("mkdir -p '" + long_home + "'").c_str()), 0);
  const std::string nuvk = NUVK_BINARY;
  for (const char* role : {"-daemon", "f.txt"}) {
    SCOPED_TRACE(role);
    std::string err_path;
    pid_t p = s.spawn({"/usr/bin/env", "HOME=" + long_home, nuvk, role}, &err_path);
    EXPECT_EQ(s.wait_exit(p, 10), 1);
    std::string err = E2eSession::read_file(err_path);
    EXPECT_NE(err.find("the socket path is too long"), std::string::npos) << err;
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
  }

  // A font size no font can be made at.
  E2eSession::Run big = s.run_nuvk({"-daemon", "-f", "100000", "f.txt"});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.err.find("font size out of range (4 to 144): '100000'"), std::string::npos)
      << big.err;
  struct stat st;
  EXPECT_NE(lstat(s.socket_path().c_str(), &st), 0);
  EXPECT_EQ(s.server_pid(), -1);
}

// The comparison window does not exist yet: -D says so, and starts no server.
// A comparison of a file that cannot be read is refused by the client and by the server's
// own command line alike, before any socket is made.
TEST(Server, ComparisonOfAMissingFileIsRefused) {
  E2eSession s;
  E2eSession::write_file(s.path("a"), "a\n");
  for (auto args : {std::vector<std::string>{"-D", "a", "none"},
                    std::vector<std::string>{"-daemon", "-D", "a", "none"}}) {
    SCOPED_TRACE(args[0]);
    E2eSession::Run run = s.run_nuvk(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "none: no such file...\n");
    struct stat st;
    EXPECT_NE(lstat(s.socket_path().c_str(), &st), 0);
    EXPECT_EQ(s.server_pid(), -1);
  }
}

// The server's own -D opens the comparison window at start.
TEST(Server, DaemonOpensTheComparisonItIsGiven) {
  E2eSession s;
  E2eSession::write_file(s.path("a"), "a\n");
  E2eSession::write_file(s.path("b"), "b\n");
  s.spawn_nuvk({"-daemon", "-D", "a", "b"});
  EXPECT_TRUE(s.wait_window("Diff window"));
}

// A client that sends its request slowly holds up nobody: another client is served while the
// slow one is still connected, and the slow one is dropped once its time is up.
TEST(Server, SlowClientDoesNotHoldUpTheOthers) {
  E2eSession s;
  ASSERT_GT(start_server(s), 0);
  int slow = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", s.socket_path().c_str());
  ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(write(slow, "\x04\x00", 2), 2);  // half the length of the first frame

  EXPECT_EQ(s.run_nuvk({"b.txt"}).status, 0);
  EXPECT_TRUE(s.wait_window("b.txt", 10));
  pollfd pfd = {slow, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 0) << "the slow client is still waiting, not dropped first";

  ASSERT_EQ(poll(&pfd, 1, 20000), 1);
  char c;
  EXPECT_EQ(read(slow, &c, 1), 0) << "dropped without an answer";
  close(slow);
}

// Connections that never say a word take every place for requests being read: the clients
// that come after wait in the socket's backlog until those are dropped at their time limit,
// and are then served, not refused at once.
TEST(Server, SilentConnectionsDelayTheOthersButDoNotRefuseThem) {
  E2eSession s;
  const pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", s.socket_path().c_str());
  std::vector<int> silent;
  for (int i = 0; i < 40; i++) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
    silent.push_back(fd);
  }
  ASSERT_TRUE(s.wait_quiet());
  for (int fd : silent) {
    pollfd pfd = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 0), 0) << "a silent connection was dropped at once";
  }

  std::vector<pid_t> clients;
  for (const char* name : {"b.txt", "c.txt", "d.txt"}) clients.push_back(s.spawn_nuvk({name}));
  for (pid_t c : clients) EXPECT_EQ(s.wait_exit(c, 20), 0);
  for (const char* name : {"b.txt", "c.txt", "d.txt"}) EXPECT_TRUE(s.wait_window(name, 10));

  // Every silent one is dropped without an answer once its time is up.
  for (int fd : silent) {
    pollfd pfd = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 15000), 1);
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0) << "dropped without an answer";
    close(fd);
  }
  EXPECT_TRUE(s.running(server));
}

// Seconds of CPU the process has used, from /proc.
static double cpu_seconds(pid_t pid) {
  std::string stat = E2eSession::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close_paren + 2; i <= stat.size(); i++) {
    if (i == stat.size() || stat[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  // utime and stime are fields 14 and 15 of the line, the 12th and 13th after the name.
  if (fields.size() < 13) return -1;
  return (std::stod(fields[11]) + std::stod(fields[12])) / (double)sysconf(_SC_CLK_TCK);
}

// With no descriptor left for a connection, the server neither spins on the listening socket
// nor loses the connection: it is taken once a descriptor is free again.
TEST(Server, NoDescriptorLeftForAConnectionLeavesItWaiting) {
  E2eSession s;
  const pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.wait_quiet());
  rlimit saved;
  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, nullptr, &saved), 0);
  // A new descriptor takes the lowest free number: a limit there leaves none.
  std::set<int> in_use;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd"))
    in_use.insert(std::stoi(e.path().filename().string()));
  int lowest_free = 0;
  while (in_use.count(lowest_free)) lowest_free++;
  rlimit low = saved;
  low.rlim_cur = (rlim_t)lowest_free;
  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &low, nullptr), 0);

  pid_t client = s.spawn_nuvk({"b.txt"});
  usleep(300 * 1000);   // the connection arrives and cannot be taken
  const double cpu0 = cpu_seconds(server);
  usleep(1500 * 1000);
  const double used = cpu_seconds(server) - cpu0;
  EXPECT_LT(used, 0.5) << "the server spun on a connection it could not take";
  EXPECT_TRUE(s.running(server));

  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &saved, nullptr), 0);
  EXPECT_EQ(s.wait_exit(client, 20), 0);
  EXPECT_TRUE(s.wait_window("b.txt", 10));
}

// Under a file-size limit a write that passes it fails and is reported; the server, which
// holds every unsaved buffer, goes on.
TEST(Server, FileSizeLimitFailsTheWriteNotTheServer) {
  E2eSession s;
  E2eSession::write_file(s.path("big.txt"), std::string(70000, 'a') + "\n");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 65536;  // the undo record of the loaded text passes it
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  E2eSession::Run run = s.run_nuvk({"big.txt"});  // the server inherits the limit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(s.wait_window("big.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(E2eSession::wait_idle(server, 10));
  EXPECT_TRUE(s.running(server));
  // The undo log could not take the text: said on the status line, with the reason.
  EXPECT_TRUE(E2eSession::wait_until(
      "the undo overflow said",
      [&] {
        return s.messages().find("Undo buffer overflow. The undo system has been reset: the "
                                 "undo log reached the file-size limit.") != std::string::npos;
      },
      5, [&] { return s.messages(); }));
  EXPECT_TRUE(s.running(server));
}

// Any number of names on one command line: all open, as tabs of one window.
TEST(Server, TwoHundredFilesOpenAsTabsOfOneWindow) {
  E2eSession s;
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) {
    char name[16];
    snprintf(name, sizeof name, "f%03d.c", i);
    names.push_back(name);
    E2eSession::write_file(s.path(name), "int x" + std::to_string(i) + ";\n");
  }
  E2eSession::Run run = s.run_nuvk(names, 30);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(s.wait_window("f000.c", 20));
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_TRUE(E2eSession::wait_until("the state lists 200 tabs", [&] {
    return count(E2eSession::read_file(s.path(".flstate")), "filename = ") == 200;
  }, 20));
  const std::string state = E2eSession::read_file(s.path(".flstate"));
  EXPECT_EQ(count(state, "geometry = "), 1) << state;
  EXPECT_NE(state.find("/f199.c'"), std::string::npos);
}

// The windows open on the server's display: a client on another display, or on none, says
// where its file went and succeeds; one on the server's display says nothing.
TEST(Server, ClientOnAnotherDisplaySaysWhereTheFileOpened) {
  E2eSession s;
  E2eSession other;   // its X server is the second display
  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g.txt", 10));
  const struct {
    std::vector<std::string> env;
    const char* file;
  } cases[] = {{{"DISPLAY=" + other.display()}, "f.txt"},
               {{"-u", "DISPLAY"}, "h.txt"},
               {{"DISPLAY=" + s.display() + ".0"}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.back());
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), c.env.begin(), c.env.end());
    argv.push_back(NUVK_BINARY);
    if (*c.file) argv.push_back(c.file);
    std::string err_path;
    pid_t client = s.spawn(argv, &err_path);
    EXPECT_EQ(s.wait_exit(client, 10), 0);
    const std::string err = E2eSession::read_file(err_path);
    if (*c.file) {
      EXPECT_EQ(err, std::string(NUVK_BINARY) + ": the editor runs on display " + s.display() + "; " + c.file +
                         " opened there\n");
      EXPECT_TRUE(s.wait_window(c.file, 10));
    } else {
      EXPECT_EQ(err, "");
    }
  }
}
