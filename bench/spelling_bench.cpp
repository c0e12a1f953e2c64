#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/modes/nuv_mode.h"
#include "core/spelling/spell_check.h"
#include "core/text/buffer_view.h"

// Marking the misspelt words of 10 MB of English against the system's American word list,
// against the same text run through `tr | sort -u | comm` over the same list (the distinct
// unknown words), paired: each round times both, and the median of the ratios is reported.

namespace {

const char* kList = "/usr/share/dict/american-english";

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MarkMisspeltVsPeer(benchmark::State& state) {
  if (!std::ifstream(kList)) {
    state.SkipWithError("no /usr/share/dict/american-english (install wamerican)");
    return;
  }
  const std::string& home = bench_home();
  setenv("HOME", home.c_str(), 1);
  std::string text = english_prose(state.range(0));
  std::string in = home + "/english.txt", sorted = home + "/list-c-sorted";
  std::ofstream(in, std::ios::binary) << text;
  std::string prep = "LC_ALL=C sort -u " + std::string(kList) + " > " + sorted;
  if (system(prep.c_str()) != 0) state.SkipWithError("sort failed");
  std::string peer = "LC_ALL=C tr -cs 'A-Za-z' '\\n' < " + in + " | LC_ALL=C sort -u | LC_ALL=C comm -23 - " +
                     sorted + " > /dev/null";

  NuvMode::Spec spec;
  spec.name = "Bench";
  spec.main_dictionary = kList;
  NuvMode mode(spec);
  BufferView v(false, nullptr);
  v.value((const unsigned char*)text.c_str());
  v.mode = v.eff_mode = &mode;
  v.move_point_to(v.buf_start);
  check_buffer(v, false, true, true, false);   // the list is read (and sorted once) before timing

  std::vector<double> ratios;
  double ours_total = 0, peer_total = 0;
  CheckResult r;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r = check_buffer(v, false, true, false, false);
    double ours = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    if (system(peer.c_str()) != 0) state.SkipWithError("peer failed");
    double theirs = seconds_since(t0);
    ours_total += ours, peer_total += theirs;
    ratios.push_back(ours / theirs);
  }
  std::sort(ratios.begin(), ratios.end());
  double mb = (double)text.size() / 1e6;
  state.counters["ours_MB/s"] = mb * (double)ratios.size() / ours_total;
  state.counters["peer_MB/s"] = mb * (double)ratios.size() / peer_total;
  state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.SetLabel(std::to_string(r.words) + " distinct words, " + std::to_string(r.problems) + " unknown");
  v.mode = v.eff_mode = nullptr;
  free_word_lists();
}

}  // namespace

BENCHMARK(BM_MarkMisspeltVsPeer)->Arg(10 << 20)->Iterations(7)->Unit(benchmark::kMillisecond);
