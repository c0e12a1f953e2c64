// The server ends without losing typed text, and what stops it reaches the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string signal_name(int sig) {
  if (sig >= SIGRTMIN) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
}

// The signals a process dies of when it leaves them at their default action, as the kernel
// says: each is raised in a child of its own. Those from 32 up to SIGRTMIN belong to the C
// library and are not asked about.
std::vector<int> signals_that_end_a_process() {
  std::vector<int> out;
  for (int sig = 1; sig <= SIGRTMAX; sig++) {
    if (sig == SIGKILL || sig == SIGSTOP || (sig >= 32 && sig < SIGRTMIN)) continue;
    pid_t child = fork();
    if (child == 0) {
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(sig, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, sig);
      sigprocmask(SIG_UNBLOCK, &set, nullptr);
      raise(sig);
      _exit(0);
    }
    int st = 0;
    if (waitpid(child, &st, WUNTRACED) != child) continue;
    if (WIFSTOPPED(st)) {   // a stop signal: not an end
      kill(child, SIGKILL);
      waitpid(child, &st, 0);
      continue;
    }
    if (WIFSIGNALED(st) && WTERMSIG(st) == sig) out.push_back(sig);
  }
  return out;
}

// Runs `work` in a process of its own, beside the others, and hands back what it reported:
// empty when all went well. Each worker makes its own session (X server and HOME).
struct Worker {
  pid_t pid;
  int fd;
};

Worker start_worker(const std::function<std::string()>& work) {
  int p[2];
  if (pipe(p) != 0) return {-1, -1};
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    const std::string report = work();
    for (size_t done = 0; done < report.size();) {
      ssize_t n = write(p[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(p[1]);
  return {pid, p[0]};
}

std::string finish_worker(const Worker& w) {
  if (w.pid < 0) return "the worker could not start\n";
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(w.fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) report.append(buf, static_cast<size_t>(n));
  close(w.fd);
  int st = 0;
  waitpid(w.pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) report += "the worker itself failed\n";
  return report;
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

// The same while another question waits: the close of a modified window.
TEST(Shutdown, SigtermDuringTheCloseQuestionKeepsTheTyping) {
  E2eSession s;
  const std::string f = s.path("main.c");
  E2eSession::write_file(f, "int x;\n");
  ASSERT_EQ(s.run_nuvk({f}).status, 0);
  ASSERT_TRUE(s.wait_window("main.c", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("main.c", {"z"}));
  ASSERT_TRUE(s.wait_quiet());
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("main.c", {"ctrl+x", "ctrl+c"}));
  EXPECT_NE(s.prompt_events().find("open Modified buffer, still close? [y/N]", mark),
            std::string::npos) << s.prompt_events();
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_EQ(E2eSession::read_file(s.path("._#main.c")), "zint x;\n");
  EXPECT_FALSE(exists(s.socket_path()));
}

// An error in the startup file stops the server; the client that started it says where and
// why, and no socket file is left to be taken for a live server. A server started by hand says
// the same.
TEST(Shutdown, StartupFileErrorsReachTheUser) {
  E2eSession s;
  const std::string rc = s.path(".nuvkrc");
  const std::string builtin = E2eSession::read_file(rc);
  ASSERT_FALSE(builtin.empty());
  const int last = (int)std::count(builtin.begin(), builtin.end(), '\n');
  E2eSession::write_file(s.path("loop.rc"), "include " + rc + "\n");
  const struct {
    const char* added;
    std::string where, message;
  } cases[] = {
      {"fontsize = 100000\n", rc + ":" + std::to_string(last + 1) + ":",
       "fontsize must be from 6 to 128, got: 100000"},
      {"num_lines = 0\n", rc + ":" + std::to_string(last + 1) + ":",
       "num_lines must be from 2 to 500, got: 0"},
      {"include ~/loop.rc\n", s.path("loop.rc") + ":1:",
       "include cycle: " + rc + " is included again while it is read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    E2eSession::write_file(rc, builtin + c.added);
    for (const char* role : {"f.txt", "-daemon", ""}) {
      SCOPED_TRACE(role);
      E2eSession::Run run = *role ? s.run_nuvk({role}) : s.run_nuvk({});   // "": a bare start
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_FALSE(exists(s.socket_path()));
      EXPECT_EQ(s.server_pid(), -1);
    }
  }
  // Fixed, the next start goes on as usual, a bare one too.
  E2eSession::write_file(rc, builtin);
  E2eSession::Run bare = s.run_nuvk({});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  EXPECT_TRUE(s.wait_window("f.txt", 10));
}

// A startup file written with CR-LF line ends, as an editor on another system saves it, with
// the documented info_path form PREFIX() (never recorded there).
TEST(Shutdown, CrLfStartupFileStarts) {
  E2eSession s;
  const std::string rc = s.path(".nuvkrc");
  std::string text = E2eSession::read_file(rc) + "fontsize = 16\ninfo_path = /tmp/():/home/(30)\n", crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  E2eSession::write_file(rc, crlf);
  E2eSession::Run run = s.run_nuvk({"f.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(s.wait_window("f.txt", 10)) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvk-log")), "");
}

// A mode whose process command is `command`, and its file x.proc holding "a\n" in a window.
static testing::AssertionResult open_with_process_command(E2eSession& s,
                                                          const std::string& command) {
  const std::string rc = s.path(".nuvkrc");
  E2eSession::write_file(rc, E2eSession::read_file(rc) + "defmode Proc {\n suffix: *.proc\n" +
                                 " process_command: " + command + "\n}\n");
  E2eSession::write_file(s.path("x.proc"), "a\n");
  if (s.run_nuvk({s.path("x.proc")}).status != 0) return testing::AssertionFailure() << "no start";
  return s.wait_window("x.proc", 10);
}

// process-buffer (Esc q) on a modified buffer saves it, then runs the command on what it saved.
TEST(Shutdown, ProcessBufferSavesThenRuns) {
  E2eSession s;
  const std::string f = s.path("x.proc");
  ASSERT_TRUE(open_with_process_command(s, "cp %f %b.out"));
  ASSERT_TRUE(s.send_keys("x.proc", {"z"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("x.proc", {"Escape", "q"}));
  EXPECT_TRUE(E2eSession::wait_file_text(f, "za\n"));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("x.out"), "za\n")) << s.messages();
  EXPECT_TRUE(s.wait_message("Processing buffer ... success")) << s.messages();
}

// The command starts with no signal ignored or blocked, whatever the server ignores (an ignored
// signal would stay ignored across exec: a build whose reader goes must die of SIGPIPE).
TEST(Shutdown, ProcessBufferCommandStartsWithDefaultSignals) {
  E2eSession s;
  ASSERT_TRUE(open_with_process_command(s, "cp /proc/self/status %b.out"));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("x.proc", {"Escape", "q"}));
  ASSERT_TRUE(s.wait_message("Processing buffer ... success")) << s.messages();
  const std::string status = E2eSession::read_file(s.path("x.out"));
  // The masks of the signals ignored and blocked, leaving out those of the C library (from 32
  // up to SIGRTMIN), which it sets up in a child as it likes.
  auto mask = [&](const char* field) {
    const size_t at = status.find(field);
    if (at == std::string::npos) return ~0ull;
    unsigned long long bits = strtoull(status.c_str() + at + strlen(field), nullptr, 16);
    for (int sig = 32; sig < SIGRTMIN; sig++) bits &= ~(1ull << (sig - 1));
    return bits;
  };
  EXPECT_EQ(mask("SigIgn:\t"), 0u) << status;
  EXPECT_EQ(mask("SigBlk:\t"), 0u) << status;
}

// A link planted as the file-information file: its target is never written; the server says so.
TEST(Shutdown, FileInformationFileIsNeverFollowed) {
  E2eSession s;
  const std::string target = s.path("precious");
  const std::string text(3000, 'p');
  E2eSession::write_file(target, text);
  ASSERT_EQ(symlink(target.c_str(), s.path("._nuvk_file_info").c_str()), 0);
  E2eSession::write_file(s.path("a.txt"), "a\n");
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+x", "ctrl+c"}));   // the place is recorded as it closes
  ASSERT_TRUE(E2eSession::wait_file_text(s.path(".nuvk-log"),
                                         "nuvk: " + s.path("._nuvk_file_info") +
                                             " is a symbolic link: not used\n"));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(target), text);
  EXPECT_TRUE(s.running(server));
}

namespace {

// A small file system of its own (a tmpfs), unmounted when the test ends; root only.
struct SmallDisk {
  std::string dir;
  bool mounted = false;
  explicit SmallDisk(const std::string& where) : dir(where) {
    mkdir(dir.c_str(), 0755);
    mounted = geteuid() == 0 &&
              system(("mount -t tmpfs -o size=256k,mode=0777 tmpfs '" + dir + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted && system(("umount -l '" + dir + "'").c_str()) != 0) {}
  }
  // Writes a file until the disk takes no more.
  void fill() const {
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {}
    if (write(fd, "f", 1) < 0) {}
    close(fd);
  }
};

std::string all_files_in(const std::string& dir) {
  std::string text;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') text += E2eSession::read_file(dir + "/" + e->d_name);
    closedir(d);
  }
  return text;
}

}  // namespace

// SIGTERM with the home disk full: the backups cannot be written, so the undo log of the
// buffer stays, holding the text typed last and the file it belongs to, and the next start
// says where it is. The editor runs as a normal user (root would hide permission faults).
TEST(Shutdown, SigtermWithAFullDiskKeepsTheUndoLog) {
  E2eSession s;
  const std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  SmallDisk disk(s.home());
  if (!disk.mounted) GTEST_SKIP() << "needs root and a tmpfs mount";
  const std::string base = s.home().substr(0, s.home().rfind('/'));
  ASSERT_EQ(chmod(base.c_str(), 0711), 0);
  E2eSession::write_file(s.path(".nuvkrc"), rc);
  const std::string f = s.path("notes.txt");
  std::string text;
  while (text.size() < 40000) text += "Grüße, naïve café, 漢字 😀 line\n";
  E2eSession::write_file(f, text);
  ASSERT_EQ(system(("chown -R 65534:65534 '" + s.home() + "'").c_str()), 0);
  // The build may sit in a directory only root can enter (a fresh clone under mktemp -d): the
  // user runs a copy of the program and its module from a directory anyone may enter.
  char bin_dir[] = "/tmp/nuvk-user-bin-XXXXXX";
  ASSERT_NE(mkdtemp(bin_dir), nullptr);
  ASSERT_EQ(chmod(bin_dir, 0755), 0);
  const std::string built = std::string(NUVK_BINARY).substr(0, std::string(NUVK_BINARY).rfind('/'));
  ASSERT_EQ(system(("cp '" + std::string(NUVK_BINARY) + "' '" + built + "/nuvk-editor.so' " + bin_dir).c_str()), 0);
  struct RemoveDir {
    std::string dir;
    ~RemoveDir() { if (system(("rm -rf '" + dir + "'").c_str()) != 0) {} }
  } remove_bin{bin_dir};
  const std::string program = std::string(bin_dir) + "/" + std::string(NUVK_BINARY).substr(built.size() + 1);
  const std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", program};
  std::vector<std::string> open_f = as_user;
  open_f.push_back(f);
  EXPECT_EQ(s.wait_exit(s.spawn(open_f), 10), 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10)) << E2eSession::read_file(s.path(".nuvk-log"));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  const std::string typed(300, 'Q');   // no Q in the file's text
  ASSERT_TRUE(s.send_keys("notes.txt", keys_of(typed)));
  ASSERT_TRUE(s.wait_quiet());
  disk.fill();
  kill(server, SIGTERM);
  EXPECT_TRUE(s.wait_until("the server to end", [&] { return !s.running(server); }, 10));
  EXPECT_EQ(E2eSession::read_file(f), text);
  EXPECT_EQ(E2eSession::read_file(s.path("._#notes.txt")), "");
  const std::string logs = all_files_in(s.path(".nuvk-undo"));
  // Typed keys are logged one record each, among headers: every one of them is there.
  EXPECT_GE(std::count(logs.begin(), logs.end(), 'Q'), 300);
  EXPECT_NE(logs.find(f), std::string::npos);
  // The server's log says where the changes are.
  const std::string said = E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_NE(said.find(f + ": its changes could not be kept in a backup file; its undo log " +
                      s.path(".nuvk-undo/U-")),
            std::string::npos) << said;

  // The next start says where the log is.
  unlink((disk.dir + "/filler").c_str());
  EXPECT_EQ(s.wait_exit(s.spawn(as_user), 10), 0);
  EXPECT_TRUE(s.wait_until("the next start to tell of the log", [&] {
    return E2eSession::read_file(s.path(".nuvk-log")).find("Undo logs of an earlier session kept in ~/.nuvk-undo") !=
           std::string::npos;
  }, 10, [&] { return E2eSession::read_file(s.path(".nuvk-log")); }));
}

// Two modified buffers in two windows, then a signal that ends the server: the typing of both
// is kept in backups and the next start brings both windows back with it. An abort ends with
// its own status, the others as a shutdown does.
TEST(Shutdown, EndingSignalsKeepTheTypingForTheNextStart) {
  const struct {
    int sig;
    int status;
  } cases[] = {{SIGHUP, 0}, {SIGINT, 0}, {SIGQUIT, 0}, {SIGABRT, 128 + SIGABRT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    E2eSession s;
    const std::string a = s.path("one.txt"), b = s.path("two.c");
    E2eSession::write_file(a, "alpha\n");
    E2eSession::write_file(b, "int b;\n");
    ASSERT_EQ(s.run_nuvk({a}).status, 0);
    ASSERT_TRUE(s.wait_window("one.txt", 10));
    ASSERT_EQ(s.run_nuvk({b}).status, 0);
    ASSERT_TRUE(s.wait_window("two.c", 10));
    pid_t server = s.server_pid();
    ASSERT_GT(server, 0);
    ASSERT_TRUE(s.send_keys("one.txt", {"x"}));
    ASSERT_TRUE(s.send_keys("two.c", {"y"}));
    ASSERT_TRUE(s.wait_quiet());
    kill(server, c.sig);
    ASSERT_EQ(s.wait_exit(server, 15), c.status) << E2eSession::read_file(s.path(".nuvk-log"));
    EXPECT_EQ(E2eSession::read_file(s.path("._#one.txt")), "xalpha\n");
    EXPECT_EQ(E2eSession::read_file(s.path("._#two.c")), "yint b;\n");
    EXPECT_EQ(E2eSession::read_file(a), "alpha\n");
    EXPECT_FALSE(exists(s.socket_path()));

    ASSERT_EQ(s.run_nuvk({}).status, 0);
    ASSERT_TRUE(s.wait_window("one.txt", 10));
    ASSERT_TRUE(s.wait_window("two.c", 10));
    ASSERT_TRUE(s.wait_quiet());
    ASSERT_TRUE(s.send_keys("one.txt", {"ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(s.send_keys("two.c", {"ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(a, "xalpha\n")) << s.messages();
    EXPECT_TRUE(E2eSession::wait_file_text(b, "yint b;\n")) << s.messages();
    pid_t second = s.server_pid();
    EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
    EXPECT_EQ(s.wait_exit(second, 5), 0);
  }
}

namespace {

// What the server does with each signal that ends a process by default: it ends as SIGTERM
// does (status 0, the typing in a backup, the state written, the socket removed, the typing
// back at the next start), an abort likewise but with the abort's status, and the crashes it
// traps and the signals it ignores leave it running with its buffers. The signals come from the
// kernel's own list, so a new one the server does not handle fails here.
enum class Fate { kEnds, kAborts, kLives };

Fate fate_of(int sig) {
  switch (sig) {
    case SIGABRT:
      return Fate::kAborts;
    // Crashes come back to the event loop; a vanished client, a write past the file-size
    // limit, a profiler's timer ticks and input notices nobody asked for are ignored.
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL:
    case SIGPIPE: case SIGXFSZ: case SIGVTALRM: case SIGPROF: case SIGIO:
      return Fate::kLives;
    default:
      return Fate::kEnds;
  }
}

// One server after another in one session: each gets a letter typed into a .txt file, then the
// signal; the next start must bring back every letter typed so far.
std::string end_one_server_per_signal(const std::vector<int>& sigs) {
  E2eSession s;
  const std::string f = s.path("one.txt"), backup = s.path("._#one.txt");
  const std::string state = s.path(".flstate");
  E2eSession::write_file(f, "alpha\n");
  if (s.run_nuvk({f}).status != 0 || !s.wait_window("one.txt", 10))
    return "the first start failed: " + E2eSession::read_file(s.path(".nuvk-log")) + "\n";
  std::string typed;
  for (int sig : sigs) {
    const std::string name = signal_name(sig);
    auto failed = [&](const std::string& what) {
      return name + ": " + what + "\n" + E2eSession::read_file(s.path(".nuvk-log"));
    };
    const pid_t server = s.server_pid();
    typed += static_cast<char>('a' + typed.size() % 26);
    const std::string key = typed.substr(typed.size() - 1);
    if (server < 0 || !s.wait_quiet() || !s.send_keys("one.txt", {key}) || !s.wait_quiet())
      return failed("the server is not there to type into");
    unlink(state.c_str());
    kill(server, sig);
    const int status = s.wait_exit(server, 15);
    const int expected = fate_of(sig) == Fate::kAborts ? 128 + SIGABRT : 0;
    std::string report;
    if (status != expected)
      report += failed("ended with " + std::to_string(status) + ", not " +
                       std::to_string(expected));
    if (status == -1) return report;
    if (E2eSession::read_file(backup) != typed + "alpha\n")
      report += failed("backup holds '" + E2eSession::read_file(backup) + "'");
    if (E2eSession::read_file(state).find("one.txt") == std::string::npos)
      report += failed("no state");
    if (exists(s.socket_path())) report += failed("the socket file is left");
    if (E2eSession::read_file(f) != "alpha\n") report += failed("the file was written");
    if (!report.empty()) return report;
    if (s.run_nuvk({}).status != 0 || !s.wait_window("one.txt", 10))
      return failed("the next start failed");
  }
  // The last start's typing reaches the file.
  if (!s.wait_quiet() || !s.send_keys("one.txt", {"ctrl+x", "ctrl+s"}) ||
      !E2eSession::wait_file_text(f, typed + "alpha\n"))
    return "saved after the last start: '" + E2eSession::read_file(f) + "'\n" + s.messages();
  const pid_t last = s.server_pid();
  if (s.run_nuvk({"-q"}).status != 0 || s.wait_exit(last, 5) != 0) return "the last quit failed\n";
  return "";
}

// One server takes every signal it survives; afterwards it still saves what was typed before.
std::string survive_each_signal(const std::vector<int>& sigs) {
  E2eSession s;
  const std::string f = s.path("one.txt");
  E2eSession::write_file(f, "alpha\n");
  if (s.run_nuvk({f}).status != 0 || !s.wait_window("one.txt", 10)) return "the start failed\n";
  const pid_t server = s.server_pid();
  if (server < 0 || !s.wait_quiet() || !s.send_keys("one.txt", {"x"}) || !s.wait_quiet())
    return "the server is not there to type into\n";
  std::string report;
  for (int sig : sigs) {
    kill(server, sig);
    if (!s.wait_quiet() || !s.running(server)) return signal_name(sig) + ": the server ended\n";
  }
  if (exists(s.path("._#one.txt"))) report += "a backup was written\n";
  if (!exists(s.socket_path())) report += "the socket file is gone\n";
  if (!s.send_keys("one.txt", {"y", "ctrl+x", "ctrl+s"}) ||
      !E2eSession::wait_file_text(f, "xyalpha\n"))
    report += "saved afterwards: '" + E2eSession::read_file(f) + "'\n" + s.messages();
  if (s.run_nuvk({"-q"}).status != 0 || s.wait_exit(server, 5) != 0) report += "the quit failed\n";
  return report;
}

}  // namespace

TEST(Shutdown, EverySignalThatEndsAProcessEndsTheServerAsTermOrIsSurvived) {
  const std::vector<int> sigs = signals_that_end_a_process();
  // The kernel's list is the one expected: the classic signals and the real-time ones.
  for (int sig : {SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX})
    ASSERT_NE(std::find(sigs.begin(), sigs.end(), sig), sigs.end()) << signal_name(sig);
  for (int sig : {SIGCHLD, SIGWINCH, SIGCONT, SIGTSTP})
    ASSERT_EQ(std::find(sigs.begin(), sigs.end(), sig), sigs.end()) << signal_name(sig);

  // Side by side: the ending signals dealt over a few sessions, the survived ones in one more.
  const size_t n_chains = 5;
  std::vector<std::vector<int>> chains(n_chains);
  std::vector<int> survived;
  size_t n_ending = 0;
  for (int sig : sigs) {
    if (fate_of(sig) == Fate::kLives) survived.push_back(sig);
    else chains[n_ending++ % n_chains].push_back(sig);
  }
  std::vector<Worker> workers;
  for (const auto& chain : chains)
    workers.push_back(start_worker([&] { return end_one_server_per_signal(chain); }));
  workers.push_back(start_worker([&] { return survive_each_signal(survived); }));
  for (const Worker& w : workers) {
    const std::string report = finish_worker(w);
    EXPECT_EQ(report, "");
  }
}

// SIGFPE and SIGILL are trapped as a crash is: the server says so and lives on, its buffers
// with it.
TEST(Shutdown, ArithmeticAndIllegalInstructionSignalsAreSurvived) {
  E2eSession s;
  const std::string a = s.path("one.txt");
  E2eSession::write_file(a, "alpha\n");
  ASSERT_EQ(s.run_nuvk({a}).status, 0);
  ASSERT_TRUE(s.wait_window("one.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  const std::string err = s.path(".nuvk-log");
  ASSERT_TRUE(s.send_keys("one.txt", {"x"}));
  ASSERT_TRUE(s.wait_quiet());
  for (int sig : {SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(sig));
    kill(server, sig);
    const std::string said = "Signal: " + std::to_string(sig) + " trapped...";
    EXPECT_TRUE(E2eSession::wait_until("the trap's message", [&] {
      return E2eSession::read_file(err).find(said) != std::string::npos;
    })) << E2eSession::read_file(err);
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_TRUE(s.running(server));
  }
  ASSERT_TRUE(s.send_keys("one.txt", {"y", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(a, "xyalpha\n")) << s.messages();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(s.wait_exit(server, 5), 0);
}
