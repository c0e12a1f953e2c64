/*
 * Checks the server's request reader against requests built byte by byte, without the client's
 * code. parse writes the bytes into one end of a Unix socket pair and lets read_request read them
 * from the other with a 200 ms limit, so a request that stalls shows up as a refusal. Well-formed
 * requests are checked field by field and malformed or stalled ones must be refused. parse_request
 * is then fed every prefix, to show that a short request is told apart from a bad one. The last
 * tests check that fixed-size text fields come back NUL-ended and how waiting clients are kept and
 * released.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/server_requests.h"
#include "request_frames.h"
#include "socket_test_support.h"

namespace {

// The request sits behind a unique_ptr so that a Received can be moved out of parse and reassigned
// between cases.
struct Received {
  bool ok;
  std::unique_ptr<ServerRequest> req;
};

// Writes `bytes` as a client would and reads them with read_request on the other end.
Received parse(const std::string& bytes, bool then_close = true) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  write_bytes(sv[1], bytes);
  // When then_close is false the writer stays open until after the read, so a short request gives
  // no end of connection and read_request must give up on its 200 ms limit.
  if (then_close) close(sv[1]);
  Received r{false, std::make_unique<ServerRequest>()};
  r.ok = read_request(sv[0], *r.req, 200);
  close(sv[0]);
  if (!then_close) close(sv[1]);
  return r;
}

TEST(ReadRequest, TakesWellFormedRequests) {
  // file_request sends the count as -2 when fundamental is true; the reader must turn that into
  // count 2 with force_fundamental set.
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
  // make_record zeroes the record and then calls reset_filereq, which leaves columns at -1; the
  // value must arrive unchanged.
  EXPECT_EQ(r.req->records[1].columns, -1);

  // A quit request stops after the pid and a quit byte of 1, with no further frames.
  r = parse(frame_i32(-1) + frame_u8(1));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.req->quit);

  r = parse(diff_request("/one", "/two"));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.req->diff);
  EXPECT_STREQ(r.req->diff_path1, "/one");
  EXPECT_STREQ(r.req->diff_path2, "/two");
  // diff_request ends with a count frame of 0, so a comparison carries no records.
  EXPECT_EQ(r.req->count, 0);

  // Any number of names goes in one request: beyond the first buffer's records, which grows.
  for (int n : {64, 65, 200}) {
    std::vector<Filereq> many;
    for (int i = 0; i < n; i++) many.push_back(make_record(("/f" + std::to_string(i)).c_str()));
    r = parse(std::string(file_request(-1, many)));
    ASSERT_TRUE(r.ok) << n;
    EXPECT_EQ(r.req->count, n);
    // Checking the last record shows the grown buffer kept every record in order; for n = 65 that
    // is records[64] with path "/f64".
    EXPECT_STREQ(r.req->records[(size_t)n - 1].path, ("/f" + std::to_string(n - 1)).c_str());
  }
}

TEST(ReadRequest, RefusesMalformedOrStalledRequests) {
  const std::vector<Filereq> two = {make_record("/a"), make_record("/b")};
  // Four 0xff bytes form a negative native length.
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
      {"count past the bound", head() + frame_i32(kMaxRequestFiles + 1) + records_frame(two),
       true},
      {"negative count past the bound",
       head() + frame_i32(-kMaxRequestFiles - 1) + records_frame(two), true},
      {"count INT_MIN", head() + frame_i32(INT_MIN) + records_frame(two), true},
      {"records frame short of the count", head() + frame_i32(3) + records_frame(two), true},
      {"records frame beyond the count", head() + frame_i32(1) + records_frame(two), true},
      {"records missing", head() + frame_i32(2), true},
      {"stalled in the records", head() + frame_i32(2) + records_frame(two).substr(0, 100),
       false},
      {"stalled before the count", head(), false},
  };
  // The two stalled cases keep the writer open, so only the time limit can end them; the others
  // end with the connection closed.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.bytes, c.then_close).ok);
  }
}

// A request arriving a byte at a time is incomplete at every cut and whole at its end; a bad
// frame length is refused as soon as it arrives, without waiting for the bytes it announces.
TEST(ParseRequest, EveryPrefixIsIncompleteAndBadLengthsFailAtOnce) {
  const std::string whole = file_request(5, {make_record("/a"), make_record("/b")});
  const std::string diff = diff_request("/one", "/two");
  for (const std::string* bytes : {&whole, &diff}) {
    auto req = std::make_unique<ServerRequest>();
    // Every cut from 0 to size - 1 bytes must be incomplete, never bad, and the same request
    // object is reused for each.
    for (size_t n = 0; n < bytes->size(); n++)
      ASSERT_EQ(parse_request(bytes->data(), n, *req), RequestParse::kIncomplete) << n;
    EXPECT_EQ(parse_request(bytes->data(), bytes->size(), *req), RequestParse::kComplete);
  }
  auto req = std::make_unique<ServerRequest>();
  // Only the length of the first comparison path arrives, and it announces more than the path
  // field can hold; it must be refused before any path bytes come.
  const std::string huge = frame_i32(-1) + frame_u8(0) + frame_u8(1) + std::string("\0\0\1\0", 4);
  EXPECT_EQ(parse_request(huge.data(), huge.size(), *req), RequestParse::kBad);
  // Only the records frame's length arrives, and it does not match a count of three; it is refused
  // on that length alone.
  const std::string records = head() + frame_i32(3) + std::string("\x50\x02\0\0", 4);
  EXPECT_EQ(parse_request(records.data(), records.size(), *req), RequestParse::kBad)
      << "two records announced for a count of three";
}

// Fixed-size text fields end with a NUL whatever the client put in them.
TEST(ReadRequest, TextFieldsAreEndedAfterReceipt) {
  Filereq full;
  // Filling every byte with 'p' leaves no NUL anywhere in path or search.
  memset(&full, 'p', sizeof full);
  full.x = full.y = 0;
  Received r = parse(head() + frame_i32(1) + frame(&full, sizeof full));
  ASSERT_TRUE(r.ok);
  // Lengths of 255 and 63 show the NUL that was put at index 255 of path and index 63 of search.
  EXPECT_EQ(strlen(r.req->records[0].path), 255u);
  EXPECT_EQ(strlen(r.req->records[0].search), 63u);

  // 512 bytes is the full comparison path frame; 511 of them survive, since the last is replaced
  // by the NUL.
  const std::string long_path(512, 'x');
  r = parse(frame_i32(-1) + frame_u8(0) + frame_u8(1) + frame(long_path) + frame(long_path) +
            frame_i32(0));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(strlen(r.req->diff_path1), 511u);
  EXPECT_EQ(strlen(r.req->diff_path2), 511u);
}

TEST(WaitingClients, ReleaseSendsGooToAKeptClientOnly) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  keep_waiting_client(sv[0]);
  // Keeping the same descriptor twice still counts as one waiting client.
  keep_waiting_client(sv[0]);
  EXPECT_EQ(n_waiting_clients(), 1);

  release_waiting_client(other[0]);  // not a waiting client: left alone
  // F_GETFD fails only on a closed descriptor, so this shows other[0] is still open.
  EXPECT_NE(fcntl(other[0], F_GETFD), -1);
  EXPECT_EQ(n_waiting_clients(), 1);

  release_waiting_client(sv[0]);
  EXPECT_EQ(n_waiting_clients(), 0);
  std::string got;
  // read_to_end returns true only once the peer has closed, so the release both sends and closes
  // sv[0].
  EXPECT_TRUE(read_to_end(sv[1], got));
  // frame("goo", 4) carries the NUL as well: a 4-byte length and then four bytes.
  EXPECT_EQ(got, frame("goo", 4));
  release_waiting_client(sv[0]);  // twice: nothing more is sent or closed
  close(sv[1]);
  close(other[0]);
  close(other[1]);
}

}  // namespace
