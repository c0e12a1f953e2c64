// From `nuvk big.c` (100 MB, 2.7 million C-like lines) to its window shown with the first page
// drawn, end to end: the client hands the request to the running server (or starts it), the
// server reads the file, opens the window and draws it. Against `vim -es -u NONE -c q big.c` in
// the same run. Needs a display: run it under xvfb-run, with a release build.
//
// "Drawn" is observed from outside: the window is viewable, and the server then answers a
// connection, which it only accepts once the request's event-loop pass (that draws the new
// window) is over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "server_support.h"

namespace {

const int64_t kBigSize = 100 * 1000 * 1000;

// The shared lines in plain ASCII: this text has no UTF-8 to convert.
const char* const* plain_lines() {
  static const char* lines[12];
  if (!lines[0]) {
    memcpy(lines, kSourceLines, sizeof lines);
    lines[7] = "    /* the total of the visible items */\n";
  }
  return lines;
}

struct Setup {
  BenchServer server;
  std::string big;
  bool ok = false;
};

void clean_up();

Setup& setup() {
  static Setup s;
  static bool done = false;
  if (done) return s;
  done = true;
  bool server = s.server.init();
  atexit(clean_up);
  if (s.server.home().empty()) return s;
  s.big = s.server.home() + "/big.c";
  FILE* f = fopen(s.big.c_str(), "w");
  if (!f) return s;
  std::string text = make_source(kBigSize, INT64_MAX, plain_lines());
  bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0 || !written) return s;
  s.ok = server;
  return s;
}

void clean_up() { setup().server.stop_and_clean(); }

// One `nuvk big.c` until its window is drawn; the window is closed afterwards.
bool open_big(benchmark::State& state) {
  double t = setup().server.open_and_close(setup().big, "~/big.c");
  if (t < 0) {
    state.SkipWithError("the client failed or the window never came");
    return false;
  }
  state.SetIterationTime(t);
  return true;
}

void BM_OpenBigFileServerRunning(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  if (!s.server.ensure_running()) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state)
    if (!open_big(state)) return;
}
BENCHMARK(BM_OpenBigFileServerRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The client starts the server first.
void BM_OpenBigFileServerStarted(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  for (auto _ : state) {
    setup().server.stop();
    if (!open_big(state)) return;
  }
}
BENCHMARK(BM_OpenBigFileServerStarted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VimReadsBigFile(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display or no temporary home");
    return;
  }
  for (auto _ : state) {
    double t0 = now_seconds();
    int status = s.server.run({"vim", "-es", "-u", "NONE", "-c", "q", s.big});
    if (status != 0) {
      state.SkipWithError("vim is not installed (or failed)");
      return;
    }
    state.SetIterationTime(now_seconds() - t0);
  }
}
BENCHMARK(BM_VimReadsBigFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first coloured page of a C file of 1, 10 and 100 MB (the first bytes of big.c), the
// server running, against vim with syntax on drawing its first page on a terminal (script(1)
// gives it one; it quits once that page is drawn), rounds taken in turn. Reported: the medians
// of each and of the paired ratios.
void BM_FirstPageAgainstVimSyntax(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok || !s.server.ensure_running()) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  int64_t mb = state.range(0);
  std::string name = "first" + std::to_string(mb) + ".c";
  std::string path = s.server.home() + "/" + name;
  {
    FILE* in = fopen(s.big.c_str(), "rb");
    FILE* out = fopen(path.c_str(), "wb");
    std::vector<char> buf(1 << 20);
    int64_t left = mb * 1000 * 1000;
    while (in && out && left > 0) {
      size_t n = fread(buf.data(), 1, (size_t)std::min<int64_t>(left, (int64_t)buf.size()), in);
      if (n == 0 || fwrite(buf.data(), 1, n, out) != n) break;
      left -= (int64_t)n;
    }
    if (in) fclose(in);
    if (!out || fclose(out) != 0 || left > 0) {
      state.SkipWithError("cannot write the file");
      return;
    }
  }
  std::string vim = "TERM=xterm vim -u NONE -N -i NONE -c 'syntax on' -c redraw -c 'qa!' " + path;
  std::vector<double> ours, theirs, ratios;
  for (auto _ : state) {
    double a = s.server.open_and_close(path, ("~/" + name).c_str());
    double t0 = now_seconds();
    int status = s.server.run({"script", "-qec", vim, "/dev/null"});
    double b = now_seconds() - t0;
    if (a < 0 || status != 0) {
      state.SkipWithError(a < 0 ? "the window never came" : "vim is not installed (or failed)");
      return;
    }
    ours.push_back(a), theirs.push_back(b), ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["nuvk_ms"] = median(ours) * 1e3;
  state.counters["vim_syntax_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_FirstPageAgainstVimSyntax)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
