#include "shell/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

bool socket_path(unsigned port, char* out, size_t size) {
  const char* home = getenv("HOME");
  if (size > 0) out[0] = 0;
  if (!home) return false;
  // A cut path would name some other file: refuse what does not fit whole.
  const size_t limit = size < sizeof(sockaddr_un::sun_path) ? size : sizeof(sockaddr_un::sun_path);
  int n = snprintf(out, size, "%s/.nuvk-%d", home, static_cast<int>(port));
  if (n < 0 || static_cast<size_t>(n) >= limit) {
    if (size > 0) out[0] = 0;
    return false;
  }
  return true;
}

static bool local_address(unsigned port, sockaddr_un& addr) {
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  return socket_path(port, addr.sun_path, sizeof addr.sun_path);
}

tcp_socket::tcp_socket(int family) : family(family) {
  // Close-on-exec: the server started by a client, and the children of the server, must not
  // inherit a connection.
  fd = ::socket(family == kInetFamily ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  error = fd == -1;
  if (error) err_no = errno;
}

tcp_socket::~tcp_socket() {
  if (fd != -1) ::close(fd);
  if (path[0]) ::unlink(path);
}

bool tcp_client_socket::connect(const char* host, unsigned port) {
  bool ok = false;
  if (fd != -1 && family == kLocalFamily) {
    sockaddr_un addr;
    ok = local_address(port, addr) &&
         ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else if (fd != -1) {
    const hostent* h = gethostbyname(host && *host ? host : "localhost");
    if (h && h->h_addrtype == AF_INET && h->h_length == 4 && h->h_addr_list[0]) {
      sockaddr_in addr;
      memset(&addr, 0, sizeof addr);
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      memcpy(&addr.sin_addr, h->h_addr_list[0], 4);
      ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
  }
  error = !ok;
  return ok;
}

// The socket file is the server's only guard against other users: it is made 0600 at bind.
static bool bind_private(int fd, const sockaddr_un& addr) {
  mode_t old = umask(0177);
  int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int saved = errno;
  umask(old);
  errno = saved;
  return r == 0;
}

// True when the socket file at addr is left over by a server that is gone: nobody accepts on it.
// A full backlog (EAGAIN) is a live server; a file that is not a socket is never ours to remove.
static bool stale_socket_file(const sockaddr_un& addr) {
  struct stat st;
  if (lstat(addr.sun_path, &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode)) return false;
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe == -1) return false;
  int r = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int e = errno;
  ::close(probe);
  return r != 0 && (e == ECONNREFUSED || e == ENOENT);
}

static bool bind_local(int fd, unsigned port, char* path, size_t path_size) {
  sockaddr_un addr;
  if (!local_address(port, addr)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!bind_private(fd, addr)) {
    if (errno != EADDRINUSE) return false;
    if (!stale_socket_file(addr)) {
      errno = EADDRINUSE;
      return false;
    }
    if (::unlink(addr.sun_path) != 0 && errno != ENOENT) return false;
    if (!bind_private(fd, addr)) return false;
  }
  // Recorded only once bound: the destructor must never remove another server's file.
  snprintf(path, path_size, "%s", addr.sun_path);
  return true;
}

static bool bind_inet(int fd, unsigned port) {
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

tcp_server_socket::tcp_server_socket(unsigned port, int backlog, int family) : tcp_socket(family) {
  if (error) return;
  bool ok = family == kLocalFamily ? bind_local(fd, port, path, sizeof path) : bind_inet(fd, port);
  if (ok && ::listen(fd, backlog) == 0) return;
  err_no = errno;
  if (path[0]) ::unlink(path);
  path[0] = 0;
  ::close(fd);
  fd = -1;
  error = true;
}

int tcp_server_socket::accept() {
  int c;
  do c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  while (c < 0 && errno == EINTR);
  if (c < 0) return -1;
  if (family == kLocalFamily) {
    // The file mode keeps other users out; the peer's credentials make sure of it.
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      ::close(c);
      return -1;
    }
  }
  return c;
}

const char* tcp_server_socket::where(int fd, void* address) {
  static char text[256];
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return nullptr;
  if (address) memcpy(address, &peer, sizeof peer);
  if (peer.ss_family == AF_UNIX) return "localhost";
  if (peer.ss_family != AF_INET) return nullptr;
  const in_addr& a = reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
  const hostent* h = gethostbyaddr(&a, sizeof a, AF_INET);
  if (h && h->h_name) {
    snprintf(text, sizeof text, "%s", h->h_name);
  } else {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a);
    snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  }
  return text;
}

// Writes all n bytes; a peer that went away gives -1 (EPIPE), never SIGPIPE.
static long write_all(int fd, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<long>(done);
}

long protocol::send(const void* bytes, int len) {
  if (len < 0) return -1;
  int32_t n = len;
  if (write_all(fd, reinterpret_cast<const char*>(&n), sizeof n) != sizeof n) return -1;
  return write_all(fd, static_cast<const char*>(bytes), static_cast<size_t>(len));
}

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads exactly n bytes before the deadline (-1: none); false on end of connection, error or
// lateness.
static bool read_all(int fd, char* p, size_t n, int64_t deadline) {
  while (n > 0) {
    if (deadline >= 0) {
      int64_t left = deadline - monotonic_ms();
      if (left < 0) left = 0;  // bytes already there are still taken
      pollfd pfd = {fd, POLLIN, 0};
      int r = poll(&pfd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool protocol::receive(void* buffer, int capacity, int* received, int timeout_ms) {
  // One time limit for the whole frame, so a peer trickling bytes cannot stretch it.
  const int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  int32_t len;
  if (!read_all(fd, reinterpret_cast<char*>(&len), sizeof len, deadline)) return false;
  if (len < 0 || len > capacity) return false;
  if (!read_all(fd, static_cast<char*>(buffer), static_cast<size_t>(len), deadline)) return false;
  if (received) *received = len;
  return true;
}
