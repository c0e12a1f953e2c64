// The documentation window's refresh after an option edit (update_help: the manual generated,
// parsed and laid out at 810 pixels) against "w3m -dump -cols 100" of the same page saved to a
// file (read, parsed, laid out and written to /dev/null), taken alternately in the same run.
// Two pages: the built-in startup file's, and one grown to about 250 KB by user commands with
// long help texts. Reported: the page size, the medians and the median of the paired ratios.
// Needs a display (xvfb-run -a) and w3m (scripts/install-deps.sh).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "help/help_window.h"
#include "help/manual_page.h"
#include "core/modes/builtin_startup.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "widget/nuv_widget.h"

namespace {

const int kRounds = getenv("NUVK_ROUNDS") ? atoi(getenv("NUVK_ROUNDS")) : 9;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The built-in startup text, with `extra` user commands bound in the Fundamental mode.
void load_startup(int extra) {
  std::string rc(builtin_startup_text, builtin_startup_size);
  std::string help(3100, 'w');
  for (size_t i = 5; i < help.size(); i += 6) help[i] = ' ';
  std::string keys;
  for (int i = 0; i < extra; i++) {
    std::string name = "bench" + std::to_string(i);
    rc += "defcmd " + name + " ( ) {\n  \"" + help + "\"\n  insert-string(\"x\");\n}\n";
    // ^X with a letter, then ^S with a lower-case letter: 78 keys.
    char letter = (char)(i < 52 ? (i < 26 ? 'a' + i : 'A' + i - 26) : 'a' + (i - 52) % 26);
    keys += std::string(i ? "\\\n    " : "  keytable: ") + (i < 52 ? "^X" : "^S") + letter +
            " exec-user-cmd (" + name + ")";
  }
  if (extra) rc += "defmode BenchMode {\n" + keys + "\n}\n";
  std::string path = bench_home() + "/rc";
  std::ofstream(path) << rc;
  NuvMode::reset_all();
  StartupFile::exit_on_syntax = false;
  NuvMode::load_prefs(path.c_str());
}

}  // namespace

static void BM_UpdateHelpAgainstW3m(benchmark::State& state) {
  if (system("command -v w3m >/dev/null 2>&1") != 0) {
    state.SkipWithError("w3m is not installed (scripts/install-deps.sh)");
    return;
  }
  static bool ready = false;
  if (!ready) {
    NuvWidget::init_command_table();
    install_mode_hooks();
    ready = true;
  }
  load_startup((int)state.range(0));
  show_manual_cb(-1, nullptr);
  Fl::wait(0.1);
  std::string page_path = bench_home() + "/NUVEK.html";
  std::string cmd = "w3m -dump -T text/html -cols 100 '" + page_path + "' > /dev/null";
  std::vector<double> ours, theirs, ratios;
  for (auto _ : state) {
    for (int i = -1; i < kRounds; i++) {   // the first round warms both up
      auto t0 = std::chrono::steady_clock::now();
      update_help();
      double a = seconds_since(t0);
      if (FILE* f = fopen(page_path.c_str(), "w")) {
        show_manual_cb(-1, f);
        fclose(f);
      }
      t0 = std::chrono::steady_clock::now();
      if (system(cmd.c_str()) != 0) {
        state.SkipWithError("w3m failed");
        return;
      }
      double b = seconds_since(t0);
      if (i < 0) continue;
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
  }
  state.counters["page_kb"] = html_len / 1024.0;
  state.counters["nuvk_ms"] = median(ours) * 1e3;
  state.counters["w3m_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_UpdateHelpAgainstW3m)->Arg(0)->Arg(78)->Iterations(1)->Unit(benchmark::kMillisecond);
