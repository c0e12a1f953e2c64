// A client's request arriving as any bytes in any pieces: the parser, asked again after every
// piece as the server does, must never crash, must not change its mind (a request found bad or
// whole stays so as more bytes come), must end every text field with a NUL, and the blocking
// reader must agree with it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/server_requests.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

bool terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

void check_request(const ServerRequest& r) {
  if (!r.records_ok) fail("a whole request has its records");
  if (r.count < 0 || r.count > kMaxRequestFiles) fail("file count out of range");
  if (r.diff && (!terminated(r.diff_path1, sizeof r.diff_path1) || !terminated(r.diff_path2, sizeof r.diff_path2)))
    fail("comparison path without its NUL");
  if ((size_t)r.count > r.records.size()) fail("fewer records than the count");
  for (int i = 0; i < r.count; i++)
    if (!terminated(r.records[i].path, sizeof r.records[i].path) ||
        !terminated(r.records[i].search, sizeof r.records[i].search))
      fail("file record without its NUL");
}

bool same(const ServerRequest& a, const ServerRequest& b) {
  // A request with no file has no records: memcmp must not be handed their null data.
  const size_t n = a.quit ? 0 : (size_t)a.count;
  return a.waiting_pid == b.waiting_pid && a.quit == b.quit && a.diff == b.diff &&
         a.count == b.count && a.force_fundamental == b.force_fundamental &&
         (!a.diff || (!strcmp(a.diff_path1, b.diff_path1) && !strcmp(a.diff_path2, b.diff_path2))) &&
         (n == 0 || !memcmp(a.records.data(), b.records.data(), sizeof(Filereq) * n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how the rest is cut into pieces.
  uint32_t seed = data[0] * 2654435761u + 1;
  const char* bytes = (const char*)data + 1;
  const size_t len = size - 1;

  static ServerRequest whole, part;   // large: kept off the stack
  const RequestParse final_r = parse_request(bytes, len, whole);
  if (final_r == RequestParse::kComplete) check_request(whole);

  size_t have = 0;
  bool seen_bad = false, seen_complete = false;
  while (have < len) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % 64;
    have = have + piece < len ? have + piece : len;
    RequestParse r = parse_request(bytes, have, part);
    if (seen_bad && r != RequestParse::kBad) fail("a bad request became good with more bytes");
    if (seen_complete && r != RequestParse::kComplete) fail("a whole request stopped being whole");
    if (r == RequestParse::kComplete) {
      check_request(part);
      if (final_r != RequestParse::kComplete || !same(part, whole))
        fail("the request read early differs from the one read whole");
    }
    seen_bad |= r == RequestParse::kBad;
    seen_complete |= r == RequestParse::kComplete;
  }
  if (len > 0 && ((final_r == RequestParse::kBad) != seen_bad)) fail("the pieces and the whole disagree");

  // The blocking reader over a socket, the writer gone once everything is sent.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) fail("socketpair");
  int bufsize = (int)len + 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
  if (len && write(sv[0], bytes, len) != (ssize_t)len) fail("write to the socket");
  shutdown(sv[0], SHUT_WR);
  static ServerRequest read_back;
  bool ok = read_request(sv[1], read_back, 2000);
  close(sv[0]);
  close(sv[1]);
  if (ok != (final_r == RequestParse::kComplete)) fail("read_request disagrees with the parser");
  if (ok && !same(read_back, whole)) fail("read_request read another request");
  return 0;
}
