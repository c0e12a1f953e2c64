#pragma once
#include <cstddef>
#include <cstdint>

// Local stream sockets of the client and the server. The local family is the only one used;
// the Internet family is kept for a server reached over a network.
constexpr int kLocalFamily = 1;
constexpr int kInetFamily = 2;

class tcp_socket {
public:
  int family;
  char path[128] = "";   // socket file of a bound server socket; removed by the destructor
  int fd = -1;
  bool error = false;
  int err_no = 0;        // errno of the failure that set `error`

  explicit tcp_socket(int family);
  virtual ~tcp_socket();
  tcp_socket(const tcp_socket&) = delete;
  tcp_socket& operator=(const tcp_socket&) = delete;
};

class tcp_client_socket : public tcp_socket {
public:
  explicit tcp_client_socket(int family = kLocalFamily) : tcp_socket(family) {}
  // True when this attempt connected; each call is judged on its own.
  bool connect(const char* host, unsigned port);
};

class tcp_server_socket : public tcp_socket {
public:
  // Binds "%s/.nuvk-%d" (HOME, port), readable by the user alone, and listens. A socket file
  // that nobody answers on is left over by a server that is gone and is replaced; a live server
  // makes the bind fail (`error`), and `path` stays empty so its file is left alone.
  tcp_server_socket(unsigned port, int backlog, int family = kLocalFamily);
  // A new connection from our own user, or -1.
  int accept();
  // A static text naming the peer of fd ("localhost" for the local family), null when unknown;
  // `address`, when not null, is a sockaddr_storage that receives the peer's address.
  static const char* where(int fd, void* address);
};

// "%s/.nuvk-%d" of HOME and port into out; false when it does not fit a socket address.
bool socket_path(unsigned port, char* out, size_t size);

// Milliseconds of the monotonic clock, for deadlines.
int64_t monotonic_ms();

// One connected descriptor; every item is framed by a 4-byte native length.
struct protocol {
  int fd;
  explicit protocol(int fd) : fd(fd) {}
  long send(const void* bytes, int len);
  // Reads one whole frame of at most `capacity` bytes; false on a short, oversized or late frame.
  // timeout_ms < 0 waits for ever. `received` gets the frame's length.
  bool receive(void* buffer, int capacity, int* received = nullptr, int timeout_ms = -1);
};
