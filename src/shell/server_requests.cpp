#include "shell/server_requests.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <algorithm>
#include <memory>
#include <cstring>
#include <vector>

#include "core/search/string_search.h"
#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "compare/diff_window.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/quit.h"
#include "shell/socket.h"
#include "shell/undo_logs.h"
#include "widget/gap_guard.h"
#include "core/text/text_buffer.h"

// The longest request: the frames of the waiting process id, the two flags, two comparison
// paths, the count and its records, each with its 4-byte length. A connection's buffer starts
// at the size of a few records and grows as its bytes arrive.
static constexpr size_t kRequestHeadBytes = 4 + 4 + 2 * (4 + 1) + 2 * (4 + 512) + 4 + 4 + 4;
static constexpr size_t kMaxRequestBytes =
    kRequestHeadBytes + static_cast<size_t>(kMaxRequestFiles) * sizeof(Filereq);
static constexpr size_t kFirstRequestBytes = kRequestHeadBytes + 64 * sizeof(Filereq);

// Room for more bytes of a request whose buffer is full; false past the longest request.
static bool grow_request_buffer(std::vector<char>& bytes) {
  if (bytes.size() >= kMaxRequestBytes) return false;
  bytes.resize(std::min(kMaxRequestBytes, bytes.size() * 2));
  return true;
}

namespace {

// Walks the frames of a request over the bytes received so far.
class FrameReader {
public:
  FrameReader(const char* bytes, size_t len) : p_(bytes), left_(len) {}
  // The next frame's bytes into `out`, between `min` and `max` bytes long (its length in
  // `got`). kBad as soon as the length is known to be wrong.
  RequestParse next(void* out, int min, int max, int* got = nullptr) {
    int32_t len;
    if (left_ < sizeof len) return RequestParse::kIncomplete;
    memcpy(&len, p_, sizeof len);
    if (len < min || len > max) return RequestParse::kBad;
    if (left_ - sizeof len < static_cast<size_t>(len)) return RequestParse::kIncomplete;
    memcpy(out, p_ + sizeof len, static_cast<size_t>(len));
    p_ += sizeof len + static_cast<size_t>(len);
    left_ -= sizeof len + static_cast<size_t>(len);
    if (got) *got = len;
    return RequestParse::kComplete;
  }

private:
  const char* p_;
  size_t left_;
};

}  // namespace

RequestParse parse_request(const char* bytes, size_t len, ServerRequest& req) {
  FrameReader frames(bytes, len);
  const RequestParse done = RequestParse::kComplete;
  RequestParse r;
  req.records_ok = false;
  char flag;
  if ((r = frames.next(&req.waiting_pid, 4, 4)) != done) return r;
  if ((r = frames.next(&flag, 1, 1)) != done) return r;
  req.quit = flag == 1;
  if (req.quit) {  // nothing follows a quit
    req.records_ok = true;
    return RequestParse::kComplete;
  }
  if ((r = frames.next(&flag, 1, 1)) != done) return r;
  req.diff = flag == 1;
  if (req.diff) {
    // Whatever arrived, a path ends with a NUL.
    memset(req.diff_path1, 0, sizeof req.diff_path1);
    memset(req.diff_path2, 0, sizeof req.diff_path2);
    if ((r = frames.next(req.diff_path1, 0, 512)) != done) return r;
    if ((r = frames.next(req.diff_path2, 0, 512)) != done) return r;
    req.diff_path1[511] = req.diff_path2[511] = 0;
  }
  int32_t count;
  if ((r = frames.next(&count, 4, 4)) != done) return r;
  // Checked before negating: -INT_MIN does not exist.
  if (count < -kMaxRequestFiles || count > kMaxRequestFiles) return RequestParse::kBad;
  req.force_fundamental = count < 0;
  req.count = count < 0 ? -count : count;
  if (req.count > 0) {
    const int size = req.count * static_cast<int>(sizeof(Filereq));
    req.records.resize(static_cast<size_t>(req.count));
    if ((r = frames.next(req.records.data(), size, size)) != done) return r;
    for (int i = 0; i < req.count; i++) {
      req.records[i].path[sizeof req.records[i].path - 1] = 0;
      req.records[i].search[sizeof req.records[i].search - 1] = 0;
    }
  }
  req.records_ok = true;
  return RequestParse::kComplete;
}

bool read_request(int fd, ServerRequest& req, int timeout_ms) {
  const int64_t deadline = monotonic_ms() + timeout_ms;
  std::vector<char> bytes(kFirstRequestBytes);
  size_t have = 0;
  for (;;) {
    RequestParse r = parse_request(bytes.data(), have, req);
    if (r != RequestParse::kIncomplete) return r == RequestParse::kComplete;
    if (have == bytes.size() && !grow_request_buffer(bytes)) return false;
    pollfd pfd = {fd, POLLIN, 0};
    int64_t left = deadline - monotonic_ms();
    int ready = poll(&pfd, 1, static_cast<int>(left < 0 ? 0 : left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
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

// The acknowledgement names the display the windows open on: a client on another display tells
// its user where they went (the toolkit holds one display per process).
static bool send_ack(int fd) {
  char text[256] = "ack";
  const char* display = fl_display ? DisplayString(fl_display) : nullptr;
  int len = 4;
  if (display && *display) len += snprintf(text + 4, sizeof text - 4, "%s", display) + 1;
  if (len > (int)sizeof text) len = 4;
  return protocol(fd).send(text, len) == len;
}

static void serve_request(int cfd, std::unique_ptr<ServerRequest> req);

// Requests that arrived while a long search or save let events through: served once it has
// ended, in the order they came, since one of them could close the pane it works on.
struct DeferredRequest {
  int fd;
  std::unique_ptr<ServerRequest> req;
};
static std::vector<DeferredRequest> deferred_requests;

static bool long_work_running() {
  return LongSearch::depth > 0 || LongSave::depth > 0 || LongLoad::depth > 0;
}

static void serve_deferred(void*) {
  if (long_work_running() || texts_travelling()) {
    Fl::repeat_timeout(0.01, serve_deferred);
    return;
  }
  std::vector<DeferredRequest> now;
  now.swap(deferred_requests);
  for (DeferredRequest& d : now) serve_request(d.fd, std::move(d.req));
}

// Acts on a whole request; cfd is closed here or kept for a waiting client.
static void serve_request(int cfd, std::unique_ptr<ServerRequest> req) {
  // Served while the gap travels, a request would close it in one go.
  if (long_work_running() || texts_travelling()) {
    if (deferred_requests.empty()) Fl::add_timeout(0.01, serve_deferred);
    deferred_requests.push_back({cfd, std::move(req)});
    return;
  }
  // Not through whole_text: a request waits while the text travels, as making it whole then
  // would move it in one go.
  TextBuffer::make_all_whole();
  // The quit's questions run a loop of their own: nothing new starts while it ends the server.
  if (quit_under_way()) {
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
    send_ack(cfd);
    close(cfd);
    return;
  }
  // A client that is gone by now cannot wait for its windows.
  const bool waiting = send_ack(cfd) && req->waiting_pid >= 0;
  const int client_fd = waiting ? cfd : -1;
  // Kept before any window holds it: a window that goes away while the request is served
  // answers it at once.
  if (waiting) keep_waiting_client(cfd);
  if (load_files(req->records.data(), req->count, req->force_fundamental,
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
    if (w->holds_client(cfd)) return;
  release_waiting_client(cfd);
}

namespace {

// A connection whose request is still arriving. Its bytes are read as they come, from the
// event loop, so that a slow client holds up nobody.
struct PendingRequest {
  int fd;
  std::vector<char> bytes;
  size_t have = 0;
};

std::vector<PendingRequest*> pending;

}  // namespace

static void request_cb(int fd, void* data);
static void request_timeout_cb(void* data);

// While as many requests as allowed are arriving, no more connections are accepted: they wait
// in the listening socket's backlog, rather than being refused, until one of those is served or
// dropped at its time limit.
static bool accepting = true;

static void accept_connections(bool on) {
  if (on == accepting || !the_socket || the_socket->fd < 0) return;
  accepting = on;
  if (on) Fl::add_fd(the_socket->fd, FL_READ, sock_cb);
  else Fl::remove_fd(the_socket->fd);
}

// The connection leaves the event loop's watch; closed unless it is handed on.
static void forget(PendingRequest* p, bool close_it) {
  Fl::remove_fd(p->fd);
  Fl::remove_timeout(request_timeout_cb, p);
  pending.erase(std::find(pending.begin(), pending.end(), p));
  if (close_it) close(p->fd);
  delete p;
  if (pending.size() < kMaxPendingRequests) accept_connections(true);
}

static void request_timeout_cb(void* data) { forget(static_cast<PendingRequest*>(data), true); }

static constexpr double kAcceptRetry = 0.1;

static void accept_again_cb(void*) {
  if (pending.size() < kMaxPendingRequests) accept_connections(true);
}

static void request_cb(int, void* data) {
  PendingRequest* p = static_cast<PendingRequest*>(data);
  bool ended = false;
  // On the heap: a window opened for it may run nested event loops.
  auto req = std::make_unique<ServerRequest>();
  for (;;) {
    // Grown only for a request that is well begun, so that garbage takes no more room.
    if (p->have == p->bytes.size() &&
        (parse_request(p->bytes.data(), p->have, *req) != RequestParse::kIncomplete ||
         !grow_request_buffer(p->bytes)))
      break;
    ssize_t got = ::read(p->fd, p->bytes.data() + p->have, p->bytes.size() - p->have);
    if (got > 0) {
      p->have += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
  }
  RequestParse r = parse_request(p->bytes.data(), p->have, *req);
  if (r == RequestParse::kIncomplete && !ended && p->have < p->bytes.size()) return;
  const int cfd = p->fd;
  forget(p, r != RequestParse::kComplete);
  if (r != RequestParse::kComplete) return;
  // The replies and a waiting client's later "goo" are written whole.
  fcntl(cfd, F_SETFL, fcntl(cfd, F_GETFL) & ~O_NONBLOCK);
  serve_request(cfd, std::move(req));
}

// Accepting and reading a request leave the text alone: only a request served closes the
// line gap, so that a client that merely connects costs a large file nothing.
void sock_cb(int, void*) {
  if (!the_socket) return;
  if (pending.size() >= kMaxPendingRequests) {
    accept_connections(false);
    return;
  }
  const int cfd = the_socket->accept();
  if (cfd < 0) {
    // Out of descriptors: the connection stays readable in the backlog and would wake the loop
    // at once, over and over. It waits there until a descriptor is freed or a moment passes.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      accept_connections(false);
      Fl::remove_timeout(accept_again_cb);
      Fl::add_timeout(kAcceptRetry, accept_again_cb);
    }
    return;
  }
  fcntl(cfd, F_SETFL, fcntl(cfd, F_GETFL) | O_NONBLOCK);
  PendingRequest* p = new PendingRequest{cfd, std::vector<char>(kFirstRequestBytes)};
  pending.push_back(p);
  Fl::add_fd(cfd, FL_READ, request_cb, p);
  Fl::add_timeout(kRequestTimeLimit, request_timeout_cb, p);
  if (pending.size() >= kMaxPendingRequests) accept_connections(false);
  request_cb(cfd, p);  // a request that arrived with the connection is served at once
}

int n_pending_requests() { return static_cast<int>(pending.size()); }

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
