// Loading, saving and editing a 100 MB source file, against the floors they cannot beat:
// reading the file (cat), and one memmove of the text and attribute bytes after an edit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kFileSize = 100 * 1000 * 1000;
const char* kFile = input_file(kFileSize) ? input_file(kFileSize) : "/tmp/nuvk-bench-source-100mb.c";
const char* kSaved = "/tmp/nuvk-bench-saved.c";

void remove_saved() { unlink(kSaved); }

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  write_source_file(kFile, kFileSize);
  bench_home();
  atexit(remove_saved);
}

NuvWidget* new_widget() { return new NuvWidget(0, 0, 800, 600, false, nullptr); }

// A widget's log stays in the undo directory after it is closed; the benchmark drops it.
void drop_widget(NuvWidget* w) {
  unsigned id = w->buffer_id;
  delete w;
  char log[600];
  snprintf(log, sizeof log, "%s/U-%u", NuvWidget::undo_dir, id);
  unlink(log);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int64_t read_whole(const char* path, unsigned char*& data) {
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  data = (unsigned char*)malloc((size_t)st.st_size);
  int64_t got = 0;
  while (data && got < st.st_size) {
    ssize_t r = read(fd, data + got, (size_t)(st.st_size - got));
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  return got;
}

// The one loaded buffer the edit benchmarks share.
NuvWidget* loaded() {
  static NuvWidget* w = nullptr;
  if (!w) {
    setup();
    w = new_widget();
    if (!w->load_file(kFile) || !w->make_lines(false)) {
      fprintf(stderr, "cannot load %s\n", kFile);
      exit(1);
    }
  }
  return w;
}

// Peak memory of a load, measured in a fresh process (this program run again) so that nothing
// else this process holds counts: with NUVK_BENCH_RSS set, it loads that file (or nothing when
// the value is empty), prints its peak RSS in KB and ends before the benchmarks start.
struct RssProbe {
  RssProbe() {
    const char* f = getenv("NUVK_BENCH_RSS");
    if (!f) return;
    if (*f) {
      NuvWidget::home_dir = getenv("NUVK_BENCH_RSS_HOME");
      NuvWidget* w = new_widget();
      if (!w->load_file(f) || !w->make_lines(false)) _exit(2);
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    printf("%ld\n", ru.ru_maxrss);
    fflush(stdout);
    _exit(0);
  }
} rss_probe;

long child_peak_rss_kb(const char* file) {
  std::string cmd = "NUVK_BENCH_RSS='" + std::string(file) + "' NUVK_BENCH_RSS_HOME='" +
                    bench_home() + "' /proc/" + std::to_string(getpid()) + "/exe";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (fscanf(p, "%ld", &kb) != 1) kb = -1;
  pclose(p);
  return kb;
}

double time_command(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (system(cmd.c_str()) != 0) return -1;
  return seconds_since(t0);
}

}  // namespace

// --- baselines ----------------------------------------------------------------------------

static void BM_CatToDevNull(benchmark::State& state) {
  setup();
  std::string cmd = std::string("cat ") + kFile + " > /dev/null";
  for (auto _ : state) {
    double s = time_command(cmd);
    if (s < 0) state.SkipWithError("cat failed");
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_ReadIntoBuffer(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    unsigned char* data = nullptr;
    int64_t n = read_whole(kFile, data);
    benchmark::DoNotOptimize(data);
    if (n != kFileSize) state.SkipWithError("short read");
    free(data);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ReadIntoBuffer)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_VimLoad(benchmark::State& state) {
  setup();
  if (access("/usr/bin/vim", X_OK) != 0) {
    state.SkipWithError("vim is not installed");
    return;
  }
  std::string cmd = std::string("vim -es -u NONE -c q ") + kFile + " < /dev/null > /dev/null 2>&1";
  for (auto _ : state) {
    double s = time_command(cmd);
    if (s < 0) state.SkipWithError("vim failed");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_VimLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// --- loading ------------------------------------------------------------------------------

// The whole load as the load command runs it: read, type detection, conversion, insertion
// (with its undo record), then the line table.
static void BM_Load(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    NuvWidget* w = new_widget();
    auto t0 = std::chrono::steady_clock::now();
    bool ok = w->load_file(kFile) && w->make_lines(false);
    state.SetIterationTime(seconds_since(t0));
    if (!ok) state.SkipWithError("load failed");
    state.counters["lines"] = w->n_lines;
    drop_widget(w);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Where a load's time goes, step by step (seconds per step as counters), along the path the
// loader takes: the file read straight into room reserved in the buffer, classified, converted
// in place, then committed as one insertion (which builds the line table and logs the text).
static void BM_LoadSteps(benchmark::State& state) {
  setup();
  double t_read = 0, t_type = 0, t_convert = 0, t_commit = 0, t_commit_no_undo = 0, t_lines = 0;
  for (auto _ : state) {
    NuvWidget* w = new_widget();
    NuvWidget* quiet = new_widget();
    quiet->undo_suspended = true;
    bool ok = true;
    for (NuvWidget* v : {w, quiet}) {
      v->no_recolour = true;
      auto t0 = std::chrono::steady_clock::now();
      unsigned char* room = v->reserve_insertion(kFileSize);
      int fd = open(kFile, O_RDONLY);
      int64_t n = 0;
      while (room && fd >= 0 && n < kFileSize) {
        ssize_t r = read(fd, room + n, (size_t)(kFileSize - n));
        if (r <= 0) break;
        n += r;
      }
      if (fd >= 0) close(fd);
      if (n != kFileSize) {
        ok = false;
        if (room) v->cancel_insertion();
        break;
      }
      if (v == w) {
        t_read += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(NuvWidget::file_type(room, n));
        t_type += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
      }
      int64_t len = v->utf2iso(room, n, true);   // classifies again, then converts
      if (v == w) t_convert += seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      v->commit_insertion(len);
      (v == w ? t_commit : t_commit_no_undo) += seconds_since(t0);
    }
    auto t0 = std::chrono::steady_clock::now();
    w->make_lines(false);   // current already: nothing to do
    t_lines += seconds_since(t0);
    if (!ok) state.SkipWithError("read failed");
    drop_widget(quiet);
    drop_widget(w);
  }
  double k = 1.0 / (double)state.iterations();
  state.counters["read_s"] = t_read * k;
  state.counters["file_type_s"] = t_type * k;
  state.counters["utf2iso_s"] = t_convert * k;
  state.counters["commit_s"] = t_commit * k;
  state.counters["commit_without_undo_s"] = t_commit_no_undo * k;
  state.counters["make_lines_s"] = t_lines * k;
}
BENCHMARK(BM_LoadSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_LoadPeakRss(benchmark::State& state) {
  setup();
  long base = 0, peak = 0;
  for (auto _ : state) {
    base = child_peak_rss_kb("");
    peak = child_peak_rss_kb(kFile);
  }
  if (base < 0 || peak < 0) state.SkipWithError("probe failed");
  state.counters["rss_empty_MB"] = base / 1024.0;
  state.counters["rss_loaded_MB"] = peak / 1024.0;
  state.counters["loaded_over_file"] = peak * 1024.0 / (double)kFileSize;
  state.counters["growth_over_file"] = (peak - base) * 1024.0 / (double)kFileSize;
}
BENCHMARK(BM_LoadPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory of a process that opens and closes 100 files of 10 MB one after another
// (in a child of its own, so that nothing else of the run is counted): what it holds after,
// over what it held before the first.
long resident_kb() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  int n = fscanf(f, "%ld %ld", &pages, &resident);
  fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

static void BM_OpenClose100Resident(benchmark::State& state) {
  const char* ten = "/tmp/nuvk-bench-source-10mb.c";
  write_source_file(ten, 10 * 1000 * 1000);
  long before = -1, after = -1;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      long r[2] = {resident_kb(), -1};
      for (int i = 0; i < 100; i++) delete load_file_into_widget(ten);
      r[1] = resident_kb();
      if (write(fds[1], r, sizeof r) != (ssize_t)sizeof r) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    long r[2] = {-1, -1};
    if (read(fds[0], r, sizeof r) == (ssize_t)sizeof r) before = r[0], after = r[1];
    close(fds[0]);
    waitpid(pid, nullptr, 0);
  }
  if (before < 0 || after < 0) state.SkipWithError("probe failed");
  state.counters["rss_before_MB"] = before / 1024.0;
  state.counters["rss_after_100_MB"] = after / 1024.0;
  state.counters["ratio"] = before > 0 ? (double)after / (double)before : 0;
}
BENCHMARK(BM_OpenClose100Resident)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- saving -------------------------------------------------------------------------------

// The safe save: encode, temporary file, fsync, rename, plus the old file kept for undo.
static void BM_Save(benchmark::State& state) {
  NuvWidget* w = loaded();
  for (auto _ : state) {
    w->modify_buffer(true);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = w->save_file(kSaved);
    state.SetIterationTime(seconds_since(t0));
    if (!ok) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same save without the undo payload (the old file read back and logged): what the
// temporary file, fsync and rename cost on their own.
static void BM_SaveWithoutUndoPayload(benchmark::State& state) {
  NuvWidget* w = loaded();
  for (auto _ : state) {
    w->modify_buffer(true);
    w->undo_suspended = true;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = w->save_file(kSaved);
    state.SetIterationTime(seconds_since(t0));
    w->undo_suspended = false;
    if (!ok) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SaveWithoutUndoPayload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Only the encoding and the writes, to an open stream: no fsync, no rename, no undo payload.
static void BM_WriteFileOnly(benchmark::State& state) {
  NuvWidget* w = loaded();
  for (auto _ : state) {
    FILE* fp = fopen(kSaved, "wb");
    bool ok = fp && w->write_file(fp, kSaved);
    if (fp && fclose(fp) != 0) ok = false;
    if (!ok) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_WriteFileOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The ratios the goals are stated in, from measures taken in turn in each iteration so that
// they share the machine's state: load and save over `cat file > /dev/null`, load over vim.
// Medians: on a virtual machine an occasional step costs several times its usual time (memory
// the host has not backed yet), which would swamp a mean of a few runs.
static void BM_Ratios(benchmark::State& state) {
  setup();
  bool vim = access("/usr/bin/vim", X_OK) == 0;
  std::string cat = std::string("cat ") + kFile + " > /dev/null";
  std::string vim_cmd =
      std::string("vim -es -u NONE -c q ") + kFile + " < /dev/null > /dev/null 2>&1";
  std::vector<double> t_cat, t_vim, t_load, t_save;
  for (auto _ : state) {
    t_cat.push_back(time_command(cat));
    if (vim) t_vim.push_back(time_command(vim_cmd));
    NuvWidget* w = new_widget();
    auto t0 = std::chrono::steady_clock::now();
    bool ok = w->load_file(kFile) && w->make_lines(false);
    t_load.push_back(seconds_since(t0));
    w->modify_buffer(true);
    t0 = std::chrono::steady_clock::now();
    ok = ok && w->save_file(kSaved);
    t_save.push_back(seconds_since(t0));
    if (!ok) state.SkipWithError("load or save failed");
    drop_widget(w);
  }
  double cat_s = median(t_cat), load_s = median(t_load), save_s = median(t_save);
  state.counters["cat_ms"] = cat_s * 1e3;
  state.counters["load_ms"] = load_s * 1e3;
  state.counters["save_ms"] = save_s * 1e3;
  state.counters["load_over_cat"] = load_s / cat_s;
  state.counters["save_over_cat"] = save_s / cat_s;
  if (vim) {
    state.counters["vim_ms"] = median(t_vim) * 1e3;
    state.counters["load_over_vim"] = load_s / median(t_vim);
  }
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(9);

// --- editing ------------------------------------------------------------------------------

enum { kStart, kMiddle, kEnd };

unsigned char* edit_position(NuvWidget* w, int where, bool deleting) {
  if (where == kStart) return w->buf_start;
  if (where == kMiddle) return w->buf_start + w->length() / 2;
  return deleting ? w->buf_end - 1 : w->buf_end;
}

// One character inserted or deleted, then the line table brought up to date; the inverse edit
// that restores the text is not timed.
static void BM_Edit(benchmark::State& state) {
  NuvWidget* w = loaded();
  bool deleting = state.range(0) == 1;
  int where = (int)state.range(1);
  for (auto _ : state) {
    unsigned char* pos = edit_position(w, where, deleting);
    w->move_point_to(pos);
    unsigned char old = *pos;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = deleting ? w->delete_char(1) : w->insert_string((const unsigned char*)"x", 1);
    ok = ok && w->make_lines(false);
    state.SetIterationTime(seconds_since(t0));
    if (!ok) state.SkipWithError("edit failed");
    if (deleting) {
      w->insert_string(&old, 1);
    } else {
      w->move_point_to(pos);
      w->delete_char(1);
    }
    w->make_lines(false);
  }
}
BENCHMARK(BM_Edit)
    ->ArgNames({"delete", "where"})
    ->Args({0, kStart})->Args({0, kMiddle})->Args({0, kEnd})
    ->Args({1, kStart})->Args({1, kMiddle})->Args({1, kEnd})
    ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The floor: the text and attribute bytes after the edit moved by one, as in the buffer.
static void BM_Memmove(benchmark::State& state) {
  NuvWidget* w = loaded();
  int64_t len = w->length();
  int where = (int)state.range(0);
  int64_t off = where == kStart ? 0 : where == kMiddle ? len / 2 : len;
  int64_t size = (int64_t)w->capacity + 1;
  unsigned char* text = (unsigned char*)malloc((size_t)size);
  unsigned char* attr = (unsigned char*)malloc((size_t)size);
  memcpy(text, w->buf_start - 1, (size_t)len + 2);
  memset(attr, 0, (size_t)size);
  int64_t tail = len - off;
  bool up = true;
  for (auto _ : state) {
    unsigned char* t = text + 1 + off;
    unsigned char* a = attr + 1 + off;
    if (up) {
      memmove(t + 1, t, (size_t)tail);
      memmove(a + 1, a, (size_t)tail);
    } else {
      memmove(t, t + 1, (size_t)tail);
      memmove(a, a + 1, (size_t)tail);
    }
    up = !up;
    benchmark::ClobberMemory();
  }
  free(text);
  free(attr);
}
BENCHMARK(BM_Memmove)
    ->ArgNames({"where"})
    ->Arg(kStart)->Arg(kMiddle)->Arg(kEnd)
    ->Unit(benchmark::kMicrosecond)->Iterations(20);
