// The line comparison against GNU diff on the same files in the same run: generated texts of
// 1,000,000 lines with 1%, 10% and 50% of their lines edited and of 100,000 lines with 10%,
// texts full of repeated lines (blank lines, braces; a few numbers; eight kinds of line), blank
// lines with one changed, a text against itself without its final newline, a real text (the system headers) with
// scattered edits and moved blocks, and this project's own sources at an older commit and now
// (median of the paired time ratios, and the changed lines each finds); two unrelated
// 1,000,000-line files (time and peak memory), and the same two files through two views as a
// comparison window shows them: loaded, padded and coloured, up to the message in the status
// line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/compare/line_buffer.h"
#include "core/compare/myers.h"
#include "core/compare/side_by_side.h"
#include "core/text/buffer_view.h"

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

bool ours(const std::string& a, const std::string& b, bool exact, bool* stopped, long* changed = nullptr) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  Buffer x(fa, 0), y(fb, 0);
  fclose(fa);
  fclose(fb);
  Myers m(x, y, exact);
  m.process(!exact);
  if (stopped) *stopped = m.stopped();
  last_work = m.work_done();
  if (changed) {
    *changed = 0;
    for (const DiffCmd& c : m.commands()) *changed += c.kind == DIFF_CHANGE ? 2L * c.count : c.count;
  }
  if (!exact) return true;
  FILE* out = fopen("/dev/null", "w");
  bool ok = m.print_script(out);
  fclose(out);
  return ok;
}

// diff's time; with changed, the lines it marks removed or added.
double run_diff(const std::string& a, const std::string& b, long* changed = nullptr) {
  std::string listing = dir() + "/diff-output";
  auto t = Clock::now();
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, changed ? listing.c_str() : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char* argv[] = {"diff", a.c_str(), b.c_str(), nullptr};
  if (posix_spawnp(&pid, "diff", &fa, nullptr, (char* const*)argv, environ) != 0) exit(1);
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  double s = seconds_since(t);
  if (changed) {
    *changed = 0;
    FILE* f = fopen(listing.c_str(), "r");
    char line[1 << 16];
    bool at_start = true;
    while (f && fgets(line, sizeof line, f)) {
      if (at_start && (line[0] == '<' || line[0] == '>')) ++*changed;
      at_start = strchr(line, '\n') != nullptr;
    }
    if (f) fclose(f);
    unlink(listing.c_str());
  }
  return s;
}

// Edits the given share of the lines at random places: half of them replaced, a quarter
// deleted, a quarter with a new line inserted before them.
std::vector<std::string> edited(const std::vector<std::string>& a, double share, std::mt19937& rng,
                                const std::function<std::string()>& new_line) {
  std::vector<char> op(a.size(), 0);
  size_t edits = (size_t)((double)a.size() * share);
  for (size_t e = 0; e < edits;) {
    size_t k = rng() % a.size();
    if (op[k]) continue;
    op[k] = "rrdi"[rng() % 4];
    e++;
  }
  std::vector<std::string> b;
  b.reserve(a.size() + edits);
  for (size_t k = 0; k < a.size(); k++) {
    if (op[k] == 'r') b.push_back(new_line());
    else if (op[k] == 'i') b.push_back(new_line()), b.push_back(a[k]);
    else if (op[k] != 'd') b.push_back(a[k]);
  }
  return b;
}

// Code-like lines where about half are blank lines, braces and other lines that repeat.
std::string repeated_line(std::mt19937& rng) {
  static const char* const common[] = {"\n", "\n", "{\n", "}\n", "  }\n", "    break;\n",
                                       "#endif\n", "  return 0;\n", "    }\n", "  } else {\n"};
  if (rng() % 2) return common[rng() % 10];
  return make_line(rng);
}

std::vector<std::string> lines_of_file(const std::string& path) {
  std::vector<std::string> v;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return v;
  std::string cur;
  int c;
  while ((c = getc(f)) != EOF) {
    cur += (char)c;
    if (c == '\n') v.push_back(std::move(cur)), cur.clear();
  }
  if (!cur.empty()) v.push_back(cur);
  fclose(f);
  return v;
}

// The system headers, in name order, up to about 280,000 lines.
std::vector<std::string> header_text() {
  std::vector<std::string> all;
  std::string list = dir() + "/headers";
  if (system(("find /usr/include -name '*.h' -type f 2>/dev/null | LC_ALL=C sort > " + list).c_str()) != 0)
    return all;
  for (const std::string& name : lines_of_file(list)) {
    if (all.size() >= 280000) break;
    for (std::string& l : lines_of_file(name.substr(0, name.size() - 1))) {
      if (l.back() != '\n') l += '\n';
      all.push_back(std::move(l));
    }
  }
  unlink(list.c_str());
  return all;
}

// This project's sources and tests 120 commits ago and now, each put together in name order;
// false when the sources are not a git checkout.
bool history_pair(const std::string& pa, const std::string& pb) {
  const std::string git = std::string("git -C '") + NUVK_SOURCE_DIR + "' ";
  auto tree = [&](const std::string& rev, const std::string& out) {
    std::string cmd = git + "ls-tree -r --name-only " + rev + " -- src tests | LC_ALL=C sort | " +
                      "while read f; do " + git + "show " + rev + ":\"$f\"; done > '" + out + "' 2>/dev/null";
    return system(cmd.c_str()) == 0;
  };
  FILE* f = popen((git + "log --format=%h 2>/dev/null | sed -n 120p").c_str(), "r");
  if (!f) return false;
  char rev[64] = "";
  bool got = fgets(rev, sizeof rev, f) != nullptr;
  pclose(f);
  if (!got) return false;
  rev[strcspn(rev, "\n")] = 0;
  struct stat st;
  return tree(rev, pa) && tree("HEAD", pb) && stat(pa.c_str(), &st) == 0 && st.st_size > 0;
}

// One pair of files: the median of the paired time ratios over seven rounds, and the lines
// each marks as changed.
void compare_with_diff(benchmark::State& state, const std::string& pa, const std::string& pb) {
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
  long ours_changed = 0, diff_changed = 0;
  bool stopped = false;
  ours(pa, pb, true, &stopped, &ours_changed);
  run_diff(pa, pb, &diff_changed);
  state.counters["ratio_to_diff"] = median(ratios);
  state.counters["ours_ms"] = median(mine) * 1000;
  state.counters["diff_ms"] = median(theirs) * 1000;
  state.counters["work"] = (double)last_work;
  state.counters["stopped"] = stopped;
  state.counters["ours_changed"] = (double)ours_changed;
  state.counters["diff_changed"] = (double)diff_changed;
  state.counters["changed_ratio"] = diff_changed ? (double)ours_changed / (double)diff_changed : 1.0;
  auto t = Clock::now();
  ours(pa, pb, false, &stopped);
  state.counters["display_ms"] = seconds_since(t) * 1000;
  state.counters["display_stopped"] = stopped;
}

// Generated texts: lines, per mille of them edited, and how they repeat (0: hardly, 1: half of
// them blank lines and braces, 2: every line one of 1,000 numbers, 3: every line one of 8).
// The first pair stays for BM_EditedTextSideBySide.
void BM_EditedText(benchmark::State& state) {
  const int lines = (int)state.range(0), per_mille = (int)state.range(1);
  const int repeated = (int)state.range(2);
  std::mt19937 rng(1);
  std::function<std::string()> line = [&] {
    if (repeated == 3) return "line kind " + std::to_string(rng() % 8) + "\n";
    return repeated == 2 ? std::to_string(rng() % 1000) + "\n" : repeated ? repeated_line(rng) : make_line(rng);
  };
  std::vector<std::string> a;
  a.reserve((size_t)lines);
  for (int i = 0; i < lines; i++) a.push_back(line());
  std::vector<std::string> b = edited(a, per_mille / 1000.0, rng, line);
  std::string tag = std::to_string(lines) + "-" + std::to_string(per_mille) + "-" + std::to_string(repeated);
  std::string pa = dir() + "/a" + tag, pb = dir() + "/b" + tag;
  write_file(pa, a);
  write_file(pb, b);
  a.clear();
  b.clear();
  compare_with_diff(state, pa, pb);
  if (tag != "1000000-10-0") {
    unlink(pa.c_str());
    unlink(pb.c_str());
  }
}
BENCHMARK(BM_EditedText)
    ->Args({1000000, 10, 0})
    ->Args({1000000, 100, 0})
    ->Args({1000000, 500, 0})
    ->Args({100000, 100, 0})
    ->Args({1000000, 10, 1})
    ->Args({1000000, 100, 1})
    ->Args({1000000, 100, 2})
    ->Args({100000, 10, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Pairs where nearly every line equals many others: 200,000 blank lines with one of them
// changed (0), and 1,000,000 equal lines but for the final newline, which the second lacks (1).
void BM_AlikeLines(benchmark::State& state) {
  const int which = (int)state.range(0);
  std::vector<std::string> a, b;
  if (which == 0) {
    a.assign(200000, "\n");
    b = a;
    b[123457] = "changed\n";
  } else {
    std::mt19937 rng(3);
    for (int i = 0; i < 1000000; i++) a.push_back(make_line(rng));
    b = a;
    b.back().pop_back();
  }
  std::string pa = dir() + "/alike-a" + std::to_string(which), pb = dir() + "/alike-b" + std::to_string(which);
  write_file(pa, a);
  write_file(pb, b);
  a.clear();
  b.clear();
  compare_with_diff(state, pa, pb);
  unlink(pa.c_str());
  unlink(pb.c_str());
}
BENCHMARK(BM_AlikeLines)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The system headers with 0.4% of their lines edited and 40 blocks moved.
void BM_HeadersEdited(benchmark::State& state) {
  std::vector<std::string> a = header_text();
  if (a.size() < 10000) {
    state.SkipWithError("no system headers to read");
    return;
  }
  std::mt19937 rng(5);
  std::vector<std::string> b = edited(a, 0.004, rng, [&] { return a[rng() % a.size()]; });
  for (int m = 0; m < 40; m++) {   // blocks of 5 to 50 lines
    size_t len = 5 + rng() % 46, from = rng() % (b.size() - len), to = rng() % (b.size() - len);
    std::vector<std::string> block(b.begin() + (long)from, b.begin() + (long)(from + len));
    b.erase(b.begin() + (long)from, b.begin() + (long)(from + len));
    b.insert(b.begin() + (long)std::min(to, b.size()), block.begin(), block.end());
  }
  std::string pa = dir() + "/headers-a", pb = dir() + "/headers-b";
  write_file(pa, a);
  write_file(pb, b);
  state.counters["lines"] = (double)a.size();
  compare_with_diff(state, pa, pb);
  unlink(pa.c_str());
  unlink(pb.c_str());
}
BENCHMARK(BM_HeadersEdited)->Iterations(1)->Unit(benchmark::kMillisecond);

// A real history: this project's sources 120 commits ago and now.
void BM_ProjectHistory(benchmark::State& state) {
  std::string pa = dir() + "/history-a", pb = dir() + "/history-b";
  if (!history_pair(pa, pb)) {
    state.SkipWithError("the sources are not a git checkout");
    return;
  }
  state.counters["lines"] = (double)lines_of_file(pb).size();
  compare_with_diff(state, pa, pb);
  unlink(pa.c_str());
  unlink(pb.c_str());
}
BENCHMARK(BM_ProjectHistory)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// The 1,000,000 lines with 1% edited of BM_EditedText (written first) through two views: the
// comparison for display, the filler lines and the colours, up to the message.
void BM_EditedTextSideBySide(benchmark::State& state) {
  std::string pa = dir() + "/a1000000-10-0", pb = dir() + "/b1000000-10-0";
  bench_home();
  struct stat st;
  if (stat(pa.c_str(), &st) != 0 || stat(pb.c_str(), &st) != 0) {
    state.SkipWithError("BM_EditedText writes the files first");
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
BENCHMARK(BM_EditedTextSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
