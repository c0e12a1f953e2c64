// grep-file's scan of a directory (list, filter, read, match up to each file's first match)
// over every directory of /usr/include, against "grep -r -n -m 1 -G" on the same tree in the
// same run, warm cache, in the C locale (bytes, as the editor matches). grep's time is its whole
// process. Reported: the median of the ratios of rounds taken alternately, and the matching
// files on each side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/search/grep_scan.h"
#include "core/search/regex.h"

namespace {

const char* kRoot = "/usr/include";
const int kRounds = getenv("NUVK_ROUNDS") ? atoi(getenv("NUVK_ROUNDS")) : 7;

const std::vector<std::string>& directories() {
  static std::vector<std::string> dirs;
  if (!dirs.empty()) return dirs;
  dirs.push_back(kRoot);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kRoot, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) dirs.push_back(it->path().string());
  }
  return dirs;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long ours(const char* pattern, double& seconds) {
  auto t0 = std::chrono::steady_clock::now();
  long files = 0;
  if (my_re_comp(pattern)) return -1;
  for (const std::string& d : directories()) {
    std::vector<GrepHit> hits;
    if (grep_directory(d, nullptr, nullptr, hits) == -1) return -1;
    files += (long)hits.size();
  }
  seconds = seconds_since(t0);
  return files;
}

void theirs(const char* pattern, double& seconds) {
  std::string cmd = std::string("LC_ALL=C grep -r -n -m 1 -G '") + pattern + "' " + kRoot +
                    " > /dev/null";
  auto t0 = std::chrono::steady_clock::now();
  int status = system(cmd.c_str());
  seconds = seconds_since(t0);
  if (status == -1) seconds = -1;
}

long grep_files(const char* pattern) {
  std::string cmd = std::string("LC_ALL=C grep -r -l -G '") + pattern + "' " + kRoot + " | wc -l";
  FILE* p = popen(cmd.c_str(), "r");
  long n = -1;
  if (p && fscanf(p, "%ld", &n) != 1) n = -1;
  if (p) pclose(p);
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

static void BM_GrepDirectoriesAgainstGrep(benchmark::State& state, const char* pattern) {
  std::vector<double> a_times, b_times, ratios;
  long files = 0;
  double warm;
  ours(pattern, warm);
  theirs(pattern, warm);
  for (auto _ : state) {
    for (int i = 0; i < kRounds; i++) {
      double a = 0, b = 0;
      files = ours(pattern, a);
      theirs(pattern, b);
      if (files < 0 || b < 0) {
        state.SkipWithError("a search failed");
        return;
      }
      a_times.push_back(a);
      b_times.push_back(b);
      ratios.push_back(a / b);
    }
  }
  state.counters["files"] = (double)files;
  state.counters["grep_files"] = (double)grep_files(pattern);
  state.counters["nuvk_ms"] = median(a_times) * 1e3;
  state.counters["grep_ms"] = median(b_times) * 1e3;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK_CAPTURE(BM_GrepDirectoriesAgainstGrep, literal_few_files, "fanotify_event_metadata")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepDirectoriesAgainstGrep, literal_nowhere, "zqxjv_never_there")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GrepDirectoriesAgainstGrep, regexp, "count.*buffer")->Iterations(1)->Unit(benchmark::kMillisecond);
