#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/modes/colouring.h"
#include "core/modes/nuv_mode.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "../tests/support/gap_probe.h"

// The editor's work for one key as the file grows: a letter (or a new line) typed and taken
// back with BackSpace, each through the dispatcher and drawn, at the start, the middle and the
// end of generated source of 1 MB to 1 GB, in Fundamental and in C mode (coloured). Each
// figure is the median of 40 keys after a first one; what a key costs should not depend on
// the size.
// Each case runs twice in the same process: with the gap after the line typed in, and with the
// text kept in one piece (every key moving the rest of the file), for comparison.
// Set NUVK_TYPING_MAX (bytes) to leave out the larger sizes.

namespace {

struct Pane {
  Fl_Double_Window* win = nullptr;
  NuvWidget* pane = nullptr;
};

void redraw_now(Pane& s) {
  s.pane->redraw();
  Fl::flush();
  XSync(fl_display, False);
}

// One pane per size and mode, kept for the positions measured in it.
Pane& shown(int64_t size, bool c) {
  static std::vector<std::pair<std::pair<int64_t, bool>, Pane>> panes;
  for (auto& p : panes)
    if (p.first.first == size && p.first.second == c) return p.second;
  static bool opened = false;
  if (!opened) {
    opened = true;
    bench_home();
    fl_open_display();
    NuvWidget::init_command_table();
  }
  // Only one large pane lives at a time: memory stays within what one 1 GB file needs.
  for (auto& p : panes) {
    delete p.second.win;
    p.second = Pane();
  }
  panes.clear();
  std::string text = make_source(size);
  Pane s;
  s.win = new Fl_Double_Window(0, 0, 800, 600, "typing");
  s.pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
  s.win->end();
  s.pane->no_recolour = true;
  s.pane->undo_suspended = true;
  if (!s.pane->insert_string((const unsigned char*)text.data(), (int)text.size()) ||
      !s.pane->make_lines(false))
    exit(1);
  s.pane->undo_suspended = false;
  text = std::string();
  if (c) {
    NuvMode* m = builtin_mode("C");
    s.pane->mode = s.pane->eff_mode = m;
    s.pane->no_recolour = false;
    filter_buffer(m, s.pane, s.pane->buf_start, s.pane->attr_start, s.pane->buf_end);
    colouring::colour_upto(s.pane->buffer, s.pane->length());
  }
  s.pane->modify_buffer(false);
  s.win->show();
  for (int i = 0; i < 200 && !s.pane->layout.n_rows; i++) Fl::wait(0.02);
  panes.push_back({{size, c}, s});
  return panes.back().second;
}

double timed_key(Pane& s, int code) {
  auto t0 = std::chrono::steady_clock::now();
  s.pane->key_to_command(code);
  redraw_now(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int64_t size_of(int arg) {
  static const int64_t sizes[] = {1 << 20, 10 << 20, 100 << 20, (int64_t)1 << 30};
  return sizes[arg];
}

// range(0): size index; range(1): 1 for C mode; range(2): 0 start, 1 middle, 2 end (a page
// before the last line, so that a full page is drawn); range(3): 0 without the gap.
void BM_Typing(benchmark::State& state) {
  int64_t size = size_of((int)state.range(0));
  const char* max = getenv("NUVK_TYPING_MAX");
  if (max && size > atoll(max)) {
    state.SkipWithError("left out (NUVK_TYPING_MAX)");
    return;
  }
  Pane& s = shown(size, state.range(1) != 0);
  NuvWidget* w = s.pane;
  TextBuffer::make_all_whole();
  int64_t gap_from = GapProbe::gap_from();
  if (!state.range(3)) GapProbe::gap_from() = INT64_MAX;
  int where = (int)state.range(2);
  int line = where == 0 ? 0 : where == 1 ? w->n_lines / 2 : w->n_lines - 100;
  w->move_point_to(w->line_start[line] + 4);
  w->drawing.follow_cursor = true;
  redraw_now(s);
  std::vector<double> keys;
  // range(4): 1 types a new line (Return) instead of a letter.
  int key = state.range(4) ? keys::kReturn : 'x';
  for (auto _ : state) {
    keys.clear();
    timed_key(s, key);
    timed_key(s, keys::kBackSpace);
    for (int i = 0; i < 20; i++) {
      keys.push_back(timed_key(s, key));
      keys.push_back(timed_key(s, keys::kBackSpace));
    }
  }
  TextBuffer::make_all_whole();
  GapProbe::gap_from() = gap_from;
  std::sort(keys.begin(), keys.end());
  state.counters["key_ms"] = keys[keys.size() / 2] * 1000;
  state.counters["MB"] = (double)size / (1 << 20);
}

// Prose folded at the window's edge (soft wrap, as Text mode has it): paragraphs of about 2,000
// bytes, a key typed and taken back in the middle paragraph, on its first screen line or on its
// last one, each through the dispatcher and drawn (the page folded again). range(0): size
// index (1 MB to 100 MB); range(1): 0 first screen line, 1 last; range(2): 0 without the gap.
void BM_FoldedTyping(benchmark::State& state) {
  int64_t size = size_of((int)state.range(0));
  const char* max = getenv("NUVK_TYPING_MAX");
  if (max && size > atoll(max)) {
    state.SkipWithError("left out (NUVK_TYPING_MAX)");
    return;
  }
  static Pane s;
  static int64_t made = 0;
  if (made != size) {
    delete s.win;
    shown(1 << 20, false);   // the display and the command table
    std::string paragraph;
    for (int i = 0; paragraph.size() < 2000; i++)
      paragraph += "words of a paragraph that the window folds at its edge " + std::to_string(i) + " ";
    paragraph += "\n\n";
    std::string text;
    text.reserve((size_t)size + paragraph.size());
    while ((int64_t)text.size() < size) text += paragraph;
    s.win = new Fl_Double_Window(0, 0, 800, 600, "folded");
    s.pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
    s.win->end();
    s.pane->no_recolour = true;
    s.pane->soft_wrap = true;
    s.pane->undo_suspended = true;
    if (!s.pane->insert_string((const unsigned char*)text.data(), (int)text.size()) ||
        !s.pane->make_lines(false))
      exit(1);
    s.pane->undo_suspended = false;
    s.pane->modify_buffer(false);
    s.win->show();
    for (int i = 0; i < 200 && !s.pane->layout.n_rows; i++) Fl::wait(0.02);
    made = size;
  }
  NuvWidget* w = s.pane;
  TextBuffer::make_all_whole();
  int64_t gap_from = GapProbe::gap_from();
  if (!state.range(2)) GapProbe::gap_from() = INT64_MAX;
  // the middle paragraph: its first byte after the blank line nearest the middle
  unsigned char* mid = w->buf_start + w->length() / 2;
  while (mid > w->buf_start && !(mid[-1] == '\n' && mid[-2] == '\n')) mid--;
  w->move_point_to(mid + 4);
  w->drawing.follow_cursor = true;
  redraw_now(s);
  if (state.range(1)) {
    w->move_point_to(w->end_of_line(w->point) - 4);
    redraw_now(s);
  }
  std::vector<double> keys;
  for (auto _ : state) {
    keys.clear();
    timed_key(s, 'x');
    timed_key(s, keys::kBackSpace);
    for (int i = 0; i < 20; i++) {
      keys.push_back(timed_key(s, 'x'));
      keys.push_back(timed_key(s, keys::kBackSpace));
    }
  }
  TextBuffer::make_all_whole();
  GapProbe::gap_from() = gap_from;
  std::sort(keys.begin(), keys.end());
  state.counters["key_ms"] = keys[keys.size() / 2] * 1000;
  state.counters["MB"] = (double)size / (1 << 20);
}

}  // namespace

BENCHMARK(BM_FoldedTyping)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Typing)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1, 2}, {1, 0}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
