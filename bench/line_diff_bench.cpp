// The line comparison against GNU diff on the same files in the same run: two 500,000-line
// files with 2,000 scattered edits (median of the paired time ratios), and two unrelated
// 1,000,000-line files (time until the comparison gives up, and peak memory), and the same two
// files through two views as a comparison window shows them: loaded, padded and coloured, up to
// the message in the status line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compare/line_buffer.h"
#include "compare/myers.h"
#include "compare/side_by_side.h"
#include "widget/buffer_view.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string make_line(std::mt19937& rng) {
  static const char* const words[] = {"int", "value", "return", "if", "(", ")", "{", "}", "count",
                                      "=", "+", ";", "buffer", "line", "for", "size"};
  std::string s;
  int n = 3 + (int)(rng() % 8);
  for (int i = 0; i < n; i++) s += std::string(words[rng() % 16]) + " " + std::to_string(rng() % 1000) + " ";
  return s + "\n";
}

void write_file(const std::string& path, const std::vector<std::string>& lines) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  for (auto& l : lines) fputs(l.c_str(), f);
  if (fclose(f) != 0) exit(1);
}

std::string dir() {
  static std::string d = [] {
    char tmpl[] = "/tmp/nuvk-line-diff-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return d;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads both files, compares them and writes the script, as diff reads and writes.
uint64_t last_work = 0;

bool ours(const std::string& a, const std::string& b, bool exact, bool* stopped) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  Buffer x(fa, 0), y(fb, 0);
  fclose(fa);
  fclose(fb);
  Myers m(x, y, exact);
  m.process(!exact);
  if (stopped) *stopped = m.stopped();
  last_work = m.work_done();
  if (!exact) return true;
  FILE* out = fopen("/dev/null", "w");
  bool ok = m.print_script(out);
  fclose(out);
  return ok;
}

double run_diff(const std::string& a, const std::string& b) {
  auto t = Clock::now();
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"diff", a.c_str(), b.c_str(), nullptr};
  if (posix_spawnp(&pid, "diff", &fa, nullptr, (char* const*)argv, environ) != 0) exit(1);
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return seconds_since(t);
}

void BM_ScatteredEdits(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<std::string> a;
  for (int i = 0; i < 500000; i++) a.push_back(make_line(rng));
  std::vector<std::string> b = a;
  for (int e = 0; e < 2000; e++) {
    size_t k = rng() % b.size();
    switch (e % 3) {
      case 0: b[k] = make_line(rng); break;
      case 1: b.insert(b.begin() + (long)k, make_line(rng)); break;
      default: b.erase(b.begin() + (long)k); break;
    }
  }
  std::string pa = dir() + "/a.txt", pb = dir() + "/b.txt";
  write_file(pa, a);
  write_file(pb, b);
  std::vector<double> ratios, mine, theirs;
  for (auto _ : state) {
    for (int r = 0; r < 7; r++) {
      double d, o;
      if (r % 2) {
        d = run_diff(pa, pb);
        auto t = Clock::now();
        ours(pa, pb, true, nullptr);
        o = seconds_since(t);
      } else {
        auto t = Clock::now();
        ours(pa, pb, true, nullptr);
        o = seconds_since(t);
        d = run_diff(pa, pb);
      }
      ratios.push_back(o / d);
      mine.push_back(o);
      theirs.push_back(d);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ratio_to_diff"] = median(ratios);
  state.counters["ours_ms"] = median(mine) * 1000;
  state.counters["diff_ms"] = median(theirs) * 1000;
  state.counters["work"] = (double)last_work;
  bool stopped = false;
  auto t = Clock::now();
  ours(pa, pb, false, &stopped);
  state.counters["display_ms"] = seconds_since(t) * 1000;
  state.counters["display_stopped"] = stopped;
}
BENCHMARK(BM_ScatteredEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

// In a child process, so that its peak memory is its own.
void BM_UnrelatedFiles(benchmark::State& state) {
  std::mt19937 rng(2);
  std::vector<std::string> a, b;
  for (int i = 0; i < 1000000; i++) a.push_back(make_line(rng));
  for (int i = 0; i < 1000000; i++) b.push_back(make_line(rng));
  std::string pa = dir() + "/u1.txt", pb = dir() + "/u2.txt";
  write_file(pa, a);
  write_file(pb, b);
  long long bytes = 0;
  for (auto& l : a) bytes += (long long)l.size();
  for (auto& l : b) bytes += (long long)l.size();
  a.clear();
  b.clear();
  a.shrink_to_fit();
  b.shrink_to_fit();
  for (auto _ : state) {
    int pipefd[2];
    if (pipe(pipefd) != 0) exit(1);
    pid_t pid = fork();
    if (pid == 0) {
      auto t = Clock::now();
      bool stopped = false;
      ours(pa, pb, false, &stopped);
      double s = seconds_since(t);
      double msg[2] = {s, stopped ? 1.0 : 0.0};
      if (write(pipefd[1], msg, sizeof msg) != (ssize_t)sizeof msg) _exit(1);
      _exit(0);
    }
    double msg[2] = {0, 0};
    if (read(pipefd[0], msg, sizeof msg) != (ssize_t)sizeof msg) exit(1);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    close(pipefd[0]);
    close(pipefd[1]);
    state.counters["seconds"] = msg[0];
    state.counters["stopped"] = msg[1];
    state.counters["peak_MB"] = (double)ru.ru_maxrss / 1024;
    state.counters["files_MB"] = (double)bytes / 1e6;
  }
}
BENCHMARK(BM_UnrelatedFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

// A view that keeps the last status-line message.
struct MessageView : BufferView {
  MessageView() : BufferView(false, nullptr) {}
  std::string said;
  void show_message(const char* text) override { said = text ? text : ""; }
};

// The unrelated files of BM_UnrelatedFiles (written first), loaded into two views and compared
// as the comparison window does it, in a child process for its peak memory; the load is timed
// apart from the comparison.
void BM_UnrelatedFilesSideBySide(benchmark::State& state) {
  std::string pa = dir() + "/u1.txt", pb = dir() + "/u2.txt";
  bench_home();
  struct stat st1, st2;
  if (stat(pa.c_str(), &st1) != 0 || stat(pb.c_str(), &st2) != 0) {
    state.SkipWithError("BM_UnrelatedFiles writes the files first");
    return;
  }
  for (auto _ : state) {
    int pipefd[2];
    if (pipe(pipefd) != 0) exit(1);
    pid_t pid = fork();
    if (pid == 0) {
      MessageView l, r;
      auto t = Clock::now();
      for (MessageView* v : {&l, &r}) {
        v->undo_suspended = true;
        if (!v->load_file(v == &l ? pa.c_str() : pb.c_str())) _exit(1);
        v->undo_suspended = false;
      }
      double load = seconds_since(t);
      t = Clock::now();
      SideBySide res = show_differences(l, r);
      double cmp = seconds_since(t);
      double msg[4] = {load, cmp, res.stopped ? 1.0 : 0.0, (double)l.n_lines};
      fprintf(stderr, "message: %s\n", l.said.c_str());
      if (write(pipefd[1], msg, sizeof msg) != (ssize_t)sizeof msg) _exit(1);
      _exit(0);
    }
    double msg[4] = {0, 0, 0, 0};
    if (read(pipefd[0], msg, sizeof msg) != (ssize_t)sizeof msg) exit(1);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    close(pipefd[0]);
    close(pipefd[1]);
    state.counters["load_s"] = msg[0];
    state.counters["to_message_s"] = msg[1];
    state.counters["stopped"] = msg[2];
    state.counters["lines_after"] = msg[3];
    state.counters["peak_MB"] = (double)ru.ru_maxrss / 1024;
    state.counters["files_MB"] = (double)(st1.st_size + st2.st_size) / 1e6;
  }
}
BENCHMARK(BM_UnrelatedFilesSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);

// The scattered edits of BM_ScatteredEdits (written first) through two views: the comparison
// for display, the filler lines and the colours, up to the message.
void BM_ScatteredEditsSideBySide(benchmark::State& state) {
  std::string pa = dir() + "/a.txt", pb = dir() + "/b.txt";
  bench_home();
  struct stat st;
  if (stat(pa.c_str(), &st) != 0 || stat(pb.c_str(), &st) != 0) {
    state.SkipWithError("BM_ScatteredEdits writes the files first");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    for (int r = 0; r < 5; r++) {
      MessageView l, r2;
      for (MessageView* v : {&l, &r2}) {
        v->undo_suspended = true;
        if (!v->load_file(v == &l ? pa.c_str() : pb.c_str())) exit(1);
        v->undo_suspended = false;
      }
      auto t = Clock::now();
      show_differences(l, r2);
      times.push_back(seconds_since(t));
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["to_message_ms"] = times[times.size() / 2] * 1000;
}
BENCHMARK(BM_ScatteredEditsSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
