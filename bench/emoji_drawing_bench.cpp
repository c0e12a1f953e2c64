// Redrawing a pane (800x600) full of emoji against the same pane full of ASCII text, in turn
// in the same run: the "ratio" counter is the median of the paired emoji/ASCII redraw times.
// Needs a display: run it under xvfb-run. Each redraw is painted and waited for (XSync).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "widget/nuv_widget.h"

namespace {

struct Shown {
  Fl_Double_Window* win;
  NuvWidget* pane;
};

// The same number of characters a line: emoji are as wide as the font size, so a line of
// them is about twice as wide as one of letters; both fill the pane.
Shown make(bool emoji) {
  Shown s;
  std::string text;
  for (int l = 0; l < 60; l++) {
    for (int i = 0; i < 100; i++)
      text += emoji ? (char)(0x80 + (i + l) % 32) : (char)('a' + (i + l) % 26);
    text += '\n';
  }
  s.win = new Fl_Double_Window(0, 0, 800, 600, emoji ? "emoji" : "ascii");
  s.pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
  s.win->end();
  s.pane->no_recolour = true;
  s.pane->undo_suspended = true;
  if (!s.pane->insert_string((const unsigned char*)text.data(), (int)text.size()) ||
      !s.pane->make_lines(false)) {
    fprintf(stderr, "cannot fill the pane\n");
    exit(1);
  }
  s.pane->move_point_to(s.pane->buf_start);
  s.win->show();
  for (int i = 0; i < 100 && !s.pane->layout.n_rows; i++) Fl::wait(0.02);
  if (!s.pane->layout.n_rows) {
    fprintf(stderr, "the pane was never drawn\n");
    exit(1);
  }
  return s;
}

double redraw_seconds(Shown& s) {
  auto t0 = std::chrono::steady_clock::now();
  s.pane->redraw();
  Fl::flush();
  XSync(fl_display, False);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EmojiRedrawRatio(benchmark::State& state) {
  bench_home();
  fl_open_display();
  static Shown emoji = make(true), ascii = make(false);
  redraw_seconds(emoji);   // the scaled images are made once, before the timing
  std::vector<double> ratios;
  for (auto _ : state) {
    double e = redraw_seconds(emoji);
    double a = redraw_seconds(ascii);
    ratios.push_back(e / a);
    state.SetIterationTime(e);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["pieces"] = emoji.pane->layout.n_items;
}

}  // namespace

BENCHMARK(BM_EmojiRedrawRatio)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
