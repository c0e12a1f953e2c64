#include "shell/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/editor_roles.h"
#include "shell/process_state.h"
#include "shell/socket.h"

static std::string format(const char* fmt, ...) {
  char text[PATH_MAX + 256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

int client_first_pass(int argc, char** argv, ClientRequest& req, char& file_info,
                      std::string& err) {
  file_info = 0;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    const char c = a[1];
    if (c < 'D' || c > 'w') {
      err = usage_text;
      return 1;
    }
    switch (c) {
      case 'I':
      case 'i':
        file_info = c;
        return kScanGoOn;
      case 'b':
        if (a[2] == 0) req.debug = true;
        break;
      case 'd':
        if (a[2] == 'e') req.debug = true;
        break;
      case 'q':
        req.quit = true;
        break;
      case 'g':
      case 's':
        i += 1;
        break;
      case 'D':
        req.diff = true;
        i += 2;
        break;
      case 'a': case 'f': case 'l': case 'n': case 'o': case 'p': case 'r': case 'v': case 'w':
        break;
      default:
        err = usage_text;
        return 1;
    }
  }
  return kScanGoOn;
}

// The record after the last counted one starts unset.
static void count_record(ClientRequest& req) {
  req.count++;
  // Zeroed so that no stray memory goes out with the records.
  Filereq next;
  memset(&next, 0, sizeof next);
  reset_filereq(next);
  req.records.push_back(next);
}

static bool room_for_record(const ClientRequest& req, std::string& err) {
  if (req.count < kMaxRequestFiles) return true;
  err = format("too much file names (< %d).\n", kMaxRequestFiles);
  return false;
}

// The absolute path of a file name into a 256-byte path field; a path that does not fit whole
// is refused, never cut.
static bool file_path(const char* prog, const char* name, char path[256], std::string& err) {
  int n;
  if (name[0] == '/') {
    n = snprintf(path, 256, "%s", name);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
      err = format("%s: cannot read the current directory: %s\n", prog, strerror(errno));
      return false;
    }
    n = snprintf(path, 256, "%s/%s", cwd, name);
  }
  if (n < 0 || n >= 256) {
    path[0] = 0;
    err = format("%s: path too long (255 bytes at most): '%s'\n", prog, name);
    return false;
  }
  return true;
}

int build_request(int argc, char** argv, ClientRequest& req, std::string& err) {
  const char* prog = program_name(argc, argv);
  req.records.assign(1, Filereq());
  memset(req.records.data(), 0, sizeof(Filereq));
  reset_filereq(req.records[0]);
  req.count = 0;
  bool names_seen = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-') {
      if (!room_for_record(req, err)) return 1;
      if (!file_path(prog, a, req.records[req.count].path, err)) return 1;
      count_record(req);
      names_seen = true;
      continue;
    }
    if (names_seen) {
      err = format("%s: no option after file names.\n", prog);
      return 1;
    }
    switch (a[1]) {
      case 'D':
        if (!anl_diff_string(argv, argc, i, req.diff_path1, req.diff_path2, err)) return 1;
        req.diff = true;
        break;
      case 'f':
        req.force_fundamental = true;
        break;
      case 'g': {
        if (!room_for_record(req, err)) return 1;
        if (!anl_geometry(argv, argc, i, req.records[req.count], err)) return 1;
        // A geometry that no file name takes stands alone: an empty record carries it.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!next || (next[0] == '-' && next[1] != 'w')) count_record(req);
        break;
      }
      case 's':
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          err = "Error: -s option needs a string to be searched.\n";
          return 1;
        }
        if (!room_for_record(req, err)) return 1;
        copy_search_string(argv[++i], req.records[req.count].search);
        break;
      case 'w':
        if (req.waiting_pid < 0) req.waiting_pid = getpid();
        break;
      case 'I': case 'a': case 'b': case 'd': case 'i': case 'l': case 'n': case 'o': case 'p':
      case 'q': case 'r': case 'v':
        break;
      default:
        err = usage_text;
        return 1;
    }
  }
  return kScanGoOn;
}

bool send_request(int fd, const ClientRequest& req) {
  protocol p(fd);
  const char quit = req.quit ? 1 : 0;
  if (p.send(&req.waiting_pid, 4) != 4 || p.send(&quit, 1) != 1) return false;
  if (req.quit) return true;
  const char diff = req.diff ? 1 : 0;
  if (p.send(&diff, 1) != 1) return false;
  if (req.diff && (p.send(req.diff_path1, 512) != 512 || p.send(req.diff_path2, 512) != 512))
    return false;
  const int32_t count = req.force_fundamental ? -req.count : req.count;
  if (p.send(&count, 4) != 4) return false;
  const int size = req.count * static_cast<int>(sizeof(Filereq));
  return req.count == 0 || p.send(req.records.data(), size) == size;
}

static std::unique_ptr<tcp_client_socket> connect_to_server(unsigned port) {
  // A fresh socket for every attempt: a failed connect may leave a socket unusable.
  auto sock = std::make_unique<tcp_client_socket>(kLocalFamily);
  if (!sock->connect("", port)) return nullptr;
  return sock;
}

// Where the server started by a client writes: "%s/.nuvk-log" (HOME), "-debug" in debug mode.
static bool server_log_path(bool debug, char* out, size_t size) {
  const char* home = getenv("HOME");
  int n = snprintf(out, size, debug ? "%s/.nuvk-log-debug" : "%s/.nuvk-log", home ? home : ".");
  return n > 0 && static_cast<size_t>(n) < size;
}

// A log that grew past this is started afresh when the next server starts.
static constexpr off_t kServerLogLimit = 1 << 20;

// The server's standard output and error, in the child about to become the server: the log
// file, never a link, a pipe or another user's file; /dev/null when that cannot be had. Only
// async-signal-safe calls.
static void redirect_server_output(const char* log_path) {
  int fd = log_path[0] ? open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK |
                                            O_NOCTTY, 0600)
                       : -1;
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    if (st.st_size > kServerLogLimit && ftruncate(fd, 0) != 0) {}
  } else {
    fd = open("/dev/null", O_WRONLY);
  }
  if (fd < 0) {
    close(1);
    close(2);
    return;
  }
  dup2(fd, 1);
  dup2(fd, 2);
  if (fd > 2) close(fd);
}

// A server this client started: its process, and where its log stood before it started, so
// that the reason it ended can be shown to the user who started it.
struct StartedServer {
  pid_t pid = -1;
  char log_path[PATH_MAX] = "";
  off_t log_start = 0;
  int ready_fd = -1;   // reads "r" once the server has read its startup file, else end of file
  ~StartedServer() {
    if (ready_fd >= 0) close(ready_fd);
  }
};

// The name of the descriptor on which a started server says it is ready.
static const char kReadyVariable[] = "NUVK_READY_FD";

static off_t size_of(const char* path) {
  struct stat st;
  return path[0] && stat(path, &st) == 0 ? st.st_size : 0;
}

// A zombie left to a subreaper is no server either.
static bool server_alive(pid_t pid) {
  if (pid <= 0) return true;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return kill(pid, 0) == 0 || errno == EPERM;
  char state = 0;
  int n = fscanf(f, "%*d (%*[^)]) %c", &state);
  fclose(f);
  return n != 1 || (state != 'Z' && state != 'X');
}

// What the server wrote to its log since it started: the file, line and reason of a startup
// error. Every server of this user appends to the log, so only the new part is told.
static void tell_server_log(const StartedServer& started) {
  if (!started.log_path[0]) return;
  // Non-blocking until it shows as a regular file: a FIFO in its place must not hold the client.
  int fd = open(started.log_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  off_t from = size_of(started.log_path) < started.log_start ? 0 : started.log_start;
  char buf[4096];
  ssize_t n;
  if (lseek(fd, from, SEEK_SET) == from) {
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (fwrite(buf, 1, (size_t)n, stderr) != (size_t)n) break;
  }
  close(fd);
}

// Starts the server detached: its own session, stdin from /dev/null, stdout and stderr to its
// log, so that a client whose output is read through a pipe ends when the client does. The
// middle child ends at once and is reaped here, so no zombie is left behind; it passes on the
// server's process id first.
static bool start_server(bool debug, const char* prog, StartedServer& started) {
  if (const char* why = editor_unavailable()) {
    fprintf(stderr, "%s: cannot start the server: %s\n", prog, why);
    return false;
  }
  char* log_path = started.log_path;
  if (!server_log_path(debug, log_path, sizeof started.log_path)) log_path[0] = 0;
  started.log_start = size_of(log_path);
  char debug_opt[] = "-debug";
  char daemon_opt[] = "-daemon";
  char* args[4];
  int n = 0;
  args[n++] = _app_nuvk;
  if (debug) args[n++] = debug_opt;
  args[n++] = daemon_opt;
  args[n] = nullptr;

  int pid_pipe[2] = {-1, -1}, ready[2] = {-1, -1};
  if (pipe2(pid_pipe, O_CLOEXEC) != 0) pid_pipe[0] = pid_pipe[1] = -1;
  if (pipe2(ready, O_CLOEXEC) != 0) ready[0] = ready[1] = -1;
  // The environment is made before the fork: the child may only make async-signal-safe calls.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, kReadyVariable, sizeof kReadyVariable - 1) != 0) env_text.push_back(*e);
  if (ready[1] >= 0) env_text.push_back(std::string(kReadyVariable) + "=" + std::to_string(ready[1]));
  std::vector<char*> env;
  for (std::string& t : env_text) env.push_back(&t[0]);
  env.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "%s: cannot start the server: %s\n", prog, strerror(errno));
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent may have threads.
    if (setsid() < 0) _exit(1);
    pid_t server = fork();
    if (server != 0) {
      if (server > 0 && pid_pipe[1] >= 0 && write(pid_pipe[1], &server, sizeof server) < 0) {}
      _exit(server < 0 ? 1 : 0);
    }
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0) {
      close(0);
    } else if (null_fd != 0) {
      dup2(null_fd, 0);
      close(null_fd);
    }
    redirect_server_output(log_path);
    if (ready[1] >= 0) fcntl(ready[1], F_SETFD, 0);   // the server inherits it
    execve(_app_nuvk, args, env.data());
    _exit(127);
  }
  if (pid_pipe[1] >= 0) close(pid_pipe[1]);
  if (ready[1] >= 0) close(ready[1]);
  started.ready_fd = ready[0];
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  if (pid_pipe[0] >= 0) {
    pid_t server = -1;
    if (read(pid_pipe[0], &server, sizeof server) == (ssize_t)sizeof server) started.pid = server;
    close(pid_pipe[0]);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: cannot start the server\n", prog);
    return false;
  }
  return true;
}

// True once the server said it read its startup file, or when it cannot tell (no pipe, or
// nothing heard for 30 s: a slow start is not an error); false when it ended first.
static bool server_ready(const StartedServer& started) {
  if (started.ready_fd < 0) return true;
  struct pollfd p = {started.ready_fd, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, 30000)) < 0 && errno == EINTR) {}
  if (n == 0) return true;
  char c = 0;
  return read(started.ready_fd, &c, 1) == 1 && c == 'r';
}

// The server just started: tried at once, then again every few milliseconds for 2.5 s, unless
// the server ends meanwhile.
static std::unique_ptr<tcp_client_socket> await_server(unsigned port, const StartedServer& started) {
  const int64_t deadline = monotonic_ms() + 2500;
  for (;;) {
    std::unique_ptr<tcp_client_socket> sock = connect_to_server(port);
    if (sock || monotonic_ms() >= deadline || !server_alive(started.pid)) return sock;
    usleep(5000);
  }
}

// A display name without its screen and the host that means this machine: ":520.0", ":520"
// and "unix:520" are one display.
static std::string display_of(const char* name) {
  std::string d = name ? name : "";
  if (d.compare(0, 5, "unix:") == 0) d.erase(0, 4);
  const size_t colon = d.rfind(':');
  const size_t dot = d.find('.', colon == std::string::npos ? 0 : colon);
  if (colon != std::string::npos && dot != std::string::npos) d.erase(dot);
  return d;
}

// The windows open on the server's display: a user on another display, or on none, is told
// where they went.
static void tell_other_display(const char* prog, const char* server_display,
                               const ClientRequest& req) {
  if (!*server_display || display_of(server_display) == display_of(getenv("DISPLAY"))) return;
  std::string what;
  for (int i = 0; i < req.count; i++) {
    const char* path = req.records[i].path;
    if (!*path) continue;
    const char* slash = strrchr(path, '/');
    if (!what.empty()) what += ", ";
    what += slash ? slash + 1 : path;
  }
  if (what.empty()) what = "a window";
  fprintf(stderr, "%s: the editor runs on display %s; %s opened there\n", prog, server_display,
          what.c_str());
}

// The replies: the "ack" (with the server's display after it), then with -w one more whole
// frame ("goo" or "go").
static int await_replies(int fd, const ClientRequest& req, const char* prog,
                         const StartedServer& started) {
  const bool waiting = req.waiting_pid >= 0;
  protocol p(fd);
  char reply[260];
  int got = 0;
  if (!p.receive(reply, sizeof reply - 1, &got)) {
    // A server started for this request that ended reading its startup file says why.
    if (started.pid > 0) {
      for (int i = 0; i < 100 && server_alive(started.pid); i++) usleep(10000);
      tell_server_log(started);
    }
    fprintf(stderr, "%s: the server did not take the request.\n", prog);
    return 1;
  }
  reply[got] = 0;
  if (got > 4) tell_other_display(prog, reply + 4, req);
  if (!waiting) return 0;
  if (!p.receive(reply, sizeof reply)) {
    fprintf(stderr, "%s: the server closed the connection before the windows were closed.\n",
            prog);
    return 1;
  }
  return 0;
}

static bool selects_debug(const char* arg) {
  return strcmp(arg, "-b") == 0 || strncmp(arg, "-de", 3) == 0;
}

int nuvk(int argc, char** argv) {
  const char* prog = program_name(argc, argv);
  auto req = std::make_unique<ClientRequest>();
  std::string err;
  char file_info = 0;
  int status = client_first_pass(argc, argv, *req, file_info, err);
  if (status != kScanGoOn) {
    fputs(err.c_str(), stderr);
    return status;
  }
  if (file_info) return editor_roles().show_file_info(file_info == 'i');
  if (req->diff) {
    // Files that cannot be compared are refused before any server is asked or started.
    status = build_request(argc, argv, *req, err);
    if (status != kScanGoOn) {
      fputs(err.c_str(), stderr);
      return status;
    }
  }

  const unsigned port = nuvk_port(req->debug);
  char sock_path[128];
  if (!socket_path(port, sock_path, sizeof sock_path)) {
    fprintf(stderr, "%s: the socket path is too long: '%s/.nuvk-%u' (HOME too long)\n", prog,
            getenv("HOME") ? getenv("HOME") : "", port);
    return 1;
  }
  std::unique_ptr<tcp_client_socket> sock = connect_to_server(port);
  StartedServer started;
  if (!sock) {
    if (req->quit) return 0;  // no server to end
    if (!start_server(req->debug, prog, started)) return 1;
    sock = await_server(port, started);
    if (!sock) {
      if (!server_alive(started.pid)) {
        tell_server_log(started);
        fprintf(stderr, "%s: the server ended as it started.\n", prog);
      } else {
        fputs("No connection after 2.5 sec timeout, maybe nuvk is not properly installed...\n",
              stderr);
      }
      return 1;
    }
    // The new server restores its own windows: a bare start asks for nothing more, once the
    // server has read its startup file.
    if (argc <= 1 || (argc == 2 && selects_debug(argv[1]))) {
      if (server_ready(started)) return 0;
      tell_server_log(started);
      fprintf(stderr, "%s: the server ended as it started.\n", prog);
      return 1;
    }
  }

  status = build_request(argc, argv, *req, err);
  if (status != kScanGoOn) {
    fputs(err.c_str(), stderr);
    return status;
  }
  if (!send_request(sock->fd, *req)) {
    fprintf(stderr, "%s: cannot send the request to the server: %s\n", prog, strerror(errno));
    return 1;
  }
  if (req->quit) return 0;
  return await_replies(sock->fd, *req, prog, started);
}
