// Saving a file of 10 and 100 MB after one typed character, against vim's `:w` of the same
// file after the same edit, timed inside vim so that its start and load do not count. The
// save includes its undo record; the bytes it adds to the undo log are shown too.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "widget/nuv_widget.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int64_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

bool copy_file(const std::string& from, const std::string& to) {
  return system(("cp '" + from + "' '" + to + "'").c_str()) == 0;
}

// vim's own time for `:w` of path after one character typed at its start; -1 when it failed.
// (vim also ends the last line, which the generated text leaves open.)
double vim_write_seconds(const std::string& path) {
  const std::string out = bench_home() + "/vim-time";
  unlink(out.c_str());
  std::string cmd = "vim -es -u NONE -c 'normal! ix' -c 'let t = reltime()' -c w -c "
                    "'call writefile([reltimestr(reltime(t))], \"" + out + "\")' -c 'qa!' '" +
                    path + "' < /dev/null > /dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return -1;
  FILE* f = fopen(out.c_str(), "r");
  double s = -1;
  if (!f || fscanf(f, "%lf", &s) != 1) s = -1;
  if (f) fclose(f);
  return s;
}

}  // namespace

static void BM_SaveOverVim(benchmark::State& state) {
  if (access("/usr/bin/vim", X_OK) != 0) {
    state.SkipWithError("vim is not installed");
    return;
  }
  const int64_t size = state.range(0) * 1000 * 1000;
  const std::string source = "/tmp/nuvk-bench-save-" + std::to_string(state.range(0)) + "mb.c";
  write_source_file(source.c_str(), size);
  const std::string ours = bench_home() + "/ours.c", theirs = bench_home() + "/theirs.c";
  std::vector<double> ratios, t_ours, t_vim, logged;
  for (auto _ : state) {
    if (!copy_file(source, ours) || !copy_file(source, theirs)) {
      state.SkipWithError("cannot copy the input");
      break;
    }
    NuvWidget* w = new NuvWidget(0, 0, 800, 600, false, nullptr);
    if (!w->load_file(ours.c_str())) {
      state.SkipWithError("load failed");
      delete w;
      break;
    }
    w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
    w->insert_string((const unsigned char*)"x", 1);
    fflush(w->undo_fp);
    const int64_t log_before = w->redo_limit;
    auto t0 = std::chrono::steady_clock::now();
    w->undo_write_block(NuvWidget::kUndoCommand, 1, nullptr, 0, nullptr);
    bool ok = w->save_file(ours.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    logged.push_back((double)(w->redo_limit - log_before));
    const std::string log = std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(w->buffer_id);
    delete w;
    unlink(log.c_str());
    double v = vim_write_seconds(theirs);
    if (!ok || v <= 0 || size_of(ours) != size + 1 || size_of(theirs) <= size) {
      state.SkipWithError("save failed");
      break;
    }
    state.SetIterationTime(s);
    t_ours.push_back(s);
    t_vim.push_back(v);
    ratios.push_back(s / v);
  }
  unlink(ours.c_str());
  unlink(theirs.c_str());
  state.counters["save_ms"] = median(t_ours) * 1e3;
  state.counters["vim_w_ms"] = median(t_vim) * 1e3;
  state.counters["save_over_vim"] = median(ratios);
  state.counters["log_bytes"] = median(logged);
}
BENCHMARK(BM_SaveOverVim)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(9);
