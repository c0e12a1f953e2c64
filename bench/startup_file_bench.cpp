// Reading the built-in startup text and building its modes, against the whole server start-up
// to its first window shown (a server started with one file, its startup file being the
// built-in text). Needs a display for the second: run it under xvfb-run, with a release build.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/modes/builtin_startup.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"
#include "widget/drawing.h"
#include "widget/nuv_widget.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_ReadBuiltinStartupText(benchmark::State& state) {
  NuvWidget::init_command_table();
  install_mode_hooks();
  int saved = dup(2);
  int null_fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    dup2(null_fd, 2);   // "Using the built-in configuration file ..."
    NuvMode::load_prefs(nullptr);
    dup2(saved, 2);
    state.PauseTiming();
    benchmark::DoNotOptimize(NuvMode::n_modes);
    NuvMode::reset_all();
    state.ResumeTiming();
  }
  close(null_fd);
  close(saved);
  state.counters["bytes"] = builtin_startup_size;
}
BENCHMARK(BM_ReadBuiltinStartupText)->Unit(benchmark::kMicrosecond);

// A startup file of the built-in text's full size (45,737 bytes): the built-in text with its
// C mode defined again and again (each one a new mode, 60 in all), as a user's file.
void BM_ReadFullSizeStartupFile(benchmark::State& state) {
  NuvWidget::init_command_table();
  install_mode_hooks();
  std::string text(builtin_startup_text, builtin_startup_size);
  size_t c = text.find("defmode C {");
  std::string block = c == std::string::npos ? std::string() : text.substr(c);
  for (int modes = 2; text.size() < 45737 && !block.empty() && modes < 60; modes++) text += block;
  const std::string path = bench_home() + "/.nuvkrc-full";
  std::ofstream(path) << text;
  for (auto _ : state) {
    NuvMode::load_prefs(path.c_str());
    state.PauseTiming();
    benchmark::DoNotOptimize(NuvMode::n_modes);
    NuvMode::reset_all();
    state.ResumeTiming();
  }
  state.counters["bytes"] = (double)text.size();
}
BENCHMARK(BM_ReadFullSizeStartupFile)->Unit(benchmark::kMicrosecond);

bool window_shown(Display* d, const char* title) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  bool found = false;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  for (unsigned i = 0; i < n && !found; i++) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      XWindowAttributes a;
      found = !strcmp(name, title) && XGetWindowAttributes(d, children[i], &a) &&
              a.map_state == IsViewable;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void BM_ServerStartupToFirstWindow(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no display");
    return;
  }
  const std::string home = bench_home();
  std::ofstream(home + "/.nuvkrc").write(builtin_startup_text, builtin_startup_size);
  std::ofstream(home + "/f.txt") << "text\n";
  // The program beside the benchmarks' folder.
  char exe[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[len > 0 ? len : 0] = 0;
  std::string bin = exe;
  bin = bin.substr(0, bin.rfind('/'));
  bin = bin.substr(0, bin.rfind('/')) + "/nuvk";
  for (auto _ : state) {
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(home.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execl(bin.c_str(), bin.c_str(), "-daemon", "-no-splash", "-no-launch-icon", "-no-reopen",
            "f.txt", (char*)nullptr);
      _exit(127);
    }
    while (!window_shown(d, "~/f.txt") && now() - start < 20) usleep(500);
    state.SetIterationTime(now() - start);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (int i = 0; i < 5000 && window_shown(d, "~/f.txt"); i++) usleep(1000);
    unlink((home + "/.flstate").c_str());
  }
  XCloseDisplay(d);
}
BENCHMARK(BM_ServerStartupToFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
