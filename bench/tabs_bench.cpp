// Tabs: the files of one request opened as tabs of one window (30 small files against one),
// until the window is shown and drawn; and switching between two tabs with select-next-tab over
// two 100 MB texts against two 100-line texts, each switch drawn and waited for (XSync). Needs a
// display: run it under xvfb-run, with a release build.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "shell/filereq.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kBigSize = 100 * 1000 * 1000;

void open_display() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  bench_home();
  fl_open_display();
}

void settle(NuvWidget* pane) {
  for (int i = 0; i < 200 && !pane->layout.n_rows; i++) Fl::wait(0.01);
  Fl::flush();
  XSync(fl_display, False);
}

// A request of n files of 40 lines each, made once.
std::vector<Filereq>& request(int n) {
  static std::vector<Filereq> reqs[31];
  std::vector<Filereq>& r = reqs[n];
  if (!r.empty()) return r;
  std::string text = make_source(1 << 20, 40);
  for (int i = 0; i < n; i++) {
    std::string path = bench_home() + "/f" + std::to_string(i) + ".c";
    FILE* f = fopen(path.c_str(), "w");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) exit(1);
    Filereq q;
    memset(&q, 0, sizeof q);
    reset_filereq(q);
    snprintf(q.path, sizeof q.path, "%s", path.c_str());
    r.push_back(q);
  }
  return r;
}

void BM_OpenRequestAsTabs(benchmark::State& state) {
  open_display();
  const int n = static_cast<int>(state.range(0));
  std::vector<Filereq>& r = request(n);
  for (auto _ : state) {
    if (load_files(r.data(), n, false, -1, -1) != LoadResult::kOpened) {
      state.SkipWithError("no window");
      return;
    }
    NuvEdit* w = NuvEdit::the_windows;
    settle(w->pane);
    state.PauseTiming();
    w->close(2);
    Fl::wait(0.01);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenRequestAsTabs)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(10);

// A window whose two tabs hold the same generated text (100 lines or 100 MB).
NuvEdit* two_tabs(bool big) {
  static NuvEdit* windows[2] = {};
  if (windows[big]) return windows[big];
  open_display();
  std::string text = big ? make_source(kBigSize) : make_source(1 << 20, 100);
  NuvEdit* w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, -1, 0, 0);
  for (int t = 0; t < 2; t++) {
    NuvWidget* p = t == 0 ? w->pane : w->add_tab(nullptr, nullptr);
    p->no_recolour = true;
    p->undo_suspended = true;
    int64_t len = p->utf2iso((unsigned char*)&text[0], (int64_t)text.size(), true);
    if (!p->insert_string((const unsigned char*)text.data(), (int)len) || !p->make_lines(false)) exit(1);
    p->move_point_to(p->line_start[p->n_lines / 2]);
    p->top_line = p->n_lines / 2 - 10;
    settle(p);
  }
  windows[big] = w;
  return w;
}

void BM_SelectNextTab(benchmark::State& state) {
  NuvEdit* w = two_tabs(state.range(0) != 0);
  for (auto _ : state) {
    w->pane->select_next_tab(1, nullptr);
    w->pane->redraw();
    Fl::flush();
    XSync(fl_display, False);
  }
}
BENCHMARK(BM_SelectNextTab)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
