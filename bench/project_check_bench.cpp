// The event loop during a background project check: 100 files changed on the master host,
// transfers that take 3 s each (stand-in scp and ssh), ten of the files open in windows. A 1 ms
// timer measures the longest time the loop went without serving it, from the load that starts
// the check until the check has ended and its buffers are reloaded. Needs a display: run it
// under xvfb-run, with a release build.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/standin_transfer.h"
#include "bench_support.h"
#include "core/projects/project.h"
#include "projects/project_commands.h"
#include "core/projects/repository.h"
#include "shell/nuv_edit.h"
#include "core/text/files.h"
#include "widget/nuv_widget.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point last_tick;
double longest = 0;

void tick(void*) {
  auto now = Clock::now();
  longest = std::max(longest, std::chrono::duration<double>(now - last_tick).count());
  last_tick = now;
  Fl::repeat_timeout(0.001, tick);
}

void put(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) exit(1);
}

void BM_LongestStallDuringACheck(benchmark::State& state) {
  const std::string home = bench_home();
  setenv("HOME", home.c_str(), 1);
  install_standin_transfer(home);
  fl_open_display();
  std::string text = make_source(1 << 20, 200);
  const std::string proj = home + "/proj";
  mkdir(proj.c_str(), 0777);
  std::vector<std::string> names;
  for (int i = 0; i < 100; i++) {
    names.push_back("f" + std::to_string(i) + ".c");
    put(proj + "/" + names.back(), text);
  }
  {
    Project p(proj);
    p.transfer = "scp -q -p";
    p.host = "mhost:";
    bool ok;
    std::string msg = create_project(p, names, ok);
    if (!ok) {
      fprintf(stderr, "%s\n", msg.c_str());
      exit(1);
    }
  }
  // Another machine changes every file and commits.
  {
    std::string other = home + "/other";
    mkdir(other.c_str(), 0777);
    setenv("HOME", other.c_str(), 1);
    char* home_dir = NuvWidget::home_dir;
    NuvWidget::home_dir = &other[0];
    Project p(other + "/proj");
    mkdir(p.directory.c_str(), 0777);
    p.transfer = "scp -q -p";
    p.host = "mhost:";
    bool ok;
    std::string msg = fetch_project(p, ok);
    if (!ok || restore_version(p, 1) != 100) {
      fprintf(stderr, "fetch: %s\n", msg.c_str());
      exit(1);
    }
    for (auto& n : names) put(p.directory + "/" + n, "/* changed */\n" + text);
    int files;
    msg = commit_project(p, files);
    if (files != 100) {
      fprintf(stderr, "commit: %s\n", msg.c_str());
      exit(1);
    }
    setenv("HOME", home.c_str(), 1);
    NuvWidget::home_dir = home_dir;
  }
  put(home + "/sleep", "3");
  NuvWidget::init_command_table();
  std::vector<NuvEdit*> windows;
  for (int i = 0; i < 10; i++) {
    windows.push_back(new NuvEdit(80, 30, -1, -1, 0));
    windows.back()->show();
  }
  for (int i = 0; i < 20; i++) Fl::wait(0.01);
  file_options.auto_update = true;
  for (auto _ : state) {
    auto start = Clock::now();
    // The first load starts the check; the others open while it runs.
    for (int i = 0; i < 10; i++)
      windows[(size_t)i]->pane->load_path(1, (proj + "/" + names[(size_t)i]).c_str(), true);
    longest = 0;
    last_tick = Clock::now();
    Fl::add_timeout(0.001, tick);
    while (project_check_running() || NuvWidget::checking_repos) Fl::wait(0.001);
    Fl::remove_timeout(tick);
    state.counters["check_s"] = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["longest_stall_ms"] = longest * 1000;
  state.counters["reloaded"] =
      std::string((const char*)windows[0]->pane->buf_start, 14) == "/* changed */\n";
}
BENCHMARK(BM_LongestStallDuringACheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
