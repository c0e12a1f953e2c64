/*
 * Drives a nuvk server from outside for the benchmarks: children run in the temporary home with
 * HOME pointed at it, readiness is probed by connecting to the server's Unix socket, and windows
 * are found by title on the X display. init must come first, since it sets the client path, the
 * home, the socket path and the display that every other method relies on. Opening a file runs the
 * client, then waits for its viewable window and a ping; closing sends WM_DELETE_WINDOW and waits
 * for the window to vanish.
 */
#include "server_support.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"

double now_seconds() {
  using namespace std::chrono;
  // A monotonic clock with an arbitrary epoch, so only differences between two calls mean
  // anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

pid_t spawn_in(const std::string& dir, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    // The child exits 126 when it cannot enter the directory and 127 when exec fails, and run_in
    // reports these as exit statuses.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", dir.c_str(), 1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int run_in(const std::string& dir, const std::vector<std::string>& args, double* cpu_s) {
  pid_t pid = spawn_in(dir, args);
  int st = 0;
  struct rusage ru;
  // wait4 returns the child's resource use together with its status; a failed fork or wait gives
  // -1.
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return -1;
  // Seconds and microseconds are summed separately: 1 s 200000 µs user plus 0 s 300000 µs system
  // gives 1.5.
  if (cpu_s)
    *cpu_s = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
             (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // A child ended by a signal also gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

namespace {

// Windows come and go while the tree is walked: a window gone meanwhile is no error here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool BenchServer::init() {
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = 0;
  std::string dir = exe;
  dir = dir.substr(0, dir.rfind('/'));
  // The executable name and then its folder are cut off: /a/build/bench/x gives /a/build/nuvk.
  nuvk_ = dir.substr(0, dir.rfind('/')) + "/nuvk";
  char t[] = "/tmp/nuvk-server-bench-XXXXXX";
  if (!mkdtemp(t)) return false;
  home_ = t;
  // The remainder keeps the number in 50000–50042 and depends only on the effective uid: uid 1000
  // gives 13251000 % 43 = 34, so 50034.
  unsigned port = (static_cast<unsigned>(geteuid()) * 13251u) % 43u + 50000u;
  socket_path_ = home_ + "/.nuvk-" + std::to_string(port);
  // Set before the display opens, so a window vanishing during find_window does not abort the
  // process.
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(nullptr);
  return display_ != nullptr;
}

void BenchServer::stop_and_clean() {
  // An empty home means init failed or cleanup already ran, so a second call does nothing.
  if (home_.empty()) return;
  stop();
  remove_tree(home_);
  home_.clear();
}

pid_t BenchServer::ping() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path_.c_str());
  pid_t pid = 0;
  // Closing the write half sends no request; reading until EOF makes ping return only once the
  // server has handled and closed the connection.
  if (connect(fd, (sockaddr*)&addr, sizeof addr) == 0 && shutdown(fd, SHUT_WR) == 0) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    // When the peer's credentials cannot be read, 1 stands in for the pid so the ping still counts
    // as answered; kill_server skips it.
    pid = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 1;
    char c;
    while (read(fd, &c, 1) > 0) {}
  }
  close(fd);
  return pid;
}

bool BenchServer::running() {
  struct stat st;
  // The socket file is checked first so that no connection is tried while no server has created
  // it.
  return !home_.empty() && stat(socket_path_.c_str(), &st) == 0 && ping() != 0;
}

bool BenchServer::ensure_running() {
  if (running()) return true;
  run({nuvk_, "first.txt"});
  return wait_window("~/first.txt", 10) != 0;
}

bool BenchServer::start_bare() {
  if (running()) return true;
  pid_t pid = spawn_in(home_, {nuvk_, "-daemon", "-p", "-l", "-r"});
  if (pid < 0) return false;
  // Up to 2000 polls 5 ms apart, about 10 s; a child that exits with status 0 does not end the
  // wait.
  for (int i = 0; i < 2000; i++) {
    if (ping()) return true;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
      return false;
    usleep(5000);
  }
  return false;
}

void BenchServer::kill_server() {
  pid_t pid = ping();
  if (pid > 1 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  unlink(socket_path_.c_str());
}

void BenchServer::stop() {
  if (!running()) return;
  run({nuvk_, "-q"});
  // Waits at most 500 × 10 ms = 5 s for the server to remove its socket.
  for (int i = 0; i < 500 && access(socket_path_.c_str(), F_OK) == 0; i++) usleep(10000);
}

Window BenchServer::find_window(const char* title) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  // Only direct children of the root window are examined.
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name) {
      XWindowAttributes a;
      if (!strcmp(name, title) && XGetWindowAttributes(display_, children[i], &a) &&
          a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

Window BenchServer::wait_window(const char* title, double timeout_s) {
  double end = now_seconds() + timeout_s;
  for (;;) {
    if (Window w = find_window(title)) return w;
    if (now_seconds() > end) return 0;
    usleep(1000);
  }
}

void BenchServer::close_window(Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSendEvent(display_, w, False, NoEventMask, &ev);
  XSync(display_, False);
}

Window BenchServer::open_file(const std::string& path, const char* title, double* secs,
                              const std::vector<std::string>& flags) {
  double t0 = now_seconds();
  std::vector<std::string> args{nuvk_};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(path);
  if (run(args) != 0) return 0;
  Window w = wait_window(title, 60);
  // The ping makes the timing include the server becoming idle again; secs is left untouched on
  // failure.
  if (!w || !ping()) return 0;
  *secs = now_seconds() - t0;
  return w;
}

void BenchServer::close_and_wait(Window w, const char* title) {
  close_window(w);
  // Up to 5000 × 1 ms for the window to go, then a ping to wait until the server has handled the
  // close.
  for (int i = 0; i < 5000 && find_window(title); i++) usleep(1000);
  ping();
}

double BenchServer::open_and_close(const std::string& path, const char* title,
                                   const std::vector<std::string>& flags) {
  double t = -1;
  Window w = open_file(path, title, &t, flags);
  if (!w) return -1;
  close_and_wait(w, title);
  return t;
}

pid_t BenchServer::ask_again(const std::string& path, const std::vector<std::string>& flags) {
  std::vector<std::string> args{nuvk_};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(path);
  return spawn_in(home_, args);
}

bool BenchServer::wait_loaded(const std::string& path, const std::vector<std::string>& flags) {
  pid_t pid = ask_again(path, flags);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

double BenchServer::longest_unanswered(const std::function<bool()>& done, double after,
                                       double timeout_s,
                                       std::vector<std::pair<double, double>>* waits) {
  double longest = 0, t_limit = now_seconds() + timeout_s, t_end = -1, next_ping = 0;
  // Runs until timeout_s has passed overall, or `after` seconds after `done` first held: with
  // after 0.5 and done true at 2.0 s, the loop stops at 2.5 s.
  while (now_seconds() < t_limit && (t_end < 0 || now_seconds() < t_end)) {
    double t0 = now_seconds();
    if (t0 >= next_ping) {
      if (!ping()) return -1;
      double t1 = now_seconds();
      longest = std::max(longest, t1 - t0);
      if (waits) waits->push_back({t0, t1 - t0});
      // The next ping is due 10 ms after the last answer, not after it was sent, so a slow answer
      // delays the next one.
      next_ping = t1 + 0.01;
    }
    if (t_end < 0 && done()) t_end = now_seconds() + after;
    usleep(1000);
  }
  return longest;
}
