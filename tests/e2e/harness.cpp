/*
 * Runs the editor under test in a session of its own: a fresh temporary home holding the startup
 * file, a private Xvfb display, and children started with an environment that points HOME, DISPLAY
 * and the editor's message, status and prompt logs into that home. Tests type into windows through
 * xdotool, then read files and logs back. Every wait polls: wait_until retries a predicate until a
 * deadline, and wait_quiet judges the server and X idle from kernel wait channels in /proc. Marks
 * are byte offsets into a log, so a wait after a mark sees only what was written later. The
 * session's processes are found by their HOME, which the destructor uses to kill them all before
 * stopping Xvfb and deleting the directory.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/modes/builtin_startup.h"

// The test's own environment, which child_env copies before overriding the session's variables.
extern char** environ;

namespace {

// Seconds on the monotonic clock; only differences are used, so deadlines ignore changes to the
// wall clock.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Pointers into the strings of v, ending in a null, as execve wants; they stay valid only while v
// lives unchanged, so callers keep v in scope until the exec.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

// The value of one variable in a process's environment, or "" when unreadable.
std::string env_of(pid_t pid, const char* name) {
  // Entries are NUL-separated "NAME=value" strings; a process that is gone or unreadable ends the
  // loop at once and yields "".
  std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry, prefix = std::string(name) + "=";
  while (std::getline(f, entry, '\0'))
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return "";
}

// The arguments joined by spaces; a process without a command line gives "".
std::string cmdline_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

// The state letter follows the last ')' and a space, because the name in parentheses may hold
// spaces or ')': for "42 (a) b) S 1", rfind finds the ')' before " S" and line[p + 2] is 'S'. A
// missing process gives '?'.
char state_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t p = line.rfind(')');
  return p == std::string::npos || p + 2 >= line.size() ? '?' : line[p + 2];
}

}  // namespace

E2eSession::E2eSession() {
  // As a subreaper, orphans of the editor's processes are handed to this process, so zombies() can
  // see them and the destructor's waitpid(-1) reaps them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // mkdtemp replaces the Xs in place, so the template must be a writable array.
  char tmpl[] = "/tmp/nuvk-e2e-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) abort();
  std::string base = dir;
  home_ = base + "/home";
  out_dir_ = base + "/out";
  mkdir(home_.c_str(), 0700);
  mkdir(out_dir_.c_str(), 0700);
  // A user's usual start: the startup file is there (a first start removes it).
  write_file(path(".nuvkrc"), std::string(builtin_startup_text, builtin_startup_size));

  // An X server of our own, so that sessions never share windows or keyboard focus.
  int fds[2];
  if (pipe(fds) != 0) abort();
  // With -displayfd, Xvfb picks a free display number and writes it, ending in a newline, to the
  // pipe; sessions running at once thus never clash on a number.
  xvfb_ = fork();
  if (xvfb_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its copy of the write end so that read sees end of file if Xvfb exits
  // without writing.
  close(fds[1]);
  std::string number;
  char c;
  double deadline = now() + 10;
  while (now() < deadline && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  display_ = ":" + number;
}

E2eSession::~E2eSession() {
  // A process may start another while dying; kill until none is left (a killed one leaves the
  // list when it becomes a zombie: its environment is gone).
  wait_until("every process of the session ended", [&] {
    // A killed process leaves the list once it is a zombie, so the predicate is true only after a
    // sweep that finds none still holding the session's HOME.
    auto pids = processes();
    for (pid_t p : pids) kill(p, SIGKILL);
    return pids.empty();
  });
  // Reaps, without blocking, every child that has ended, including orphans handed over by the
  // subreaper setting.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {}
  if (xvfb_ > 0) {
    // Xvfb is stopped separately: it inherits the test's environment, not child_env, so
    // processes() never lists it.
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
  // The parent of home_ is the mkdtemp directory holding both home and out.
  std::string base = home_.substr(0, home_.rfind('/'));
  std::string cmd = "rm -rf '" + base + "'";
  if (system(cmd.c_str()) != 0) {}
}

// Drops the variables set below, so each appears once in the child's environment; XAUTHORITY is
// dropped and not replaced.
std::vector<std::string> E2eSession::child_env() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 || s.rfind("XAUTHORITY=", 0) == 0 ||
        s.rfind("NUVK_MESSAGE_LOG=", 0) == 0 || s.rfind("NUVK_STATUS_LINE=", 0) == 0 ||
        s.rfind("NUVK_PROMPT_LOG=", 0) == 0)
      continue;
    env.push_back(s);
  }
  env.push_back("HOME=" + home_);
  env.push_back("DISPLAY=" + display_);
  env.push_back("NUVK_MESSAGE_LOG=" + home_ + "/.nuvk-messages");
  env.push_back("NUVK_STATUS_LINE=" + home_ + "/.nuvk-status");
  env.push_back("NUVK_PROMPT_LOG=" + home_ + "/.nuvk-prompts");
  return env;
}

std::string E2eSession::socket_path(bool debug) const {
  // The product modulo 43 gives 0 to 42, so the port is 50000 to 50042, plus 1000 for debug. For
  // uid 1000: 13251000 % 43 = 34, giving ".nuvk-50034", or ".nuvk-51034" for debug.
  unsigned port = (static_cast<unsigned>(geteuid()) * 13251u) % 43u + 50000u + (debug ? 1000 : 0);
  return home_ + "/.nuvk-" + std::to_string(port);
}

std::string E2eSession::messages() const { return read_file(home_ + "/.nuvk-messages"); }

// The trailing newline is dropped so callers compare against the bare text.
std::string E2eSession::status_line() const {
  std::string s = read_file(home_ + "/.nuvk-status");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

bool E2eSession::wait_status_line(const std::string& text, double timeout_s) const {
  double deadline = now() + timeout_s;
  while (status_line() != text) {
    if (now() > deadline) return false;
    sleep_ms(20);
  }
  return true;
}

// The log's current length; wait_message with this mark looks only at text appended afterwards.
size_t E2eSession::message_mark() const { return messages().size(); }

pid_t E2eSession::spawn(const std::vector<std::string>& argv_in, std::string* err_path) {
  int n = ++n_runs_;
  std::string out = out_dir_ + "/" + std::to_string(n) + ".out";
  std::string err = out_dir_ + "/" + std::to_string(n) + ".err";
  if (err_path) *err_path = err;
  // Local copies keep the strings that c_strings points into alive through fork and execve.
  std::vector<std::string> argv = argv_in, env = child_env();
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(home_.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  return pid;
}

pid_t E2eSession::spawn_nuvk(const std::vector<std::string>& args, std::string* err_path) {
  std::vector<std::string> argv = {NUVK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, err_path);
}

pid_t E2eSession::spawn_waiting_client(const std::string& file) {
  // The client started with -w stays running; once it sleeps in read, poll or select it has
  // reached its waiting state.
  pid_t pid = spawn_nuvk({"-w", file});
  EXPECT_TRUE(wait_window(file));
  EXPECT_TRUE(wait_idle(pid, 5, {"read", "poll", "select"}));
  return pid;
}

int E2eSession::wait_exit(pid_t pid, double timeout_s) {
  double deadline = now() + timeout_s;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    // Exit code, or 128 plus the signal number as shells report it; -2 when pid is not an unreaped
    // child, -1 on timeout with the process left running.
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0) return -2;
    if (now() > deadline) return -1;
    sleep_ms(10);
  }
}

bool E2eSession::running(pid_t pid) const {
  // A zombie or a process whose stat cannot be read counts as not running.
  char s = state_of(pid);
  return s != '?' && s != 'Z';
}

E2eSession::Run E2eSession::run_nuvk(const std::vector<std::string>& args, double timeout_s) {
  Run run;
  pid_t pid = spawn_nuvk(args, &run.err_path);
  run.status = wait_exit(pid, timeout_s);
  // A run that timed out is killed and reaped so it never outlives the call; its status stays -1.
  if (run.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Removing ".err" (4 characters) gives the stem shared by this run's .out file.
  std::string out_path = run.err_path.substr(0, run.err_path.size() - 4) + ".out";
  run.out = read_file(out_path);
  run.err = read_file(run.err_path);
  return run;
}

std::vector<pid_t> E2eSession::processes() const {
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    // atoi gives 0 for names like "self", which are skipped with the test's own pid.
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    // Membership is by HOME equal to the session home, which covers every spawn and descendants
    // keeping HOME; a zombie's environment is empty, so it drops out.
    if (env_of(pid, "HOME") == home_) pids.push_back(pid);
  }
  closedir(d);
  return pids;
}

std::vector<pid_t> E2eSession::zombies() const {
  // The session is a subreaper: whatever its children started and left behind comes back to
  // it, so an unreaped process shows up as a zombie child of ours.
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || state_of(pid) != 'Z') continue;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("PPid:", 0) == 0 && atoi(line.c_str() + 5) == getpid()) out.push_back(pid);
  }
  closedir(d);
  return out;
}

pid_t E2eSession::server_pid() const {
  for (pid_t p : processes())
    if (running(p) && cmdline_of(p).find("-daemon") != std::string::npos) return p;
  return -1;
}

int E2eSession::run_tool(const std::vector<std::string>& argv_in, double timeout_s, std::string* out) {
  std::string err_path;
  pid_t pid = spawn(argv_in, &err_path);
  int status = wait_exit(pid, timeout_s);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // The tool's standard output is the .out file of the same run.
  if (out) *out = read_file(err_path.substr(0, err_path.size() - 4) + ".out");
  return status;
}

namespace {

// xdotool types a key symbol the keyboard lacks by mapping a spare key code to it and back at
// once; a window still busy reads the key's code through the mapping after it, and the character
// is lost. Such symbols are mapped here instead, to spare codes that keep them: xdotool then finds
// them on the keyboard. The oldest mapping gives way once no spare code is left.
void keep_keysyms_mapped(const std::string& display, const std::vector<std::string>& keys) {
  std::vector<KeySym> wanted;
  for (const std::string& k : keys) {
    // The symbol name is what follows the last '+': "shift+F7" gives "F7", "ctrl+U0101" gives
    // "U0101"; a one-character key is kept whole.
    std::string name = k.substr(k.rfind('+') == std::string::npos || k.size() == 1 ? 0 : k.rfind('+') + 1);
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym != NoSymbol) wanted.push_back(sym);
  }
  if (wanted.empty()) return;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(d, &lo, &hi);
  // per symbols for each code from lo to hi; the symbols of code c start at index (c - lo) * per.
  KeySym* map = XGetKeyboardMapping(d, (KeyCode)lo, hi - lo + 1, &per);
  auto has = [&](KeySym sym) {
    for (int i = 0; i < (hi - lo + 1) * per; i++)
      if (map[i] == sym) return true;
    return false;
  };
  // Spare codes, in the order they were taken (the front is the oldest).
  static std::string spare_display;
  static std::vector<int> taken;
  if (spare_display != display) {
    spare_display = display;
    taken.clear();
  }
  for (KeySym sym : wanted) {
    // Symbols the keyboard already has need no code.
    if (has(sym)) continue;
    int code = -1;
    // Searches from the highest code down for one with no symbol at all.
    for (int c = hi; c >= lo && code < 0; c--) {
      bool empty = true;
      for (int j = 0; j < per; j++) empty = empty && map[(c - lo) * per + j] == NoSymbol;
      if (empty) code = c;
    }
    // With no empty code left, the oldest taken code is reused and its former symbol is lost.
    if (code < 0 && !taken.empty()) {
      code = taken.front();
      taken.erase(taken.begin());
    }
    if (code < 0) break;
    // Both levels get the symbol, so the key gives it with or without shift; the local copy of the
    // map is updated so later symbols in this call neither take this code again nor miss this
    // symbol.
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d, code, 2, syms, 1);
    for (int j = 0; j < per; j++) map[(code - lo) * per + j] = j < 2 ? sym : NoSymbol;
    taken.push_back(code);
  }
  // XSync makes the server apply the new mapping before xdotool reads the keyboard.
  XSync(d, False);
  XFree(map);
  XCloseDisplay(d);
}

}  // namespace

bool E2eSession::send_keys(const std::string& name, const std::vector<std::string>& keys) {
  keep_keysyms_mapped(display(), keys);
  // Finding the window and focusing it send no key, so a step the busy X server did not answer
  // is tried again until the deadline.
  std::string id;
  const double deadline = now() + 5;
  for (;;) {
    std::string out;
    if (run_tool({"/usr/bin/xdotool", "search", "--name", name}, 5, &out) == 0 && !out.empty()) {
      // When several windows match the name, the first id listed is used.
      id = out.substr(0, out.find('\n'));
      // No window manager: give the window the focus ourselves, then type through XTEST.
      if (run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", id}, 5) == 0) break;
    }
    if (now() > deadline) return false;
    sleep_ms(50);
  }
  // All keys go in one run with 20 ms between them; this step is not retried, since a retry would
  // type the keys twice.
  std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run_tool(argv, 30) == 0;
}

// Sends WM_DELETE_WINDOW the way a window manager asks a client to close a window; true means the
// event was sent, not that the window closed.
bool E2eSession::close_window(unsigned long id) {
  Display* d = XOpenDisplay(display().c_str());
  if (!d) return false;
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(d, id, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  return ok != 0;
}

bool E2eSession::close_window(const std::string& name) {
  std::string out;
  if (run_tool({"/usr/bin/xdotool", "search", "--name", name}, 5, &out) != 0 || out.empty())
    return false;
  // strtoul stops at the first newline, so the first matching window is closed.
  return close_window(strtoul(out.c_str(), nullptr, 10));
}

bool E2eSession::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A search can fail while a window comes or goes under a busy X server; a chain that sends no
  // input (finding, sizing, focusing) is tried again for a moment.
  bool repeatable = !args.empty() && args[0] == "search";
  for (const std::string& a : args)
    if (a == "key" || a == "type" || a == "click" || a == "keydown" || a == "keyup" ||
        a == "mousemove" || a == "mousedown" || a == "mouseup")
      repeatable = false;
  const double deadline = now() + 2;
  for (;;) {
    if (run_tool(argv, 30) == 0) return true;
    if (!repeatable || now() > deadline) return false;
    sleep_ms(50);
  }
}

bool E2eSession::screenshot(const std::string& png_path) {
  return run_tool({"/usr/bin/import", "-window", "root", png_path}, 20) == 0;
}

// ok runs at least once, even with a timeout of zero, then every 10 ms until the deadline; the
// failure names what was awaited and, if given, what seen reports last.
testing::AssertionResult E2eSession::wait_until(const std::string& what,
                                                const std::function<bool()>& ok, double timeout_s,
                                                const std::function<std::string()>& seen) {
  double deadline = now() + timeout_s;
  for (;;) {
    if (ok()) return testing::AssertionSuccess();
    if (now() > deadline) break;
    sleep_ms(10);
  }
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "waited " << timeout_s << " s for " << what;
  if (seen) failure << "; seen last: " << seen();
  return failure;
}

namespace {

// Quotes text and writes newlines as \n so failure messages stay on one line.
std::string shown(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

testing::AssertionResult E2eSession::wait_window(const std::string& name, double timeout_s) {
  return wait_until("a window named like " + shown(name), [&] {
    std::string out;
    return run_tool({"/usr/bin/xdotool", "search", "--name", name}, 5, &out) == 0 && !out.empty();
  }, timeout_s);
}

testing::AssertionResult E2eSession::wait_message(const std::string& line, double timeout_s,
                                                  size_t mark) const {
  // Only text after mark counts; the mark is clamped to the log's length, and a line must equal
  // the whole message exactly.
  auto logged = [&] { return messages().substr(std::min(mark, messages().size())); };
  return wait_until("the message " + shown(line),
                    [&] {
                      for (const std::string& l : lines_of(logged()))
                        if (l == line) return true;
                      return false;
                    },
                    timeout_s, [&] { return shown(logged()); });
}

std::string E2eSession::prompt_events() const { return read_file(home_ + "/.nuvk-prompts"); }

size_t E2eSession::prompt_mark() const { return prompt_events().size(); }

// Any byte appended to the prompt log after mark counts, whether a prompt opened or closed.
testing::AssertionResult E2eSession::wait_prompt_change(size_t mark, double timeout_s) const {
  auto logged = [&] { return prompt_events().substr(std::min(mark, prompt_events().size())); };
  return wait_until("a prompt opened or closed", [&] { return !logged().empty(); }, timeout_s,
                    [&] { return shown(logged()); });
}

testing::AssertionResult E2eSession::send_keys_to_prompt(const std::string& name,
                                                        const std::vector<std::string>& keys,
                                                        double timeout_s) {
  // The mark is taken before the keys are sent, so the change they cause is seen; wait_quiet then
  // waits for the server and X to finish the work.
  size_t mark = prompt_mark();
  if (!send_keys(name, keys)) return testing::AssertionFailure() << "no window " << shown(name);
  testing::AssertionResult laid_out = wait_prompt_change(mark, timeout_s);
  if (!laid_out) return laid_out;
  return wait_quiet(timeout_s);
}

testing::AssertionResult E2eSession::wait_file_text(const std::string& path,
                                                    const std::string& text, double timeout_s) {
  return wait_until(path + " to hold " + shown(text), [&] { return read_file(path) == text; },
                    timeout_s, [&] { return shown(read_file(path)); });
}

testing::AssertionResult E2eSession::wait_for(const std::string& path, double timeout_s) {
  struct stat st;
  return wait_until(path + " to exist", [&] { return stat(path.c_str(), &st) == 0; }, timeout_s);
}

testing::AssertionResult E2eSession::wait_gone(const std::string& path, double timeout_s) {
  struct stat st;
  return wait_until(path + " to go", [&] { return stat(path.c_str(), &st) != 0; }, timeout_s);
}

testing::AssertionResult E2eSession::wait_idle(pid_t pid, double timeout_s,
                                               const std::vector<std::string>& waits) {
  return wait_all_idle({pid}, timeout_s, waits);
}

testing::AssertionResult E2eSession::wait_quiet(double timeout_s) const {
  // Xvfb is included so drawing still queued in the X server counts as work; the editor's server
  // is added when one is running.
  std::vector<pid_t> pids = {xvfb_};
  pid_t server = server_pid();
  if (server > 0) pids.push_back(server);
  return wait_all_idle(pids, timeout_s, {"select", "poll"});
}

testing::AssertionResult E2eSession::wait_all_idle(const std::vector<pid_t>& pids,
                                                   double timeout_s,
                                                   const std::vector<std::string>& waits) {
  // Captured by the predicate, so the count carries across wait_until's polls and resets on any
  // busy look.
  int in_a_row = 0;
  std::string wchans;
  std::string what = "process";
  for (pid_t pid : pids) what += " " + std::to_string(pid);
  return wait_until(
      what + " to sleep in a wait, twice in a row",
      [&] {
        bool asleep = true;
        wchans.clear();
        for (pid_t pid : pids) {
          const std::string proc = "/proc/" + std::to_string(pid);
          std::string wchan = read_file(proc + "/wchan");
          wchans += " " + shown(wchan);
          bool in_wait = false;
          // wchan names the kernel function a task sleeps in; any of the given waits found in it
          // counts as idle.
          for (const std::string& w : waits) in_wait |= wchan.find(w) != std::string::npos;
          asleep &= in_wait;
          // A thread of its own at work (a word list being read) is work not done yet; one
          // waiting on a lock or gone meanwhile is not.
          if (DIR* d = opendir((proc + "/task").c_str())) {
            while (const struct dirent* e = readdir(d)) {
              // Skips "." and ".." and the main thread, whose wait channel was read above.
              if (e->d_name[0] == '.' || std::to_string(pid) == e->d_name) continue;
              std::string t = read_file(proc + "/task/" + e->d_name + "/wchan");
              if (t.empty() || t.find("futex") != std::string::npos) continue;
              bool waits_too = false;
              for (const std::string& w : waits) waits_too |= t.find(w) != std::string::npos;
              if (!waits_too) wchans += " thread " + shown(t);
              asleep &= waits_too;
            }
            closedir(d);
          }
        }
        // Two idle looks in a row are needed, since a process can sleep for a moment between
        // pieces of work.
        in_a_row = asleep ? in_a_row + 1 : 0;
        if (in_a_row == 2) return true;
        sleep_ms(10);   // two looks 20 ms apart, with the poll's own pause
        return false;
      },
      timeout_s, [&] { return "in" + wchans; });
}

// A missing file gives "", which is how the logs read before the editor first writes them.
std::string E2eSession::read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces any earlier content; binary mode writes the text byte for byte.
void E2eSession::write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Turns text into xdotool key names: punctuation becomes its keysym name and a newline becomes
// Return, while letters and digits pass as themselves; "a_b" gives "a", "underscore", "b".
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) {
    switch (c) {
      case '/': keys.push_back("slash"); break;
      case '\\': keys.push_back("backslash"); break;
      case '.': keys.push_back("period"); break;
      case '-': keys.push_back("minus"); break;
      case '_': keys.push_back("underscore"); break;
      case '~': keys.push_back("asciitilde"); break;
      case '(': keys.push_back("parenleft"); break;
      case ')': keys.push_back("parenright"); break;
      case '*': keys.push_back("asterisk"); break;
      case '[': keys.push_back("bracketleft"); break;
      case ']': keys.push_back("bracketright"); break;
      case ' ': keys.push_back("space"); break;
      case '$': keys.push_back("dollar"); break;
      case '^': keys.push_back("asciicircum"); break;
      case '&': keys.push_back("ampersand"); break;
      case '<': keys.push_back("less"); break;
      case '>': keys.push_back("greater"); break;
      case ';': keys.push_back("semicolon"); break;
      case '=': keys.push_back("equal"); break;
      case '+': keys.push_back("plus"); break;
      case '{': keys.push_back("braceleft"); break;
      case '}': keys.push_back("braceright"); break;
      case '"': keys.push_back("quotedbl"); break;
      case '\'': keys.push_back("apostrophe"); break;
      case ',': keys.push_back("comma"); break;
      case ':': keys.push_back("colon"); break;
      case '!': keys.push_back("exclam"); break;
      case '?': keys.push_back("question"); break;
      case '#': keys.push_back("numbersign"); break;
      case '%': keys.push_back("percent"); break;
      case '|': keys.push_back("bar"); break;
      case '@': keys.push_back("at"); break;
      case '`': keys.push_back("grave"); break;
      case '\n': keys.push_back("Return"); break;
      default: keys.push_back(std::string(1, c)); break;
    }
  }
  return keys;
}
