// Keys on a 50 MB single line against the same keys on a short line, key to screen: the key
// goes through the dispatcher (the default keymap), then the window draws as the editor's
// does (the pane laid out, only the rows that differ painted and copied) and is waited for
// (XSync). Needs a display: run it under xvfb-run.
//
// BM_LongLineRatios takes the measures in turn in each round, so that both texts share the
// machine's state, and reports the medians of the paired ratios (long over short):
//   type_ratio      a letter typed at the end of the line
//   mid_type_ratio  a letter typed in the middle of the line
//   end_ratio       ^E from the line start
//   home_ratio      ^A from the line end
// and, once, the first ^E on the long line after it is opened (the whole line measured).
// BM_LongLineCRatios: the same texts in C mode, coloured, a letter typed at the end of each,
// at the start and in the middle (start_type_ratio, mid_type_ratio);
// and the first such key on the long line after it is opened, over the first key on the short
// line after it is opened and over the first key on a plain pane of the long line
// (first_type_over_plain).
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
#include "core/modes/colouring.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"
#include "shell/window_damage.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"

namespace {

const int64_t kLongSize = 50 * 1000 * 1000;

// The editor window's drawing: a key paints and copies only the rows that differ.
class ScreenWindow : public Fl_Double_Window {
 public:
  ScreenWindow(int x, int y, int w, int h, const char* title) : Fl_Double_Window(x, y, w, h, title) {}
  void flush() override {
    if (!draw_window_damage(this, [this] { draw(); })) Fl_Double_Window::flush();
  }
};

struct Shown {
  Fl_Double_Window* win;
  NuvWidget* pane;
};

void redraw_now(Shown& s) {
  s.pane->redraw();
  Fl::flush();
  XSync(fl_display, False);
}

// The long text is the generated source with its newlines made blanks: one line of 50 MB with
// Latin-1 letters and raw UTF-8 sequences. The short one is the first two lines of the same
// source made one line (63 bytes): both panes show one row.
Shown open_pane(bool long_line, bool c_mode) {
  Shown s = {};
  static bool opened = false;
  if (!opened) {
    opened = true;
    bench_home();
    fl_open_display();
    NuvWidget::init_command_table();
  }
  std::string text = long_line ? make_source(kLongSize) : make_source(1 << 20, 2);
  std::replace(text.begin(), text.end(), '\n', ' ');
  s.win = new ScreenWindow(0, 0, 800, 600, long_line ? "long" : "short");
  s.pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
  s.win->end();
  s.pane->no_recolour = true;
  // loaded from a file, as a user opens it: the sequences without a one-byte code stay raw
  std::string path = bench_home() + (long_line ? "/long" : "/short") + (c_mode ? ".c" : ".txt");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  if (!s.pane->load_file(path.c_str()) || !s.pane->make_lines(false)) {
    fprintf(stderr, "cannot load %s\n", path.c_str());
    exit(1);
  }
  if (c_mode) {
    static NuvMode* c = nullptr;
    if (!c) {
      StartupFile::exit_on_syntax = false;
      NuvMode::load_prefs(nullptr);
      c = NuvMode::name2mode("C");
      if (!c) exit(1);
    }
    s.pane->mode = s.pane->eff_mode = c;
    s.pane->no_recolour = false;
    filter_buffer(c, s.pane, s.pane->buf_start, s.pane->attr_start, s.pane->buf_end);
    colouring::colour_upto(s.pane->buffer, s.pane->length());
  }
  s.win->show();
  for (int i = 0; i < 100 && !s.pane->layout.n_rows; i++) Fl::wait(0.02);
  if (!s.pane->layout.n_rows) {
    fprintf(stderr, "the pane was never drawn\n");
    exit(1);
  }
  return s;
}

Shown& shown(bool long_line, bool c_mode = false) {
  static Shown panes[4] = {};
  Shown& s = panes[long_line + 2 * c_mode];
  if (!s.win) s = open_pane(long_line, c_mode);
  return s;
}

unsigned char* line_start_of(Shown& s) { return s.pane->buf_start; }

unsigned char* line_end_of(Shown& s) { return s.pane->end_of_line(line_start_of(s)); }

void put_cursor(Shown& s, unsigned char* at) {
  s.pane->move_point_to(at);
  s.pane->col_stale = 1;
  s.pane->drawing.follow_cursor = true;
  redraw_now(s);
}

double timed_key(Shown& s, int code) {
  auto t0 = std::chrono::steady_clock::now();
  s.pane->key_to_command(code);
  redraw_now(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A letter typed at `at`, taken back afterwards (not timed).
double type_at(Shown& s, unsigned char* at) {
  put_cursor(s, at);
  double t = timed_key(s, 'x');
  s.pane->key_to_command(keys::kBackSpace);
  redraw_now(s);
  return t;
}

double type_at_end(Shown& s) { return type_at(s, line_end_of(s)); }
double type_in_middle(Shown& s) {
  return type_at(s, line_start_of(s) + (line_end_of(s) - line_start_of(s)) / 2);
}
double type_at_start(Shown& s) { return type_at(s, line_start_of(s)); }

double end_from_start(Shown& s) {
  put_cursor(s, line_start_of(s));
  return timed_key(s, keys::kCtrlE);
}

double home_from_end(Shown& s) {
  put_cursor(s, line_end_of(s));
  return timed_key(s, keys::kCtrlA);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_LongLineRatios(benchmark::State& state) {
  Shown& lng = shown(true);
  Shown& sht = shown(false);
  // the first ^E after opening measures the whole line once
  auto t0 = std::chrono::steady_clock::now();
  lng.pane->key_to_command(keys::kCtrlE);
  redraw_now(lng);
  double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  type_at_end(lng), type_at_end(sht);
  std::vector<double> type_r, mid_r, end_r, home_r, type_long, type_short, end_long, end_short,
      mid_long;
  for (auto _ : state) {
    double tl = type_at_end(lng), ts = type_at_end(sht);
    double el = end_from_start(lng), es = end_from_start(sht);
    double hl = home_from_end(lng), hs = home_from_end(sht);
    // last: an edit forgets the columns known after it, which the next round measures again
    double ml = type_in_middle(lng), ms = type_in_middle(sht);
    type_r.push_back(tl / ts);
    mid_r.push_back(ml / ms);
    mid_long.push_back(ml);
    end_r.push_back(el / es);
    home_r.push_back(hl / hs);
    type_long.push_back(tl), type_short.push_back(ts);
    end_long.push_back(el), end_short.push_back(es);
  }
  state.counters["type_ratio"] = median(type_r);
  state.counters["mid_type_ratio"] = median(mid_r);
  state.counters["mid_type_long_ms"] = median(mid_long) * 1e3;
  state.counters["end_ratio"] = median(end_r);
  state.counters["home_ratio"] = median(home_r);
  state.counters["type_long_ms"] = median(type_long) * 1e3;
  state.counters["type_short_ms"] = median(type_short) * 1e3;
  state.counters["end_long_ms"] = median(end_long) * 1e3;
  state.counters["end_short_ms"] = median(end_short) * 1e3;
  state.counters["first_end_long_ms"] = first * 1e3;
  state.counters["line_bytes"] = (double)(line_end_of(lng) - line_start_of(lng));
}

BENCHMARK(BM_LongLineRatios)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_LongLineCRatios(benchmark::State& state) {
  Shown& sht = shown(false, true);
  type_at_end(sht);
  // The first key on the long line, on a pane opened anew each round as a user opens the file
  // (its colours made as they are between events): over the first key on the short line, opened
  // anew too (a pane's first key costs more than those after it, whatever its line), and over
  // the first key on a plain pane opened anew on the long text.
  std::vector<double> first_r, first_plain_r, first_all;
  for (int round = 0; round < 3; round++) {
    Shown fresh = open_pane(true, true);
    double tl = type_at_end(fresh);
    delete fresh.win;
    Shown fresh_short = open_pane(false, true);
    double ts = type_at_end(fresh_short);
    delete fresh_short.win;
    Shown plain = open_pane(true, false);
    double tp = type_at_end(plain);
    delete plain.win;
    first_r.push_back(tl / ts);
    first_plain_r.push_back(tl / tp);
    first_all.push_back(tl);
  }
  Shown& lng = shown(true, true);
  type_at_end(lng);
  std::vector<double> ratios, tl_all, ts_all, start_r, start_all, mid_r, mid_all;
  for (auto _ : state) {
    double tl = type_at_end(lng), ts = type_at_end(sht);
    double sl = type_at_start(lng), ss = type_at_start(sht);
    double ml = type_in_middle(lng), ms = type_in_middle(sht);
    ratios.push_back(tl / ts);
    tl_all.push_back(tl), ts_all.push_back(ts);
    start_r.push_back(sl / ss), start_all.push_back(sl);
    mid_r.push_back(ml / ms), mid_all.push_back(ml);
  }
  state.counters["type_ratio"] = median(ratios);
  state.counters["type_long_ms"] = median(tl_all) * 1e3;
  state.counters["type_short_ms"] = median(ts_all) * 1e3;
  state.counters["start_type_ratio"] = median(start_r);
  state.counters["start_type_long_ms"] = median(start_all) * 1e3;
  state.counters["mid_type_ratio"] = median(mid_r);
  state.counters["mid_type_long_ms"] = median(mid_all) * 1e3;
  state.counters["first_type_ratio"] = median(first_r);
  state.counters["first_type_over_plain"] = median(first_plain_r);
  state.counters["first_type_long_ms"] = median(first_all) * 1e3;
}
BENCHMARK(BM_LongLineCRatios)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
