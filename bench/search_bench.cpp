// Searching a 100 MB source file for a literal and for a regular expression that occur once,
// near its end, against grep counting the matching lines of the same file in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/search/string_search.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kFileSize = 100 * 1000 * 1000;
const char* kFile = input_file(kFileSize) ? input_file(kFileSize) : "/tmp/nuvk-bench-search-100mb.c";
const char kLiteral[] = "flush_pending_output";
const char kRegexp[] = "count.*buffer";
// No literal run at all: every position of every line is tried.
const char kRegexpNoLiteral[] = "[f][l][u][s][h][_][p]";

// C-like lines, about 38 bytes on average; "count" and "buffer" are common, but never on one
// line in that order, except on the one line written after 99% of the file.
const char* const kLines[] = {
    "static size_t measure_%d(const struct chunk* c, size_t count)\n",
    "{\n",
    "    size_t used = 0;\n",
    "    for (size_t k = 0; k < count; k++) {\n",
    "        used += c[k].length * %d;\n",
    "        memcpy(buffer + used, c[k].data, 16);\n",
    "    }\n",
    "    /* d\xC3\xA9j\xC3\xA0 vu \xE2\x82\xAC: the bytes in use */\n",
    "    if (used > limit) return overflow(\"too long\", used);\n",
    "    return finish_%d(c, count - 1) + used;\n",
    "}\n",
    "\n",
};
const char kMarker[] = "    flush_pending_output(state->count, state->buffer);\n";

NuvWidget* loaded() {
  static NuvWidget* w = nullptr;
  if (w) return w;
  write_source_file(kFile, kFileSize, kLines, 77777, kMarker);
  w = load_file_into_widget(kFile);
  return w;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One search from the buffer start; the seconds it took, or -1 when it found nothing.
double time_literal(NuvWidget* w, bool case_sensitive) {
  w->beginning_of_buffer();
  w->search_state.search_case_sensitive = case_sensitive;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = w->forward_search(kLiteral, false);
  double s = seconds_since(t0);
  w->search_state.search_case_sensitive = true;
  return ok ? s : -1;
}

double time_regexp(NuvWidget* w, const char* pattern) {
  w->beginning_of_buffer();
  w->search_state.re_resume_tail = -1;
  unsigned char* start = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  const char* err = w->forward_re_search(pattern, start);
  double s = seconds_since(t0);
  return err ? -1 : s;
}

// grep counting the matching lines, the file being in the page cache; -1 unless it counted 1.
double time_grep(const char* options, const char* pattern) {
  std::string cmd = std::string("grep -c ") + options + " '" + pattern + "' " + kFile;
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long count = -1;
  if (fscanf(p, "%ld", &count) != 1) count = -1;
  int status = pclose(p);
  double s = seconds_since(t0);
  return status == 0 && count == 1 ? s : -1;
}

enum Kind { kEditorLiteral, kEditorLiteralIgnoringCase, kGrepFixed, kEditorRegexp, kGrepRegexp,
            kEditorRegexpNoLiteral, kGrepRegexpNoLiteral };

double time_search(Kind kind) {
  switch (kind) {
  case kEditorLiteral: return time_literal(loaded(), true);
  case kEditorLiteralIgnoringCase: return time_literal(loaded(), false);
  case kGrepFixed: return time_grep("-F", kLiteral);
  case kEditorRegexp: return time_regexp(loaded(), kRegexp);
  case kGrepRegexp: return time_grep("-E", kRegexp);
  case kEditorRegexpNoLiteral: return time_regexp(loaded(), kRegexpNoLiteral);
  case kGrepRegexpNoLiteral: return time_grep("-E", kRegexpNoLiteral);
  }
  return -1;
}

}  // namespace

static void BM_Search(benchmark::State& state, Kind kind) {
  loaded();
  for (auto _ : state) {
    double s = time_search(kind);
    if (s < 0) {
      state.SkipWithError("nothing found");
      break;
    }
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK_CAPTURE(BM_Search, literal, kEditorLiteral)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Search, literal_ignoring_case, kEditorLiteralIgnoringCase)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Search, grep_F, kGrepFixed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Search, regexp, kEditorRegexp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Search, grep_E, kGrepRegexp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// Without a literal to skip lines by, every line is tried at every position its first class allows.
BENCHMARK_CAPTURE(BM_Search, regexp_no_literal, kEditorRegexpNoLiteral)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Search, grep_E_no_literal, kGrepRegexpNoLiteral)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The goals as ratios, each side the best of seven runs taken alternately.
static void BM_RatiosToGrep(benchmark::State& state) {
  NuvWidget* w = loaded();
  double lit = 1e9, grep_f = 1e9, re = 1e9, grep_e = 1e9;
  for (auto _ : state) {
    for (int i = 0; i < 7; i++) {
      lit = std::min(lit, time_literal(w, true));
      grep_f = std::min(grep_f, time_grep("-F", kLiteral));
      re = std::min(re, time_regexp(w, kRegexp));
      grep_e = std::min(grep_e, time_grep("-E", kRegexp));
    }
  }
  if (lit < 0 || grep_f < 0 || re < 0 || grep_e < 0) state.SkipWithError("nothing found");
  state.counters["literal_ms"] = lit * 1e3;
  state.counters["grep_F_ms"] = grep_f * 1e3;
  state.counters["literal_over_grep"] = lit / grep_f;
  state.counters["regexp_ms"] = re * 1e3;
  state.counters["grep_E_ms"] = grep_e * 1e3;
  state.counters["regexp_over_grep"] = re / grep_e;
}
BENCHMARK(BM_RatiosToGrep)->Unit(benchmark::kMillisecond)->Iterations(1);

// ^S^S typing the literal one character at a time, each step searched as the prompt searches
// it (from the occurrence the text before it found), against vim reading the file and
// searching it with `/`, less vim reading it alone: paired, the median of the ratios.
namespace {

double time_incremental(NuvWidget* w) {
  w->beginning_of_buffer();
  IncrementalSteps steps;
  std::string text;
  auto t0 = std::chrono::steady_clock::now();
  bool found = false;
  for (const char* c = kLiteral; *c; c++) {
    text += *c;
    bool fails;
    int64_t from = steps.resume_from(*w, text.c_str(), 0, fails);
    move_cursor_far(*w, w->buf_start + from);
    found = !fails && w->forward_search(text.c_str(), true);
    steps.found(*w, text.c_str(), found ? (w->point - w->buf_start) - (int64_t)text.size() : -1);
  }
  double s = seconds_since(t0);
  return found ? s : -1;
}

double time_vim(bool search) {
  std::string cmd = std::string("vim -es -u NONE -i NONE ") +
                    (search ? std::string("-c '/") + kLiteral + "' " : std::string()) +
                    "-c q " + kFile + " >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  int status = system(cmd.c_str());
  double s = seconds_since(t0);
  return status == 0 ? s : -1;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

static void BM_IncrementalSearchVsVim(benchmark::State& state) {
  NuvWidget* w = loaded();
  std::vector<double> ratios, ours, vims;
  for (auto _ : state) {
    double t = time_incremental(w);
    double with = time_vim(true), without = time_vim(false);
    if (t < 0 || with < 0 || without < 0) {
      state.SkipWithError("nothing found, or no vim");
      return;
    }
    double vim = std::max(with - without, 1e-4);
    ours.push_back(t);
    vims.push_back(vim);
    ratios.push_back(t / vim);
    state.SetIterationTime(t);
  }
  state.counters["incremental_ms"] = median_of(ours) * 1e3;
  state.counters["vim_search_ms"] = median_of(vims) * 1e3;
  state.counters["over_vim_median"] = median_of(ratios);
}
BENCHMARK(BM_IncrementalSearchVsVim)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
