#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../shell/request_frames.h"
#include "core/modes/builtin_startup.h"
#include "harness.h"

// A FIFO that nobody ever opens for writing, a device that never ends and a socket, named
// wherever the real program reads a file: each is refused as "not a regular file" and the
// server goes on answering.

namespace {

// The files of the cases, in HOME: a FIFO, a link to /dev/zero, a socket, and two texts.
struct Specials {
  int sock = -1;
  explicit Specials(E2eSession& s) {
    EXPECT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(symlink("/dev/zero", s.path("zero").c_str()), 0);
    sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", s.path("sock").c_str());
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    E2eSession::write_file(s.path("f.txt"), "one\n");
    E2eSession::write_file(s.path("g.txt"), "two\n");
  }
  ~Specials() { close(sock); }
};

const char* const kSpecials[] = {"fifo", "zero", "sock"};

// The server still serves: a new client's file gets its window at once.
testing::AssertionResult responsive(E2eSession& s, const std::string& name) {
  E2eSession::write_file(s.path(name), name + "\n");
  E2eSession::Run run = s.run_nuvk({name}, 5);
  if (run.status != 0) return testing::AssertionFailure() << "client status " << run.status;
  return s.wait_window(name, 5);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The client checks both files of a comparison before any server is asked, and so does a
// server's own command line.
TEST(NonRegularFiles, ComparisonIsRefusedByTheClient) {
  E2eSession s;
  Specials sp(s);
  for (const char* special : kSpecials) {
    for (const auto& args : {std::vector<std::string>{"-D", special, "f.txt"},
                             std::vector<std::string>{"-D", "f.txt", special},
                             std::vector<std::string>{"-daemon", "-D", special, "f.txt"}}) {
      SCOPED_TRACE(args[0] + " " + args[args.size() - 2] + " " + args.back());
      E2eSession::Run run = s.run_nuvk(args, 5);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string(special) + ": not a regular file\n");
      EXPECT_EQ(s.server_pid(), -1);
    }
  }
  // Regular files, a link to one and a hard link are compared as before.
  ASSERT_EQ(symlink(s.path("g.txt").c_str(), s.path("soft").c_str()), 0);
  ASSERT_EQ(link(s.path("g.txt").c_str(), s.path("hard").c_str()), 0);
  EXPECT_EQ(s.run_nuvk({"-D", "soft", "hard"}).status, 0);
  EXPECT_TRUE(s.wait_window("Diff window"));
}

// A comparison request that names one reaches the server all the same (another client, or a
// file replaced after the client looked): the server refuses it and goes on.
TEST(NonRegularFiles, ComparisonRequestIsRefusedByTheServer) {
  E2eSession s;
  Specials sp(s);
  ASSERT_TRUE(responsive(s, "first.txt"));
  int n = 0;
  for (const char* special : kSpecials) {
    for (bool first : {true, false}) {
      SCOPED_TRACE(std::string(special) + (first ? " first" : " second"));
      const std::string p = s.path(special), f = s.path("f.txt");
      int fd = connect_to(s.socket_path());
      ASSERT_GE(fd, 0);
      write_bytes(fd, first ? diff_request(p, f) : diff_request(f, p));
      std::string got;
      EXPECT_TRUE(read_to_end(fd, got));
      close(fd);
      ASSERT_TRUE(responsive(s, "next" + std::to_string(n++) + ".txt"));   // else all wait
      EXPECT_TRUE(E2eSession::wait_until(
          "the refusal in the server's log",
          [&] { return contains(E2eSession::read_file(s.path(".nuvk-log")),
                                "nuvk: " + p + ": not a regular file\n"); },
          5, [&] { return E2eSession::read_file(s.path(".nuvk-log")); }));
    }
  }
}

// The commands that read a file named at their prompt say why in the status line; the server
// goes on. The file request keeps its refusal.
TEST(NonRegularFiles, CommandsSayNotARegularFile) {
  E2eSession s;
  Specials sp(s);
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  struct Command {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> after;   // load-macro lets the key after its prompt go unread
  } commands[] = {
      {"insert-file", {"ctrl+x", "ctrl+i"}, {}},
      {"read-file", {"ctrl+x", "ctrl+r"}, {}},
      {"show-diff-window", {"ctrl+s", "ctrl+d"}, {}},
      {"load-macro", {"Escape", "Return"}, {"ctrl+g"}},
  };
  int n = 0;
  for (const Command& c : commands) {
    for (const char* special : kSpecials) {
      SCOPED_TRACE(std::string(c.name) + " " + special);
      const size_t mark = s.message_mark();
      ASSERT_TRUE(s.send_keys_to_prompt("f.txt", c.keys));
      ASSERT_TRUE(s.send_keys("f.txt", keys_of(special)));
      ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"Return"}));
      EXPECT_TRUE(s.wait_message(s.path(special) + ": not a regular file", 5, mark))
          << s.messages();
      if (!c.after.empty()) ASSERT_TRUE(s.send_keys("f.txt", c.after));
      EXPECT_TRUE(responsive(s, "cmd" + std::to_string(n++) + ".txt"));
    }
  }
  for (const char* special : kSpecials) {
    SCOPED_TRACE(special);
    const size_t mark = s.message_mark();
    EXPECT_EQ(s.run_nuvk({special}, 5).status, 0);
    EXPECT_TRUE(s.wait_message(s.path(special) + ": not a regular file", 5, mark))
        << s.messages();
  }
  EXPECT_EQ(E2eSession::read_file(s.path("f.txt")), "one\n");
}

// The files read at start: an include of the startup file ends the start-up with the file and
// line (as any include that cannot be opened), the startup file itself gives way to the built-in
// one, the state of the last session is left unread, and a file the state names is not
// reopened; the server that starts goes on.
TEST(NonRegularFiles, FilesReadAtStartAreRefused) {
  const std::string rc(builtin_startup_text, builtin_startup_size);
  for (const char* special : kSpecials) {
    SCOPED_TRACE(special);
    {
      E2eSession s;
      Specials sp(s);
      E2eSession::write_file(s.path(".nuvkrc"), "include " + s.path(special) + "\n" + rc);
      E2eSession::Run run = s.run_nuvk({"-o"}, 5);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(contains(run.err, ".nuvkrc:1: cannot open include file: " +
                                        s.path(special) + ": not a regular file\n"))
          << run.err;
    }
    {
      E2eSession s;
      Specials sp(s);
      ASSERT_EQ(unlink(s.path(".nuvkrc").c_str()), 0);
      ASSERT_EQ(rename(s.path(special).c_str(), s.path(".nuvkrc").c_str()), 0);
      E2eSession::Run run = s.run_nuvk({"-o"}, 5);
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(contains(run.err, "nuvk: cannot read '" + s.path(".nuvkrc") +
                                        "': not a regular file; the built-in startup file is used\n"))
          << run.err;
    }
    {
      E2eSession s;
      Specials sp(s);
      ASSERT_EQ(rename(s.path(special).c_str(), s.path(".flstate").c_str()), 0);
      EXPECT_TRUE(responsive(s, "a.txt"));
      EXPECT_TRUE(contains(E2eSession::read_file(s.path(".nuvk-log")),
                           "nuvk: " + s.path(".flstate") + ": not a regular file\n"))
          << E2eSession::read_file(s.path(".nuvk-log"));
      EXPECT_TRUE(responsive(s, "b.txt"));
    }
    {
      E2eSession s;
      Specials sp(s);
      auto window = [&](const char* name) {
        return "geometry = 10 10 80 24\nwith_line_number = 0\nfilename = '" + s.path(name) +
               "'\nposition = 0\nthe_mark = 0\nvshift = 0, current = 1\n";
      };
      E2eSession::write_file(s.path(".flstate"), window(special) + window("f.txt"));
      EXPECT_EQ(s.run_nuvk({}, 5).status, 0);
      EXPECT_TRUE(s.wait_window("f.txt", 5));   // the file after it comes back
      EXPECT_TRUE(responsive(s, "b.txt"));
    }
  }
}

// The files the editor keeps for the user: the personal word list of Text mode, read when a
// text file opens with spelling on, and the file information, read at start and by the history
// of open-file. The text file opens, and the command that needs the file says why it cannot.
TEST(NonRegularFiles, FilesKeptForTheUserAreRefused) {
  const struct {
    const char* file;
    std::vector<std::string> keys;
  } cases[] = {
      {".nuvk-words", {"ctrl+x", "ctrl+d"}},       // add-word-to-dict
      {"._nuvk_file_info", {"ctrl+x", "ctrl+o"}},  // open-file
  };
  for (const auto& c : cases) {
    for (const char* special : kSpecials) {
      SCOPED_TRACE(std::string(c.file) + " " + special);
      E2eSession s;
      Specials sp(s);
      ASSERT_EQ(rename(s.path(special).c_str(), s.path(c.file).c_str()), 0);
      E2eSession::write_file(s.path("w.txt"), "zorblax\n");
      ASSERT_TRUE(responsive(s, "w.txt"));
      const size_t mark = s.message_mark();
      ASSERT_TRUE(s.send_keys("w.txt", c.keys));
      EXPECT_TRUE(s.wait_message(s.path(c.file) + ": not a regular file", 5, mark))
          << s.messages();
      EXPECT_TRUE(responsive(s, "other.txt"));
    }
  }
}

}  // namespace
