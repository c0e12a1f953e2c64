#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

// The value of one variable in a process's environment, or "" when unreadable.
std::string env_of(pid_t pid, const char* name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry, prefix = std::string(name) + "=";
  while (std::getline(f, entry, '\0'))
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return "";
}

std::string cmdline_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (char& c : s)
    if (c == 0) c = ' ';
  return s;
}

char state_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  size_t p = line.rfind(')');
  return p == std::string::npos || p + 2 >= line.size() ? '?' : line[p + 2];
}

}  // namespace

E2eSession::E2eSession() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char tmpl[] = "/tmp/nuvk-e2e-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) abort();
  std::string base = dir;
  home_ = base + "/home";
  out_dir_ = base + "/out";
  mkdir(home_.c_str(), 0700);
  mkdir(out_dir_.c_str(), 0700);

  // An X server of our own, so that sessions never share windows or keyboard focus.
  int fds[2];
  if (pipe(fds) != 0) abort();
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
  close(fds[1]);
  std::string number;
  char c;
  double deadline = now() + 10;
  while (now() < deadline && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  display_ = ":" + number;
}

E2eSession::~E2eSession() {
  for (int round = 0; round < 3; round++) {
    auto pids = processes();
    if (pids.empty()) break;
    for (pid_t p : pids) kill(p, SIGKILL);
    sleep_ms(50);
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {}
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
  std::string base = home_.substr(0, home_.rfind('/'));
  std::string cmd = "rm -rf '" + base + "'";
  if (system(cmd.c_str()) != 0) {}
}

std::vector<std::string> E2eSession::child_env() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 || s.rfind("XAUTHORITY=", 0) == 0 ||
        s.rfind("NUVK_MESSAGE_LOG=", 0) == 0 || s.rfind("NUVK_STATUS_LINE=", 0) == 0)
      continue;
    env.push_back(s);
  }
  env.push_back("HOME=" + home_);
  env.push_back("DISPLAY=" + display_);
  env.push_back("NUVK_MESSAGE_LOG=" + home_ + "/.nuvk-messages");
  env.push_back("NUVK_STATUS_LINE=" + home_ + "/.nuvk-status");
  return env;
}

std::string E2eSession::socket_path(bool debug) const {
  unsigned port = (static_cast<unsigned>(geteuid()) * 13251u) % 43u + 50000u + (debug ? 1000 : 0);
  return home_ + "/.nuvk-" + std::to_string(port);
}

std::string E2eSession::messages() const { return read_file(home_ + "/.nuvk-messages"); }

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

pid_t E2eSession::spawn(const std::vector<std::string>& argv_in, std::string* err_path) {
  int n = ++n_runs_;
  std::string out = out_dir_ + "/" + std::to_string(n) + ".out";
  std::string err = out_dir_ + "/" + std::to_string(n) + ".err";
  if (err_path) *err_path = err;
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

int E2eSession::wait_exit(pid_t pid, double timeout_s) {
  double deadline = now() + timeout_s;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0) return -2;
    if (now() > deadline) return -1;
    sleep_ms(10);
  }
}

bool E2eSession::running(pid_t pid) const {
  char s = state_of(pid);
  return s != '?' && s != 'Z';
}

E2eSession::Run E2eSession::run_nuvk(const std::vector<std::string>& args, double timeout_s) {
  Run run;
  pid_t pid = spawn_nuvk(args, &run.err_path);
  run.status = wait_exit(pid, timeout_s);
  if (run.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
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
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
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
  if (out) *out = read_file(err_path.substr(0, err_path.size() - 4) + ".out");
  return status;
}

bool E2eSession::wait_window(const std::string& name, double timeout_s) {
  double deadline = now() + timeout_s;
  while (now() < deadline) {
    std::string out;
    if (run_tool({"/usr/bin/xdotool", "search", "--name", name}, 5, &out) == 0 && !out.empty())
      return true;
    sleep_ms(50);
  }
  return false;
}

bool E2eSession::send_keys(const std::string& name, const std::vector<std::string>& keys) {
  std::string out;
  if (run_tool({"/usr/bin/xdotool", "search", "--name", name}, 5, &out) != 0 || out.empty())
    return false;
  std::string id = out.substr(0, out.find('\n'));
  // No window manager: give the window the focus ourselves, then type through XTEST.
  if (run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", id}, 5) != 0) return false;
  std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run_tool(argv, 30) == 0;
}

bool E2eSession::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, 30) == 0;
}

bool E2eSession::screenshot(const std::string& png_path) {
  return run_tool({"/usr/bin/import", "-window", "root", png_path}, 20) == 0;
}

bool E2eSession::wait_for(const std::string& path, double timeout_s) {
  double deadline = now() + timeout_s;
  struct stat st;
  while (stat(path.c_str(), &st) != 0) {
    if (now() > deadline) return false;
    sleep_ms(10);
  }
  return true;
}

bool E2eSession::wait_gone(const std::string& path, double timeout_s) {
  double deadline = now() + timeout_s;
  struct stat st;
  while (stat(path.c_str(), &st) == 0) {
    if (now() > deadline) return false;
    sleep_ms(10);
  }
  return true;
}

std::string E2eSession::read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void E2eSession::write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}
