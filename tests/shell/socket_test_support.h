#pragma once
// Shared by the socket, client and server-request tests: a private HOME (so the socket file of
// each test is its own) and raw frame I/O that does not go through the code under test.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/socket.h"

class TempHomeTest : public ::testing::Test {
protected:
  std::string home;

  void SetUp() override {
    const char* old = getenv("HOME");
    had_home_ = old != nullptr;
    if (old) old_home_ = old;
    char tmpl[] = "/tmp/nuvk-sock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    setenv("HOME", home.c_str(), 1);
  }

  void TearDown() override {
    if (had_home_) {
      setenv("HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << home;
  }

  std::string socket_file(bool debug = false) const {
    char path[128];
    EXPECT_TRUE(socket_path(nuvk_port(debug), path, sizeof path));
    return path;
  }

private:
  bool had_home_ = false;
  std::string old_home_;
};

// A bare listening socket at `path`, made without tcp_server_socket.
inline int listen_at(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 4) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

inline int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Accepts one connection within timeout_ms, or -1.
inline int accept_within(int listen_fd, int timeout_ms) {
  pollfd pfd = {listen_fd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) != 1) return -1;
  return accept(listen_fd, nullptr, nullptr);
}

inline void write_bytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return;  // the peer may close early on purpose
    done += static_cast<size_t>(w);
  }
}

// A 4-byte native length and the bytes.
inline std::string frame(const void* bytes, size_t len) {
  int32_t n = static_cast<int32_t>(len);
  return std::string(reinterpret_cast<const char*>(&n), 4) +
         std::string(static_cast<const char*>(bytes), len);
}
inline std::string frame(const std::string& s) { return frame(s.data(), s.size()); }
inline std::string frame_i32(int32_t v) { return frame(&v, 4); }
inline std::string frame_u8(char v) { return frame(&v, 1); }

// Reads exactly n bytes (up to 3 s); false on end of connection or timeout.
inline bool read_exact(int fd, void* out, size_t n) {
  char* p = static_cast<char*>(out);
  while (n > 0) {
    pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 3000) != 1) return false;
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One raw frame's payload; false on end of connection.
inline bool read_frame(int fd, std::string& out) {
  int32_t len;
  if (!read_exact(fd, &len, 4) || len < 0 || len > (1 << 20)) return false;
  out.assign(static_cast<size_t>(len), '\0');
  return len == 0 || read_exact(fd, &out[0], static_cast<size_t>(len));
}

// Everything the peer sends into `all`; true when it closed, false after 3 s of silence.
inline bool read_to_end(int fd, std::string& all) {
  char buf[4096];
  for (;;) {
    pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 3000) != 1) return false;
    ssize_t r = read(fd, buf, sizeof buf);
    // A peer that closes with our bytes unread resets the connection.
    if (r < 0) return errno == ECONNRESET;
    if (r == 0) return true;
    all.append(buf, static_cast<size_t>(r));
  }
}
