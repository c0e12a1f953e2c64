#include "shell/server_requests.h"

#include <FL/Fl.H>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <cstring>
#include <vector>

#include "shell/load_files.h"
#include "shell/not_yet_built.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/quit.h"
#include "shell/socket.h"
#include "shell/undo_logs.h"

// Time a client gets for each frame of its request: a stalled client must not freeze the
// server, which reads requests on the event-loop thread.
static constexpr int kFrameTimeoutMs = 2000;

// A frame of exactly `size` bytes.
static bool receive_exact(protocol& p, void* buffer, int size, int timeout_ms) {
  int got = 0;
  return p.receive(buffer, size, &got, timeout_ms) && got == size;
}

// A path frame of at most 512 bytes; whatever arrived, the path ends with a NUL.
static bool receive_path(protocol& p, char path[512], int timeout_ms) {
  memset(path, 0, 512);
  if (!p.receive(path, 512, nullptr, timeout_ms)) return false;
  path[511] = 0;
  return true;
}

bool read_request(int fd, ServerRequest& req, int timeout_ms) {
  protocol p(fd);
  req.records_ok = false;
  char flag;
  if (!receive_exact(p, &req.waiting_pid, 4, timeout_ms)) return false;
  if (!receive_exact(p, &flag, 1, timeout_ms)) return false;
  req.quit = flag == 1;
  if (req.quit) {  // nothing follows a quit
    req.records_ok = true;
    return true;
  }
  if (!receive_exact(p, &flag, 1, timeout_ms)) return false;
  req.diff = flag == 1;
  if (req.diff && (!receive_path(p, req.diff_path1, timeout_ms) ||
                   !receive_path(p, req.diff_path2, timeout_ms)))
    return false;
  int32_t count;
  if (!receive_exact(p, &count, 4, timeout_ms)) return false;
  // Checked before negating: -INT_MIN does not exist.
  if (count < -kMaxFiles || count > kMaxFiles) return false;
  req.force_fundamental = count < 0;
  req.count = count < 0 ? -count : count;
  if (req.count > 0) {
    if (!receive_exact(p, req.records, req.count * static_cast<int>(sizeof(Filereq)), timeout_ms))
      return false;
    for (int i = 0; i < req.count; i++) {
      req.records[i].path[sizeof req.records[i].path - 1] = 0;
      req.records[i].search[sizeof req.records[i].search - 1] = 0;
    }
  }
  req.records_ok = true;
  return true;
}

// Lets the windows just made appear before the client is answered.
static void one_event_loop_pass() {
  Fl::flush();
  Fl::wait(0);
  Fl::flush();
}

static bool send_reply(int fd, const char* text) {
  const int len = static_cast<int>(strlen(text)) + 1;
  return protocol(fd).send(text, len) == len;
}

void sock_cb(int, void*) {
  if (!the_socket) return;
  const int cfd = the_socket->accept();
  if (cfd < 0) return;
  // On the heap: 22 KB of records, and a window opened below may run nested event loops.
  auto req = std::make_unique<ServerRequest>();
  if (!read_request(cfd, *req, kFrameTimeoutMs)) {
    close(cfd);
    return;
  }
  if (req->quit) {
    close(cfd);
    quit_nuvkd(false, NuvEdit::the_windows, false);
    return;
  }
  if (req->diff) open_diff_window(req->diff_path1, req->diff_path2);
  if (req->count == 0) {
    if (!req->diff) open_empty_window(-1);
    show_startup_notice();
    one_event_loop_pass();
    send_reply(cfd, "ack");
    close(cfd);
    return;
  }
  // A client that is gone by now cannot wait for its windows.
  const bool waiting = send_reply(cfd, "ack") && req->waiting_pid >= 0;
  const int client_fd = waiting ? cfd : -1;
  // Kept before any window holds it: a window that goes away while the request is served
  // answers it at once.
  if (waiting) keep_waiting_client(cfd);
  if (load_files(req->records, req->count, req->force_fundamental,
                 waiting ? req->waiting_pid : -1, client_fd) == LoadResult::kNone)
    open_empty_window(client_fd);
  show_startup_notice();
  one_event_loop_pass();
  if (!waiting) {
    close(cfd);
    return;
  }
  // No window holds the connection (every one made for it is gone): answered now, not never.
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next)
    if (w->client_fd == cfd) return;
  release_waiting_client(cfd);
}

static std::vector<int> waiting_clients;

void keep_waiting_client(int fd) {
  if (fd >= 0 && std::find(waiting_clients.begin(), waiting_clients.end(), fd) ==
                     waiting_clients.end())
    waiting_clients.push_back(fd);
}

// Only a descriptor the list holds is answered and closed: a number that is not ours any more
// may name some other file by now.
void release_waiting_client(int fd) {
  auto it = std::find(waiting_clients.begin(), waiting_clients.end(), fd);
  if (it == waiting_clients.end()) return;
  waiting_clients.erase(it);
  send_reply(fd, "goo");
  close(fd);
}

void release_all_waiting_clients() {
  for (int fd : waiting_clients) {
    send_reply(fd, "go");
    close(fd);
  }
  waiting_clients.clear();
}

int n_waiting_clients() { return static_cast<int>(waiting_clients.size()); }
