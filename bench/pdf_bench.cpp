/*
 * Times the editor's PDF export of a coloured C source against an external enscript and ps2pdf
 * pipeline, and separately measures the time and peak memory of one export. Both benchmarks rely
 * on three helpers. c_mode loads the preferences once and keeps the C mode. source_file writes a
 * generated source only if it is missing. coloured_pane builds a widget holding that text with
 * colouring already applied. Export options are set in pending_options before a pane is exported;
 * the memory benchmark sets them inside the forked child, where its export runs. Timing is manual,
 * so the reported iteration time covers only what each benchmark measures itself.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/modes/colouring.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"
#include "widget/nuv_widget.h"

// Exporting a C text coloured by the C mode of the built-in startup file to PDF, against
// `enscript -E --color | ps2pdf` on the same file, in turn in each round: the median of the
// paired time ratios (ours / peer). For 100,000 lines: our time, peak memory and file size, in a
// child process of its own (the peer is left out there: ghostscript takes minutes on it).

namespace {

// The result is cached across calls. The first call clears StartupFile::exit_on_syntax, loads the
// preferences and looks up the mode named "C", aborting if there is none; later calls return the
// same pointer.
NuvMode* c_mode() {
  static NuvMode* m = nullptr;
  if (!m) {
    StartupFile::exit_on_syntax = false;
    NuvMode::load_prefs(nullptr);
    m = NuvMode::name2mode("C");
    if (!m) abort();
  }
  return m;
}

// The file name carries the line count, for example f10000.c, so each size is generated once and
// reused by later runs and by both benchmarks. An existing file is not checked for its content.
// make_source is given 100 bytes per line as its size.
std::string source_file(int lines) {
  std::string path = bench_home() + "/f" + std::to_string(lines) + ".c";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) std::ofstream(path) << make_source((int64_t)lines * 100, lines);
  return path;
}

// Recolouring and undo are switched off before the insert, the C mode becomes both mode and
// effective mode, and the whole buffer is coloured in one call starting from state 0. The caller
// owns the returned widget.
NuvWidget* coloured_pane(const std::string& path) {
  NuvMode* m = c_mode();
  NuvWidget* w = new NuvWidget(0, 0, 600, 400, false, nullptr);
  w->no_recolour = true;
  w->undo_suspended = true;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  w->insert_string((const unsigned char*)text.data(), (int)text.size());
  w->mode = w->eff_mode = m;
  for (int s = 3; s < 32; s++) w->style_map[s][1] = (unsigned char)s;
  colouring::colorise(m, w->buf_start, w->buf_end, w->attr_start, 0, w->length(), 0, true);
  return w;
}

bool peer_available() {
  return system("command -v enscript >/dev/null && command -v ps2pdf >/dev/null") == 0;
}

// enscript writes its output to stdout ("-p -"), and ps2pdf reads it from stdin ("-") and writes
// the PDF; ps2pdf's stderr is discarded.
std::string peer_command(const std::string& src, const std::string& out) {
  return "enscript -q -E --color -p - '" + src + "' | ps2pdf - '" + out + "' 2>/dev/null";
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration runs our export and then the peer on the same file, in that order. Only our
// export time is reported as the iteration time; the peer's time is summed and paired with ours in
// a ratio.
void BM_ExportVsPeer(benchmark::State& state) {
  pending_options.pdf_font_size = 10;
  pending_options.pdf_hmargin = pending_options.pdf_vmargin = 15;
  int lines = (int)state.range(0);
  std::string src = source_file(lines);
  NuvWidget* w = coloured_pane(src);
  std::string ours = bench_home() + "/ours.pdf", theirs = bench_home() + "/peer.pdf";
  bool peer = peer_available();
  if (!peer) state.SkipWithError("enscript and ps2pdf are not installed: no peer to compare");
  std::vector<double> ratios;
  double ours_total = 0, peer_total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!w->export_to_PDF(ours.c_str())) state.SkipWithError("export failed");
    double t_ours = seconds_since(t0);
    state.SetIterationTime(t_ours);
    t0 = std::chrono::steady_clock::now();
    if (system(peer_command(src, theirs).c_str()) != 0) state.SkipWithError("peer failed");
    double t_peer = seconds_since(t0);
    ours_total += t_ours;
    peer_total += t_peer;
    ratios.push_back(t_ours / t_peer);
  }
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) {
    // With seven iterations, index 7 / 2 = 3 is the fourth of the seven sorted ratios, the exact
    // median. The two time counters are averages per iteration in milliseconds.
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
    state.counters["peer_ms"] = 1000 * peer_total / (double)ratios.size();
    state.counters["ours_ms"] = 1000 * ours_total / (double)ratios.size();
  }
  struct stat st;
  if (stat(ours.c_str(), &st) == 0) state.counters["ours_KB"] = (double)st.st_size / 1024;
  if (stat(theirs.c_str(), &st) == 0) state.counters["peer_KB"] = (double)st.st_size / 1024;
  delete w;
}
BENCHMARK(BM_ExportVsPeer)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// One export in a child process: its time and peak resident memory (the pane's text and its
// colouring counted).
void BM_PeakMemory(benchmark::State& state) {
  int lines = (int)state.range(0);
  std::string src = source_file(lines);
  std::string ours = bench_home() + "/ours-mem.pdf";
  for (auto _ : state) {
    int status = 0;
    struct rusage ru {};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    // The child builds and exports its own pane, then leaves with _exit, which skips destructors
    // and atexit handlers; exit status 0 means the export succeeded.
    if (pid == 0) {
      pending_options.pdf_font_size = 10;
      pending_options.pdf_hmargin = pending_options.pdf_vmargin = 15;
      NuvWidget* w = coloured_pane(src);
      _exit(w->export_to_PDF(ours.c_str()) ? 0 : 1);
    }
    // wait4 fills ru with the child's resource usage. ru_maxrss is in kilobytes on Linux, so
    // dividing by 1024 gives MB. The measured time includes the fork, the load and the colouring
    // as well as the export.
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(seconds_since(t0));
    state.counters["ours_peak_MB"] = (double)ru.ru_maxrss / 1024;
    if (!WIFEXITED(status) || WEXITSTATUS(status)) state.SkipWithError("export failed");
  }
  struct stat st;
  if (stat(ours.c_str(), &st) == 0) state.counters["ours_KB"] = (double)st.st_size / 1024;
}
BENCHMARK(BM_PeakMemory)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
