#pragma once
#include <cstddef>
#include <vector>
#include "shell/filereq.h"

// One request as the server read it from a client.
struct ServerRequest {
  int32_t waiting_pid = -1;
  bool quit = false;
  bool diff = false;
  char diff_path1[512] = "";
  char diff_path2[512] = "";
  int count = 0;                // files, 0..kMaxRequestFiles (the sign is in force_fundamental)
  bool force_fundamental = false;
  bool records_ok = false;      // frame 7 arrived whole (or was not needed)
  std::vector<Filereq> records;   // count of them
};

enum class RequestParse { kIncomplete, kBad, kComplete };

// Parses a request from the bytes received so far. kBad as soon as they cannot begin a request
// (a frame longer or shorter than its item, a count beyond kMaxRequestFiles, a files frame that is not count
// records): the connection is closed, nothing is answered and no window touched. On kComplete
// records_ok is true and every text field ends with a NUL; bytes after the request are ignored.
RequestParse parse_request(const char* bytes, size_t len, ServerRequest& req);

// Reads a request from a connected descriptor, blocking, the whole of it within `timeout_ms`.
// True when a whole request arrived; false when it is malformed, ended early or stalled.
bool read_request(int fd, ServerRequest& req, int timeout_ms);

// Time a client has to send its whole request, past which the connection is dropped, and how
// many requests may be arriving at once; further connections wait in the socket's backlog.
constexpr double kRequestTimeLimit = 3.0;
constexpr size_t kMaxPendingRequests = 32;

// The event-loop callback of the listening descriptor: accepts a connection, whose request is
// then read as its bytes arrive (never blocking the event loop) and acted on once whole.
void sock_cb(int fd, void* data);
// Connections whose request is still arriving.
int n_pending_requests();

// Waiting clients (-w) whose descriptors the server keeps until their windows close.
void keep_waiting_client(int fd);
// Sends "goo" to one kept client and closes it.
void release_waiting_client(int fd);
// Sends "go" to every kept client and closes them (the server quits).
void release_all_waiting_clients();
int n_waiting_clients();
