#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/x.H>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "../shell/request_frames.h"
#include "../shell/socket_test_support.h"
#include "shared_display.h"
#include "shell/client.h"
#include "shell/process_state.h"
#include "shell/server_requests.h"
#include "shell/socket.h"

// The server's socket callback in this process: requests open real editor windows.

namespace {

class SockCb : public TempHomeTest {
protected:
  tcp_server_socket* saved_ = nullptr;

  void SetUp() override {
    open_shared_display();
    TempHomeTest::SetUp();
    saved_ = the_socket;
    the_socket = new tcp_server_socket(nuvk_port(false), 1);
    ASSERT_FALSE(the_socket->error);
  }
  void TearDown() override {
    close_all_windows();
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
    accept_and_serve();
    return fd;
  }

  // Accepts one connection and runs the event loop until its request was served or dropped.
  static void accept_and_serve() {
    sock_cb(the_socket->fd, nullptr);
    while (n_pending_requests() > 0) Fl::wait(0.05);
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

// The acknowledgement names the server's display, for a client on another one.
std::string ack_text() {
  return std::string("ack", 4) + DisplayString(fl_display) + std::string(1, '\0');
}
std::string ack() {
  const std::string text = ack_text();
  return frame(text);
}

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
    EXPECT_EQ(answer(c.bytes, &closed), ack());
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
  EXPECT_EQ(answer(file_request(-1, two)), ack());
  EXPECT_EQ(n_waiting_clients(), 0);
}

TEST_F(SockCb, WaitingClientIsKeptUntilTheServerQuits) {
  int fd = serve(file_request(4321, {make_record("/tmp/a")}));
  std::string f;
  ASSERT_TRUE(read_frame(fd, f));
  EXPECT_EQ(f, ack_text());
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
  EXPECT_EXIT(accept_and_serve(); _exit(3), testing::ExitedWithCode(0), "");
  // This process still holds its copy of the connection: the frame, not the end, shows it.
  ASSERT_TRUE(read_frame(waiting, f));
  EXPECT_EQ(f, std::string("go", 3));
  struct stat st;
  EXPECT_NE(lstat(socket_file().c_str(), &st), 0);
  close(waiting);
  close(quitting);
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
    accept_and_serve();
    EXPECT_EQ(n_waiting_clients(), c.waiting);
    release_all_waiting_clients();
    EXPECT_EQ(client.get(), 0);
    // A file shown in a window already is not opened again.
    close_all_windows();
  }
  memcpy(_app_nuvk, saved_app, sizeof saved_app);
}


// The tabs made for a waiting client hold its connection: closing the last one answers "goo".
TEST_F(SockCb, AWaitingClientHearsGooWhenItsWindowCloses) {
  int fd = serve(file_request(4321, {make_record("/tmp/a"), make_record("/tmp/b")}));
  std::string f;
  ASSERT_TRUE(read_frame(fd, f));
  EXPECT_EQ(f, ack_text());
  NuvEdit* w = NuvEdit::the_windows;
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->tab_count(), 2);
  EXPECT_EQ(w->next, nullptr);
  w->remove_tab(w->tab_at(0));
  pollfd pfd = {fd, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 100), 0) << "another tab of the request still holds it";
  w->close(0);
  std::string rest;
  EXPECT_TRUE(read_to_end(fd, rest));
  EXPECT_EQ(rest, frame("goo", 4));
  EXPECT_EQ(n_waiting_clients(), 0);
  close(fd);
}

// A file shown already brings its window forward and closes the one made for the request: a
// waiting client is answered at once, never left holding a connection nobody answers.
TEST_F(SockCb, AWaitingClientWhoseWindowWasClosedWhileLoadingIsAnswered) {
  EXPECT_EQ(answer(file_request(-1, {make_record("/tmp/shown")})), ack());
  ASSERT_NE(NuvEdit::the_windows, nullptr);
  NuvEdit* shown = NuvEdit::the_windows;
  int fd = serve(file_request(4321, {make_record("/tmp/shown")}));
  std::string all;
  EXPECT_TRUE(read_to_end(fd, all));
  EXPECT_EQ(all, ack() + frame("goo", 4));
  EXPECT_EQ(n_waiting_clients(), 0);
  EXPECT_EQ(NuvEdit::the_windows, shown);
  EXPECT_EQ(shown->next, nullptr);
  close(fd);
}

}  // namespace
