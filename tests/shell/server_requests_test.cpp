#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/client.h"
#include "shell/process_state.h"
#include "shell/server_requests.h"
#include "shell/socket.h"
#include "socket_test_support.h"

namespace {

Filereq make_record(const char* path, const char* search = "") {
  Filereq r;
  memset(&r, 0, sizeof r);
  reset_filereq(r);
  snprintf(r.path, sizeof r.path, "%s", path);
  snprintf(r.search, sizeof r.search, "%s", search);
  return r;
}

std::string path_bytes(const std::string& p) { return p + std::string(512 - p.size(), '\0'); }

std::string records_frame(const std::vector<Filereq>& recs) {
  return frame(recs.data(), recs.size() * sizeof(Filereq));
}

// Frames 1 to 3 of a request that is not a quit and has no comparison.
std::string head(int32_t pid = -1) { return frame_i32(pid) + frame_u8(0) + frame_u8(0); }

std::string file_request(int32_t pid, const std::vector<Filereq>& recs, bool fundamental = false) {
  const int32_t n = static_cast<int32_t>(recs.size());
  return head(pid) + frame_i32(fundamental ? -n : n) + records_frame(recs);
}

std::string diff_request(const std::string& p1, const std::string& p2) {
  return frame_i32(-1) + frame_u8(0) + frame_u8(1) + frame(path_bytes(p1)) +
         frame(path_bytes(p2)) + frame_i32(0);
}

struct Received {
  bool ok;
  std::unique_ptr<ServerRequest> req;
};

// Writes `bytes` as a client would and reads them with read_request on the other end.
Received parse(const std::string& bytes, bool then_close = true) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  write_bytes(sv[1], bytes);
  if (then_close) close(sv[1]);
  Received r{false, std::make_unique<ServerRequest>()};
  r.ok = read_request(sv[0], *r.req, 200);
  close(sv[0]);
  if (!then_close) close(sv[1]);
  return r;
}

TEST(ReadRequest, TakesWellFormedRequests) {
  Received r = parse(file_request(77, {make_record("/a", "x"), make_record("/b")}, true));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req->waiting_pid, 77);
  EXPECT_FALSE(r.req->quit);
  EXPECT_FALSE(r.req->diff);
  EXPECT_EQ(r.req->count, 2);
  EXPECT_TRUE(r.req->force_fundamental);
  EXPECT_TRUE(r.req->records_ok);
  EXPECT_STREQ(r.req->records[0].path, "/a");
  EXPECT_STREQ(r.req->records[0].search, "x");
  EXPECT_STREQ(r.req->records[1].path, "/b");
  EXPECT_EQ(r.req->records[1].columns, -1);

  r = parse(frame_i32(-1) + frame_u8(1));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.req->quit);

  r = parse(diff_request("/one", "/two"));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.req->diff);
  EXPECT_STREQ(r.req->diff_path1, "/one");
  EXPECT_STREQ(r.req->diff_path2, "/two");
  EXPECT_EQ(r.req->count, 0);

  r = parse(std::string(file_request(-1, std::vector<Filereq>(kMaxFiles, make_record("/f")))));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.req->count, kMaxFiles);
}

TEST(ReadRequest, RefusesMalformedOrStalledRequests) {
  const std::vector<Filereq> two = {make_record("/a"), make_record("/b")};
  const std::string bad_len("\xff\xff\xff\xff", 4);
  struct Case {
    const char* name;
    std::string bytes;
    bool then_close;
  } cases[] = {
      {"pid frame longer than 4", frame(std::string(8, 'p')), true},
      {"pid frame shorter than 4", frame(std::string(2, 'p')), true},
      {"negative length", frame_i32(-1) + bad_len + "x", true},
      {"quit frame longer than 1", frame_i32(-1) + frame("ab"), true},
      {"comparison path longer than 512",
       frame_i32(-1) + frame_u8(0) + frame_u8(1) + frame(std::string(513, 'x')), true},
      {"count 65", head() + frame_i32(65) + records_frame(two), true},
      {"count -65", head() + frame_i32(-65) + records_frame(two), true},
      {"count INT_MIN", head() + frame_i32(INT_MIN) + records_frame(two), true},
      {"records frame short of the count", head() + frame_i32(3) + records_frame(two), true},
      {"records frame beyond the count", head() + frame_i32(1) + records_frame(two), true},
      {"records missing", head() + frame_i32(2), true},
      {"stalled in the records", head() + frame_i32(2) + records_frame(two).substr(0, 100),
       false},
      {"stalled before the count", head(), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.bytes, c.then_close).ok);
  }
}

// Fixed-size text fields end with a NUL whatever the client put in them.
TEST(ReadRequest, TextFieldsAreEndedAfterReceipt) {
  Filereq full;
  memset(&full, 'p', sizeof full);
  full.x = full.y = 0;
  Received r = parse(head() + frame_i32(1) + frame(&full, sizeof full));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(strlen(r.req->records[0].path), 255u);
  EXPECT_EQ(strlen(r.req->records[0].search), 63u);

  const std::string long_path(512, 'x');
  r = parse(frame_i32(-1) + frame_u8(0) + frame_u8(1) + frame(long_path) + frame(long_path) +
            frame_i32(0));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(strlen(r.req->diff_path1), 511u);
  EXPECT_EQ(strlen(r.req->diff_path2), 511u);
}

class SockCb : public TempHomeTest {
protected:
  tcp_server_socket* saved_ = nullptr;

  void SetUp() override {
    TempHomeTest::SetUp();
    saved_ = the_socket;
    the_socket = new tcp_server_socket(nuvk_port(false), 1);
    ASSERT_FALSE(the_socket->error);
  }
  void TearDown() override {
    release_all_waiting_clients();
    delete the_socket;
    the_socket = saved_;
    TempHomeTest::TearDown();
  }

  // Connects, writes `bytes`, lets sock_cb handle the connection; the client's end is returned.
  // With end_writes the client closes its side once written.
  int serve(const std::string& bytes, bool end_writes = false) {
    int fd = connect_to(socket_file());
    EXPECT_GE(fd, 0);
    write_bytes(fd, bytes);
    if (end_writes) shutdown(fd, SHUT_WR);
    sock_cb(the_socket->fd, nullptr);
    return fd;
  }

  // What the server answers, and whether it closed the connection.
  std::string answer(const std::string& bytes, bool* closed = nullptr, bool end_writes = false) {
    int fd = serve(bytes, end_writes);
    std::string got;
    bool c = read_to_end(fd, got);
    if (closed) *closed = c;
    close(fd);
    return got;
  }
};

const std::string kAck = frame("ack", 4);

TEST_F(SockCb, AnswersAckAndClosesForAClientThatDoesNotWait) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"files", file_request(-1, {make_record("/tmp/a"), make_record("/tmp/b")})},
      {"geometry alone", file_request(-1, {make_record("")})},
      {"empty window", head() + frame_i32(0)},
      {"comparison", diff_request("/tmp/a", "/tmp/b")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    EXPECT_EQ(answer(c.bytes, &closed), kAck);
    EXPECT_TRUE(closed);
    EXPECT_EQ(n_waiting_clients(), 0);
  }
}

TEST_F(SockCb, MalformedRequestsCloseTheConnectionAndTheServerGoesOn) {
  const std::vector<Filereq> two = {make_record("/tmp/a"), make_record("/tmp/b")};
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"oversized length", frame(std::string(100000, 'p'))},
      {"negative length", std::string("\x00\x00\x00\xf0", 4) + "xxxx"},
      {"count 65", head() + frame_i32(65) + records_frame(two)},
      {"records frame of the wrong size", head() + frame_i32(3) + records_frame(two)},
      {"half a frame, then nothing", head() + std::string("\x04\0", 2)},
      {"nothing at all", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    const bool ends = c.bytes.empty();  // a connection that ends at once, as a probe does
    EXPECT_EQ(answer(c.bytes, &closed, ends), "") << "no ack for a request that was not taken";
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(answer(file_request(-1, two)), kAck);
  EXPECT_EQ(n_waiting_clients(), 0);
}

TEST_F(SockCb, WaitingClientIsKeptUntilTheServerQuits) {
  int fd = serve(file_request(4321, {make_record("/tmp/a")}));
  std::string f;
  ASSERT_TRUE(read_frame(fd, f));
  EXPECT_EQ(f, std::string("ack", 4));
  EXPECT_EQ(n_waiting_clients(), 1);
  pollfd pfd = {fd, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 100), 0) << "the connection stays open and silent";

  release_all_waiting_clients();
  EXPECT_EQ(n_waiting_clients(), 0);
  std::string rest;
  EXPECT_TRUE(read_to_end(fd, rest));
  EXPECT_EQ(rest, frame("go", 3));
  close(fd);
}

// A quit request ends the server: waiting clients get "go", the socket file goes, status 0.
TEST_F(SockCb, QuitRequestEndsTheServer) {
  int waiting = serve(file_request(4321, {make_record("/tmp/a")}));
  std::string f;
  ASSERT_TRUE(read_frame(waiting, f));
  int quitting = connect_to(socket_file());
  ASSERT_GE(quitting, 0);
  write_bytes(quitting, frame_i32(-1) + frame_u8(1));
  EXPECT_EXIT(sock_cb(the_socket->fd, nullptr); _exit(3), testing::ExitedWithCode(0), "");
  // This process still holds its copy of the connection: the frame, not the end, shows it.
  ASSERT_TRUE(read_frame(waiting, f));
  EXPECT_EQ(f, std::string("go", 3));
  struct stat st;
  EXPECT_NE(lstat(socket_file().c_str(), &st), 0);
  close(waiting);
  close(quitting);
}

TEST(WaitingClients, ReleaseSendsGooToAKeptClientOnly) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  keep_waiting_client(sv[0]);
  keep_waiting_client(sv[0]);
  EXPECT_EQ(n_waiting_clients(), 1);

  release_waiting_client(other[0]);  // not a waiting client: left alone
  EXPECT_NE(fcntl(other[0], F_GETFD), -1);
  EXPECT_EQ(n_waiting_clients(), 1);

  release_waiting_client(sv[0]);
  EXPECT_EQ(n_waiting_clients(), 0);
  std::string got;
  EXPECT_TRUE(read_to_end(sv[1], got));
  EXPECT_EQ(got, frame("goo", 4));
  release_waiting_client(sv[0]);  // twice: nothing more is sent or closed
  close(sv[1]);
  close(other[0]);
  close(other[1]);
}

// The real client against the real callback.
TEST_F(SockCb, ClientRequestIsServed) {
  char saved_app[256];
  memcpy(saved_app, _app_nuvk, sizeof saved_app);
  snprintf(_app_nuvk, sizeof _app_nuvk, "/nonexistent/nuvk");
  struct Case {
    std::vector<std::string> args;
    int waiting;
  } cases[] = {{{"nuvk", "/tmp/f"}, 0}, {{"nuvk", "-w", "/tmp/f"}, 1}, {{"nuvk"}, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    std::vector<char*> argv;
    for (auto& a : c.args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    auto client = std::async(std::launch::async, [&] {
      return nuvk(static_cast<int>(c.args.size()), argv.data());
    });
    sock_cb(the_socket->fd, nullptr);
    EXPECT_EQ(n_waiting_clients(), c.waiting);
    release_all_waiting_clients();
    EXPECT_EQ(client.get(), 0);
  }
  memcpy(_app_nuvk, saved_app, sizeof saved_app);
}

}  // namespace
