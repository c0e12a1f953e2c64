// One request's frames through a local socket pair: the cost the server pays per request.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/client.h"
#include "shell/server_requests.h"

// Each iteration writes one request of req.count records to one end of a Unix socket pair and
// reads it back from the other end in the same thread, with 2000 passed to read_request. Each
// record is reset and then given a distinct path.
static void BM_RequestRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  ClientRequest req;
  req.count = static_cast<int>(state.range(0));
  for (int i = 0; i < req.count; i++) {
    reset_filereq(req.records[i]);
    snprintf(req.records[i].path, sizeof req.records[i].path, "/tmp/file-%d.c", i);
  }
  ServerRequest got;
  for (auto _ : state) {
    send_request(sv[0], req);
    read_request(sv[1], got, 2000);
    benchmark::DoNotOptimize(got.count);
  }
  close(sv[0]);
  close(sv[1]);
}
BENCHMARK(BM_RequestRoundTrip)->Arg(1)->Arg(64);
