// `nuvk big.txt` to a server that has been idle for 15 s, against `vim -es -u NONE -c q big.txt`
// after the same pause, and both back to back; rounds are paired (the order alternates) and
// reported as the median of the per-round ratios, so that a machine shared with other work
// weighs on both sides alike. The text (100 MB) is gathered from /usr/include and /usr/share,
// with UTF-8 lines among it. Besides the wall times: the CPU time the server spent on the
// open (from /proc) and vim's, and their minor page faults. Needs a display and vim; run it
// through bench/open_after_idle.sh.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server_support.h"

namespace {

const int64_t kBigSize = 100 * 1000 * 1000;
const int kRounds = 6;

double idle_seconds() {
  const char* e = getenv("NUVK_BENCH_IDLE");
  return e && *e ? atof(e) : 15.0;
}

// Regular files under dir, sorted, whose names end with one of the suffixes ("" takes all).
void collect(const std::string& dir, const std::vector<std::string>& suffixes,
             std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect(p, suffixes, out);
    } else if (S_ISREG(st.st_mode)) {
      for (const std::string& s : suffixes)
        if (n.size() >= s.size() && !n.compare(n.size() - s.size(), s.size(), s)) {
          out.push_back(p);
          break;
        }
    }
  }
}

// Headers, licences and documentation text, a UTF-8 line after every seventh file, repeated
// until the size is reached.
bool write_varied_text(const std::string& path) {
  std::vector<std::string> files;
  collect("/usr/include", {".h"}, files);
  collect("/usr/share/doc", {"copyright", ".txt"}, files);
  collect("/usr/share/common-licenses", {""}, files);
  if (files.empty()) return false;
  static const char utf8[] =
      "    /* gr\xC3\xB6\xC3\x9F" "e \xC3\xB7 2 \xE2\x86\x92 \xC2\xBD, \xE2\x80\x9Cquoted\xE2\x80\x9D "
      "\xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 */\n";
  FILE* out = fopen(path.c_str(), "w");
  if (!out) return false;
  int64_t n = 0;
  std::vector<char> buf;
  bool ok = true;
  for (size_t i = 0; n < kBigSize && ok; i++) {
    FILE* in = fopen(files[i % files.size()].c_str(), "rb");
    if (!in) continue;
    struct stat st;
    if (fstat(fileno(in), &st) == 0) {
      buf.resize((size_t)st.st_size);
      size_t got = fread(buf.data(), 1, buf.size(), in);
      if ((int64_t)got > kBigSize - n) got = (size_t)(kBigSize - n);
      ok = fwrite(buf.data(), 1, got, out) == got;
      n += (int64_t)got;
    }
    fclose(in);
    if (i % 7 == 6 && n + (int64_t)strlen(utf8) <= kBigSize) {
      ok = ok && fputs(utf8, out) >= 0;
      n += (int64_t)strlen(utf8);
    }
  }
  return fclose(out) == 0 && ok;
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
  s.big = s.server.home() + "/big.txt";
  s.ok = server && write_varied_text(s.big) && s.server.ensure_running();
  return s;
}

void clean_up() { setup().server.stop_and_clean(); }

// CPU seconds and minor faults of a process so far.
struct Usage {
  double cpu = 0;
  long minflt = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return u;
  char line[2048];
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = 0;
  const char* p = strrchr(line, ')');
  unsigned long minflt = 0, utime = 0, stime = 0;
  if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %lu %*u %*u %*u %lu %lu", &minflt, &utime,
                  &stime) == 3) {
    u.minflt = (long)minflt;
    u.cpu = (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
  }
  return u;
}

struct Sample {
  double wall = -1, cpu = 0, close_cpu = 0;
  long minflt = 0;
};

Sample open_in_server() {
  Setup& s = setup();
  Sample r;
  pid_t pid = s.server.ping();
  if (!pid) return r;
  Usage u0 = usage_of(pid);
  double t = -1;
  Window w = s.server.open_file(s.big, "~/big.txt", &t);
  if (!w) return r;
  Usage u1 = usage_of(pid);
  s.server.close_and_wait(w, "~/big.txt");
  Usage u2 = usage_of(pid);
  r.wall = t;
  r.cpu = u1.cpu - u0.cpu;
  r.close_cpu = u2.cpu - u1.cpu;
  r.minflt = u1.minflt - u0.minflt;
  return r;
}

Sample run_vim() {
  Setup& s = setup();
  Sample r;
  double t0 = now_seconds();
  if (run_in(s.server.home(), {"vim", "-es", "-u", "NONE", "-c", "q", s.big}, &r.cpu) != 0)
    return r;
  r.wall = now_seconds() - t0;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void paired_rounds(benchmark::State& state, double idle) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no text to gather, or the server did not start");
    return;
  }
  std::vector<double> nuvk_ms, vim_ms, ratio, nuvk_cpu, vim_cpu, cpu_ratio;
  int round = 0;
  for (auto _ : state) {
    Sample n, v;
    for (int k = 0; k < 2; k++) {
      if (idle > 0) usleep((useconds_t)(idle * 1e6));
      if ((k == 0) == (round % 2 == 0)) n = open_in_server();
      else v = run_vim();
    }
    if (n.wall < 0 || v.wall < 0) {
      state.SkipWithError(n.wall < 0 ? "the window never came" : "vim is missing or failed");
      return;
    }
    fprintf(stderr, "  round %d%s: nuvk %.0f ms (server CPU %.0f ms, %ld faults; closing %.0f ms), "
            "vim %.0f ms (CPU %.0f ms), ratio %.2f\n", round, round % 2 ? " (vim first)" : "",
            n.wall * 1e3, n.cpu * 1e3, n.minflt, n.close_cpu * 1e3, v.wall * 1e3, v.cpu * 1e3, n.wall / v.wall);
    state.SetIterationTime(n.wall);
    nuvk_ms.push_back(n.wall * 1e3);
    vim_ms.push_back(v.wall * 1e3);
    ratio.push_back(n.wall / v.wall);
    nuvk_cpu.push_back(n.cpu * 1e3);
    vim_cpu.push_back(v.cpu * 1e3);
    if (v.cpu > 0) cpu_ratio.push_back(n.cpu / v.cpu);
    round++;
  }
  state.counters["vim_ms"] = median(vim_ms);
  state.counters["ratio"] = median(ratio);
  state.counters["cpu_ms"] = median(nuvk_cpu);
  state.counters["vim_cpu_ms"] = median(vim_cpu);
  state.counters["cpu_ratio"] = median(cpu_ratio);
}

void BM_OpenAfterIdleVsVim(benchmark::State& state) { paired_rounds(state, idle_seconds()); }
BENCHMARK(BM_OpenAfterIdleVsVim)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void BM_OpenBackToBackVsVim(benchmark::State& state) { paired_rounds(state, 0); }
BENCHMARK(BM_OpenBackToBackVsVim)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

}  // namespace
