// From `nuvk big.c` (100 MB, 2.7 million C-like lines) to its window shown with the first page
// drawn, end to end: the client hands the request to the running server (or starts it), the
// server reads the file, opens the window and draws it. Against `vim -es -u NONE -c q big.c` in
// the same run. Needs a display: run it under xvfb-run, with a release build.
//
// "Drawn" is observed from outside: the window is viewable, and the server then answers a
// connection, which it only accepts once the request's event-loop pass (that draws the new
// window) is over.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

const int64_t kBigSize = 100 * 1000 * 1000;

// The shared lines in plain ASCII: this text has no UTF-8 to convert.
const char* const* plain_lines() {
  static const char* lines[12];
  if (!lines[0]) {
    memcpy(lines, kSourceLines, sizeof lines);
    lines[7] = "    /* the total of the visible items */\n";
  }
  return lines;
}

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Setup {
  std::string home, nuvk, big, socket_path;
  Display* display = nullptr;
  bool ok = false;
};

void remove_home();

// Windows come and go while the tree is walked: a window gone meanwhile is no error here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Setup& setup() {
  static Setup s;
  static bool done = false;
  if (done) return s;
  done = true;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return s;
  exe[n] = 0;
  std::string dir = exe;
  dir = dir.substr(0, dir.rfind('/'));
  s.nuvk = dir.substr(0, dir.rfind('/')) + "/nuvk";
  char t[] = "/tmp/nuvk-open-bench-XXXXXX";
  if (!mkdtemp(t)) return s;
  s.home = t;
  atexit(remove_home);
  s.big = s.home + "/big.c";
  FILE* f = fopen(s.big.c_str(), "w");
  if (!f) return s;
  std::string text = make_source(kBigSize, INT64_MAX, plain_lines());
  bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0 || !written) return s;
  unsigned port = (static_cast<unsigned>(geteuid()) * 13251u) % 43u + 50000u;
  s.socket_path = s.home + "/.nuvk-" + std::to_string(port);
  XSetErrorHandler(ignore_x_error);
  s.display = XOpenDisplay(nullptr);
  s.ok = s.display != nullptr;
  return s;
}

pid_t spawn(const std::vector<std::string>& args) {
  Setup& s = setup();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(s.home.c_str()) != 0) _exit(126);
    setenv("HOME", s.home.c_str(), 1);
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

int run(const std::vector<std::string>& args) {
  pid_t pid = spawn(args);
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A viewable top-level window with this title, or 0.
Window find_window(const char* title) {
  Display* d = setup().display;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      XWindowAttributes a;
      if (!strcmp(name, title) && XGetWindowAttributes(d, children[i], &a) &&
          a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

Window wait_window(const char* title, double timeout_s) {
  double end = now() + timeout_s;
  for (;;) {
    if (Window w = find_window(title)) return w;
    if (now() > end) return 0;
    usleep(1000);
  }
}

// Connects and says nothing: the server accepts once its event loop is free again, finds no
// request and closes the connection.
bool ping_server() {
  Setup& s = setup();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", s.socket_path.c_str());
  bool ok = connect(fd, (sockaddr*)&addr, sizeof addr) == 0 && shutdown(fd, SHUT_WR) == 0;
  char c;
  while (ok && read(fd, &c, 1) > 0) {}
  close(fd);
  return ok;
}

void close_window(Window w) {
  Display* d = setup().display;
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
}

bool server_running() {
  struct stat st;
  return stat(setup().socket_path.c_str(), &st) == 0 && ping_server();
}

void stop_server() {
  if (!server_running()) return;
  run({setup().nuvk, "-q"});
  for (int i = 0; i < 500 && access(setup().socket_path.c_str(), F_OK) == 0; i++) usleep(10000);
}

void remove_home() {
  Setup& s = setup();
  if (s.home.empty()) return;
  stop_server();
  remove_tree(s.home);
}

// One `nuvk big.c` until its window is drawn; the window is closed afterwards.
bool open_big(benchmark::State& state) {
  Setup& s = setup();
  double t0 = now();
  if (run({s.nuvk, s.big}) != 0) {
    state.SkipWithError("the client failed");
    return false;
  }
  Window w = wait_window("~/big.c", 60);
  if (!w || !ping_server()) {
    state.SkipWithError("the window never came");
    return false;
  }
  state.SetIterationTime(now() - t0);
  close_window(w);
  for (int i = 0; i < 5000 && find_window("~/big.c"); i++) usleep(1000);
  ping_server();
  return true;
}

void BM_OpenBigFileServerRunning(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  if (!server_running()) {
    run({s.nuvk, "first.txt"});
    if (!wait_window("~/first.txt", 10)) {
      state.SkipWithError("the server did not start");
      return;
    }
  }
  for (auto _ : state)
    if (!open_big(state)) return;
}
BENCHMARK(BM_OpenBigFileServerRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The client starts the server first.
void BM_OpenBigFileServerStarted(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  for (auto _ : state) {
    stop_server();
    if (!open_big(state)) return;
  }
}
BENCHMARK(BM_OpenBigFileServerStarted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VimReadsBigFile(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  for (auto _ : state) {
    double t0 = now();
    int status = run({"vim", "-es", "-u", "NONE", "-c", "q", s.big});
    if (status != 0) {
      state.SkipWithError("vim is not installed (or failed)");
      return;
    }
    state.SetIterationTime(now() - t0);
  }
}
BENCHMARK(BM_VimReadsBigFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
