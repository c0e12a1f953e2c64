// Redrawing a full pane (800x600) of a 100 MB, 2.6-million-line text at its top, middle and end,
// and paging through it, against the same pane over a 100-line text. Needs a display: run it
// under xvfb-run. Each redraw is painted and waited for (XSync), so the X server's work counts.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kBigSize = 100 * 1000 * 1000;

struct Shown {
  Fl_Double_Window* win;
  NuvWidget* pane;
};

// One window per text, built once; the pane converts the text as a file load would.
Shown& shown(bool big) {
  static Shown panes[2] = {};
  Shown& s = panes[big];
  if (s.win) return s;
  static bool opened = false;
  if (!opened) {
    opened = true;
    bench_home();
    fl_open_display();
  }
  std::string text = !big ? make_source(1 << 20, 100)
                   : input_file(kBigSize) ? read_input(kBigSize) : make_source(kBigSize);
  s.win = new Fl_Double_Window(0, 0, 800, 600, big ? "big" : "small");
  s.pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
  s.win->end();
  s.pane->no_recolour = true;
  s.pane->undo_suspended = true;   // the undo log is measured elsewhere
  int64_t n = s.pane->utf2iso((unsigned char*)&text[0], (int64_t)text.size(), true);
  if (!s.pane->insert_string((const unsigned char*)text.data(), (int)n) || !s.pane->make_lines(false)) {
    fprintf(stderr, "cannot fill the pane\n");
    exit(1);
  }
  s.win->show();
  // the toolkit draws a window only once the server has exposed it
  for (int i = 0; i < 100 && !s.pane->layout.n_rows; i++) Fl::wait(0.02);
  if (!s.pane->layout.n_rows) {
    fprintf(stderr, "the pane was never drawn\n");
    exit(1);
  }
  return s;
}

void redraw_now(Shown& s) {
  s.pane->redraw();
  Fl::flush();
  XSync(fl_display, False);
}

// Cursor and view on line `line`, settled by one redraw.
void place(Shown& s, int line) {
  NuvWidget* p = s.pane;
  p->make_lines(false);
  if (line >= p->n_lines) line = p->n_lines - 1;
  p->move_point_to(p->line_start[line]);
  p->top_line = line > 10 ? line - 10 : 0;
  p->drawing.follow_cursor = true;
  redraw_now(s);
}

int line_at(Shown& s, int where) {
  int n = s.pane->n_lines;
  return where == 0 ? 0 : where == 1 ? n / 2 : n - 1;
}

// Arguments: text (0 the 100-line text, 1 the 100 MB one), place (0 top, 1 middle, 2 end),
// line numbers (0 off, 1 on), soft wrap (0 off, 1 on).
void BM_Redraw(benchmark::State& state) {
  Shown& s = shown(state.range(0) == 1);
  s.pane->with_line_number = state.range(2) == 1;
  s.pane->soft_wrap = state.range(3) == 1;
  place(s, line_at(s, (int)state.range(1)));
  for (auto _ : state) redraw_now(s);
  state.counters["lines"] = s.pane->n_lines;
  state.counters["rows"] = s.pane->layout.n_rows;
  state.counters["pieces"] = s.pane->layout.n_items;
  s.pane->soft_wrap = false;
  s.pane->unfold_buffer();
}

// A page down and its redraw, then back up, around the same place.
void BM_PageAndRedraw(benchmark::State& state) {
  Shown& s = shown(state.range(0) == 1);
  s.pane->with_line_number = state.range(2) == 1;
  s.pane->soft_wrap = false;
  int line = line_at(s, (int)state.range(1));
  if (line > s.pane->n_lines - 200) line = s.pane->n_lines > 200 ? s.pane->n_lines - 200 : 0;
  place(s, line);
  bool down = true;
  for (auto _ : state) {
    int page = s.pane->n_visible - 1;
    if (!s.pane->interim_scroll(down ? page : -page)) s.pane->interim_scroll(down ? -page : page);
    down = !down;
    redraw_now(s);
  }
}

void redraw_args(benchmark::internal::Benchmark* b) {
  for (int numbers : {0, 1})
    for (int big : {0, 1})
      for (int where : {0, 1, 2}) b->Args({big, where, numbers, 0});
  for (int big : {0, 1})
    for (int where : {0, 1, 2}) b->Args({big, where, 1, 1});
}

}  // namespace

BENCHMARK(BM_Redraw)->Apply(redraw_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAndRedraw)
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 2, 1})
    ->Unit(benchmark::kMicrosecond);
