// Regular expressions without a literal to skip lines by, on 100 MB of varied text (headers,
// locale and licence files, with UTF-8 and stray high bytes mixed in), against grep in the
// same run. Both count the lines holding a match: the editor by its forward search, moving to
// the next line after each match, grep by "grep -c -E" in the C locale (bytes, as the editor
// matches). grep's time is its whole process, start included (about a millisecond). Reported:
// the median of the ratios of rounds taken alternately, and the counts, which must agree.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "widget/nuv_widget.h"

namespace {

const char* kFile = "/tmp/nuvk-bench-varied-100mb.txt";
const int64_t kFileSize = 100 * 1000 * 1000;
const int kRounds = getenv("NUVK_ROUNDS") ? atoi(getenv("NUVK_ROUNDS")) : 7;

// Lines put in after every 41st line of the files: UTF-8 of 2, 3 and 4 bytes, and bytes that
// are no UTF-8 at all.
const char* const kForeign[] = {
    "    /* d\xC3\xA9j\xC3\xA0 vu: \xE2\x82\xAC 12, \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 */\n",
    "stra\xC3\x9F" "e = \xCE\xB1\xCE\xB2\xCE\xB3 + 0x7f;\n",
    "caf\xE9 cr\xE8me br\xFBl\xE9" "e 3x4\n",
    "\t}\n",
};

bool looks_like_text(const std::string& s) {
  return s.find('\0') == std::string::npos && !s.empty();
}

// The sources in a fixed order: the files under each root, sorted, as long as they are text.
void write_varied_file() {
  struct stat st;
  if (stat(kFile, &st) == 0 && st.st_size == kFileSize) return;
  const char* roots[] = {"/usr/share/X11/locale", "/usr/share/i18n/locales", "/usr/share/common-licenses",
                         "/usr/share/dict", "/usr/include", "/usr/share/perl", "/usr/share/doc"};
  std::vector<std::string> files;
  for (const char* root : roots) {
    std::vector<std::string> here;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->file_size(ec) < (4 << 20)) here.push_back(it->path().string());
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  std::string text;
  text.reserve((size_t)kFileSize + (1 << 22));
  int64_t line = 0;
  for (size_t round = 0; (int64_t)text.size() < kFileSize && !files.empty(); round++) {
    for (const std::string& path : files) {
      std::ifstream in(path, std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!looks_like_text(body)) continue;
      for (size_t at = 0; at < body.size();) {
        size_t nl = body.find('\n', at);
        size_t end = nl == std::string::npos ? body.size() : nl + 1;
        text.append(body, at, end - at);
        if (nl == std::string::npos) text += '\n';
        if (++line % 41 == 0) text += kForeign[(line / 41) % 4];
        at = end;
      }
      if ((int64_t)text.size() >= kFileSize) break;
    }
  }
  text.resize((size_t)kFileSize);
  text.back() = '\n';
  FILE* f = fopen(kFile, "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    perror(kFile);
    exit(1);
  }
}

NuvWidget* loaded() {
  static NuvWidget* w = nullptr;
  if (w) return w;
  write_varied_file();
  w = load_file_into_widget(kFile);
  return w;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The lines holding a match, counted by searching; -1 when a search fails otherwise.
int64_t editor_count(NuvWidget* w, const char* pattern, double& seconds) {
  w->beginning_of_buffer();
  auto t0 = std::chrono::steady_clock::now();
  int64_t count = 0;
  for (;;) {
    w->search_state.re_resume_tail = -1;
    unsigned char* start = nullptr;
    const char* err = w->forward_re_search(pattern, start);
    if (err) {
      if (strcmp(err, "Regular expression not found") != 0) count = -1;
      break;
    }
    count++;
    unsigned char* nl = (unsigned char*)memchr(w->point, '\n', (size_t)(w->buf_end - w->point));
    if (!nl) break;
    w->move_point_to(nl + 1);
  }
  seconds = seconds_since(t0);
  return count;
}

// The lines holding a match of a and those holding a match of b, counted by searches taken in
// turn: the next search is that of the pattern whose last match is behind, from the line after
// it (so that the cursor moves little between them: a move costs its length).
int64_t alternating_count(NuvWidget* w, const char* a, const char* b, double& seconds) {
  const char* patterns[2] = {a, b};
  unsigned char* from[2] = {w->buf_start, w->buf_start};
  bool done[2] = {false, false};
  int64_t count = 0;
  w->beginning_of_buffer();
  auto t0 = std::chrono::steady_clock::now();
  while (!done[0] || !done[1]) {
    int k = done[0] ? 1 : done[1] ? 0 : from[0] <= from[1] ? 0 : 1;
    w->move_point_to(from[k]);
    w->search_state.re_resume_tail = -1;
    unsigned char* start = nullptr;
    if (w->forward_re_search(patterns[k], start)) {
      done[k] = true;
      continue;
    }
    count++;
    unsigned char* nl = (unsigned char*)memchr(w->point, '\n', (size_t)(w->buf_end - w->point));
    if (!nl) done[k] = true;
    else from[k] = nl + 1;
  }
  seconds = seconds_since(t0);
  return count;
}

int64_t grep_count(const char* pattern, double& seconds) {
  std::string cmd = std::string("LC_ALL=C grep -c -E '") + pattern + "' " + kFile;
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  long count = -1;
  if (p && fscanf(p, "%ld", &count) != 1) count = -1;
  int status = p ? pclose(p) : -1;
  seconds = seconds_since(t0);
  return status == -1 || count < 0 ? -1 : count;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

static void BM_NoLiteralAgainstGrep(benchmark::State& state, const char* pattern) {
  NuvWidget* w = loaded();
  std::vector<double> ours, theirs, ratios;
  int64_t count = 0, grep_lines = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; i++) {
      double a = 0, b = 0;
      count = editor_count(w, pattern, a);
      grep_lines = grep_count(pattern, b);
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
  }
  if (count < 0 || grep_lines < 0) state.SkipWithError("a search failed");
  else if (count != grep_lines)
    fprintf(stderr, "%s: %lld lines here, %lld by grep\n", pattern, (long long)count, (long long)grep_lines);
  state.counters["lines"] = (double)count;
  state.counters["grep_lines"] = (double)grep_lines;
  state.counters["nuvk_ms"] = median(ours) * 1e3;
  state.counters["grep_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, digits_x_hex, "[0-9][0-9]*x[a-f]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, closing_brace, "^[ \t]*}")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, classes_only, "[f][l][u][s][h][_][p]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, upper_word_digit, "[A-Z][A-Z]*_[A-Z_]*[0-9]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, call_at_end, "[(][^)]*[)];$")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, high_bytes, "[\x80-\xff][\x80-\xff]*[ -~]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, five_digits, "[^0-9][0-9][0-9][0-9][0-9][0-9][^0-9]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, blank_line, "^[ \t]*$")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, dots, "^.......*[a-z].[0-9]$")->Iterations(1)->Unit(benchmark::kMillisecond);
// Patterns most lines match: the engine finds each match after the automaton.
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, indented_word, "^[ \t][ \t]*[a-z]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, name_then_sign, "^[A-Za-z_][A-Za-z0-9_]*[ \t]*[=:]")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoLiteralAgainstGrep, word_at_end, "[a-z][a-z]*[,;.]*$")->Iterations(1)->Unit(benchmark::kMillisecond);

// Two patterns searched in turn (as a query-replace and a count that alternate do) against the
// same two counted one after the other: each keeps its compiled code and automata. Reported:
// the median of the paired ratios (1.0: taking turns costs nothing), and the counts.
static void BM_AlternatingPatterns(benchmark::State& state) {
  NuvWidget* w = loaded();
  const char* a = "[A-Z][A-Z]*_[A-Z_]*[0-9]";
  const char* b = "[(][^)]*[)];$";
  std::vector<double> ratios;
  int64_t turns = 0, apart = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; i++) {
      double t = 0, ta = 0, tb = 0;
      turns = alternating_count(w, a, b, t);
      apart = editor_count(w, a, ta) + editor_count(w, b, tb);
      ratios.push_back(t / (ta + tb));
    }
  }
  if (turns != apart) state.SkipWithError("the counts differ");
  state.counters["lines"] = (double)turns;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_AlternatingPatterns)->Iterations(1)->Unit(benchmark::kMillisecond);
