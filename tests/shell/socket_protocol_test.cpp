/*
 * Tests the framed socket protocol and the server and client sockets it runs over.
 * protocol(fd).send writes a native 4-byte length and then the bytes. receive takes only a whole
 * frame that fits the buffer within one time limit for the whole frame. socket_path builds the
 * socket file's path from HOME and a port. tcp_server_socket and tcp_client_socket are run in a
 * fresh HOME made by TempHomeTest, so that each test has its own socket file. The server cases
 * cover the file's mode, a stale file, a live rival, a non-socket file, a HOME too long for a
 * socket address and another user at accept.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "shell/command_line.h"
#include "shell/socket.h"
#include "socket_test_support.h"

namespace {

// Both ends are closed on destruction; close_writer and the tests that close fd[0] themselves set
// the end to -1, so no descriptor is closed twice.
struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    close_writer();
    if (fd[0] >= 0) close(fd[0]);
  }
  void close_writer() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
};

TEST(ProtocolFrames, SendWritesNativeLengthThenTheBytes) {
  SocketPair sp;
  // send returns the payload length: 4 for "ack" with its NUL, and 0 for an empty payload, which
  // still writes a 4-byte zero length.
  EXPECT_EQ(protocol(sp.fd[1]).send("ack", 4), 4);
  EXPECT_EQ(protocol(sp.fd[1]).send("", 0), 0);
  sp.close_writer();
  std::string got;
  ASSERT_TRUE(read_to_end(sp.fd[0], got));
  // 12 bytes: a length of 4 in little-endian order (as this expectation assumes of the host),
  // "ack" and its NUL, then the empty frame's four zero bytes.
  EXPECT_EQ(got, std::string("\x04\0\0\0ack\0\0\0\0\0", 12));
}

TEST(ProtocolFrames, SendToAClosedPeerFailsWithoutSignal) {
  SocketPair sp;
  close(sp.fd[0]);
  sp.fd[0] = -1;
  // The test process must live on to see -1, so writing to a closed peer does not kill it with
  // SIGPIPE.
  EXPECT_EQ(protocol(sp.fd[1]).send("goo", 4), -1);
}

TEST(ProtocolFrames, ReceiveTakesOnlyWholeFramesThatFit) {
  // A native length of 5, to announce more bytes than some cases then send.
  const std::string len5("\x05\0\0\0", 4);
  struct Case {
    const char* name;
    std::string bytes;
    bool close_after;
    int capacity;
    bool ok;
    int len;
  } cases[] = {
      {"whole frame", frame("hello"), true, 8, true, 5},
      {"exactly the capacity", frame("ack", 4), true, 4, true, 4},
      {"empty frame", frame("", 0), true, 4, true, 0},
      {"longer than the buffer", frame("hello"), true, 4, false, 0},
      {"negative length", std::string("\xff\xff\xff\xff", 4) + "abcd", true, 8, false, 0},
      {"INT_MIN length", std::string("\0\0\0\x80", 4), true, 8, false, 0},
      {"length cut by the end", std::string("\x05\0", 2), true, 8, false, 0},
      {"bytes cut by the end", len5 + "he", true, 8, false, 0},
      {"stalled in the length", std::string("\x05\0", 2), false, 8, false, 0},
      {"stalled in the bytes", len5 + "he", false, 8, false, 0},
  };
  // A fresh socket pair for each case keeps leftover bytes of one case from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair sp;
    write_bytes(sp.fd[1], c.bytes);
    if (c.close_after) sp.close_writer();
    // Exactly `capacity` bytes, so that a write past it is caught.
    std::unique_ptr<char[]> buf(new char[c.capacity]);
    int got = -1;
    EXPECT_EQ(protocol(sp.fd[0]).receive(buf.get(), c.capacity, &got, 200), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.len);
      // The payload must equal the case's bytes after their 4-byte length.
      EXPECT_EQ(std::string(buf.get(), got), c.bytes.substr(4));
    }
  }
}

TEST(ProtocolFrames, AFrameInPiecesArrivesWhole) {
  SocketPair sp;
  const std::string bytes = frame("abcdef");
  // Ten bytes, one every 5 ms, take about 50 ms: well inside the 2000 ms limit, so receive must
  // put the pieces together.
  std::thread writer([&] {
    for (char c : bytes) {
      write_bytes(sp.fd[1], std::string(1, c));
      usleep(5000);
    }
  });
  char buf[8];
  int got = 0;
  EXPECT_TRUE(protocol(sp.fd[0]).receive(buf, sizeof buf, &got, 2000));
  // The join comes before the check, and before sp goes out of scope, so the writer never writes
  // to a closed descriptor.
  writer.join();
  EXPECT_EQ(std::string(buf, got), "abcdef");
}

// The time limit is for the whole frame: a trickle of bytes does not stretch it.
TEST(ProtocolFrames, TricklingPeerMissesTheFrameTimeLimit) {
  SocketPair sp;
  const std::string bytes = frame("abcdef");
  // Each gap is only 50 ms, but ten bytes take about 500 ms in all, past the 200 ms limit for the
  // frame.
  std::thread writer([&] {
    for (char c : bytes) {
      write_bytes(sp.fd[1], std::string(1, c));
      usleep(50000);
    }
  });
  char buf[8];
  EXPECT_FALSE(protocol(sp.fd[0]).receive(buf, sizeof buf, nullptr, 200));
  writer.join();
}

TEST(SocketPath, FormsHomeAndPortAndRefusesWhatDoesNotFit) {
  const char* old = getenv("HOME");
  const std::string saved = old ? old : "";
  // "/.nuvk-50012" is 12 characters; a socket address holds 107 and the NUL.
  struct Case {
    size_t home_len;
    size_t out_size;
    bool ok;
  } cases[] = {{10, 128, true}, {95, 128, true}, {96, 128, false}, {200, 256, false},
               {10, 23, true}, {10, 22, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home_len);
    SCOPED_TRACE(c.out_size);
    // The slash plus home_len - 1 letters make a HOME exactly home_len characters long.
    const std::string home = "/" + std::string(c.home_len - 1, 'h');
    setenv("HOME", home.c_str(), 1);
    char out[256];
    // out is filled with 'x' first, so the empty result expected on failure must have been written
    // by socket_path.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(socket_path(50012, out, c.out_size), c.ok);
    EXPECT_EQ(std::string(out), c.ok ? home + "/.nuvk-50012" : "");
  }
  unsetenv("HOME");
  char out[128];
  // Without HOME there is no path to form.
  EXPECT_FALSE(socket_path(50012, out, sizeof out));
  if (old) setenv("HOME", saved.c_str(), 1);
}

// Each test gets a fresh temporary HOME, which TempHomeTest removes and replaces afterwards.
class ServerSocket : public TempHomeTest {};

TEST_F(ServerSocket, SocketFileIsPrivateAndRemovedAtTheEnd) {
  const std::string path = socket_file();
  // With the umask cleared, the 0600 mode checked below must come from the server itself, not from
  // the process's umask.
  mode_t old = umask(0);
  auto server = std::make_unique<tcp_server_socket>(nuvk_port(false), 1);
  umask(old);
  ASSERT_FALSE(server->error);
  EXPECT_EQ(std::string(server->path), path);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(umask(old), old) << "the umask is given back";

  tcp_client_socket client;
  EXPECT_TRUE(client.connect("", nuvk_port(false)));
  EXPECT_FALSE(client.error);
  // Destroying the server must remove its socket file.
  server.reset();
  EXPECT_NE(lstat(path.c_str(), &st), 0);
}

TEST_F(ServerSocket, StaleSocketFileIsReplaced) {
  const std::string path = socket_file();
  int leftover = listen_at(path);
  ASSERT_GE(leftover, 0);
  close(leftover);  // a server that died: its file stays, nobody listens
  // The leftover file has nobody listening, so the new server replaces it, again with mode 0600.
  tcp_server_socket server(nuvk_port(false), 1);
  ASSERT_FALSE(server.error);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  tcp_client_socket client;
  EXPECT_TRUE(client.connect("", nuvk_port(false)));
}

TEST_F(ServerSocket, LiveServerMakesTheSecondFailAndKeepsItsFile) {
  const std::string path = socket_file();
  tcp_server_socket first(nuvk_port(false), 1);
  ASSERT_FALSE(first.error);
  {
    tcp_server_socket second(nuvk_port(false), 1);
    EXPECT_TRUE(second.error);
    // A failed server keeps no descriptor and no path.
    EXPECT_EQ(second.fd, -1);
    EXPECT_STREQ(second.path, "");
  }
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
  // The probe of the second server left a connection behind: the first accepts it.
  int probe = first.accept();
  EXPECT_GE(probe, 0);
  if (probe >= 0) close(probe);
  tcp_client_socket client;
  EXPECT_TRUE(client.connect("", nuvk_port(false)));

  // A debug server uses its own port and runs beside the normal one.
  tcp_server_socket debug_server(nuvk_port(true), 1);
  EXPECT_FALSE(debug_server.error);
  EXPECT_EQ(std::string(debug_server.path), socket_file(true));
}

TEST_F(ServerSocket, FileThatIsNotASocketIsNeverRemoved) {
  const std::string path = socket_file();
  { std::ofstream(path) << "user data"; }
  tcp_server_socket server(nuvk_port(false), 1);
  EXPECT_TRUE(server.error);
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "user data");
}

TEST_F(ServerSocket, HomeTooLongForASocketAddress) {
  // Over 120 characters under HOME cannot fit the 107 a socket address holds, so both the server
  // and the client fail.
  const std::string deep = home + "/" + std::string(120, 'd');
  setenv("HOME", deep.c_str(), 1);
  tcp_server_socket server(nuvk_port(false), 1);
  EXPECT_TRUE(server.error);
  EXPECT_STREQ(server.path, "");
  tcp_client_socket client;
  EXPECT_FALSE(client.connect("", nuvk_port(false)));
  EXPECT_TRUE(client.error);
}

TEST_F(ServerSocket, ClientConnectIsJudgedPerAttempt) {
  tcp_client_socket client;
  // Connecting before any server listens fails and sets error; the later success clears it, so
  // error reflects only the last attempt.
  EXPECT_FALSE(client.connect("", nuvk_port(false)));
  EXPECT_TRUE(client.error);
  tcp_server_socket server(nuvk_port(false), 1);
  ASSERT_FALSE(server.error);
  EXPECT_TRUE(client.connect("", nuvk_port(false)));
  EXPECT_FALSE(client.error);
  int c = server.accept();
  EXPECT_GE(c, 0);
  if (c >= 0) close(c);
}

// Another user who reaches the socket (a file mode changed by hand) is refused at accept.
TEST_F(ServerSocket, AcceptRefusesAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  tcp_server_socket server(nuvk_port(false), 1);
  ASSERT_FALSE(server.error);
  // Mode 0711 on HOME lets the other user reach the socket, and 0666 on the socket lets it
  // connect.
  ASSERT_EQ(chmod(home.c_str(), 0711), 0);
  ASSERT_EQ(chmod(server.path, 0666), 0);
  const std::string path = server.path;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    int fd = connect_to(path);
    // Exit 0 means the other user's connect went through, so the -1 checked below comes from the
    // server refusing that user at accept.
    _exit(fd >= 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect at all";
  EXPECT_EQ(server.accept(), -1);
}

}  // namespace
