#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "core/modes/nuv_mode.h"
#include "widget/nuv_widget.h"

// Re-indenting a C file of 100,000 lines (and its undo), and filling a paragraph of 10,000
// lines, each at 1x, 2x and 4x the size, with the same work done by sed and fmt on the same
// text as the peers. Growth should be linear: a command is one replace, not one per line.

namespace {

std::string c_text(int64_t lines) { return make_source(lines * 80, lines); }

std::string paragraph_text(int64_t lines) {
  std::string t;
  for (int64_t i = 0; i < lines; i++) t += "some words of a paragraph that runs on and on " + std::to_string(i) + "\n";
  return t;
}

NuvWidget* widget_with(const std::string& text) {
  NuvWidget* w = new NuvWidget(0, 0, 800, 600, false, nullptr);
  w->no_recolour = true;
  w->insert_string((const unsigned char*)text.data(), (int)text.size());
  w->make_lines(false);
  return w;
}

void BM_Reindent(benchmark::State& state) {
  bench_home();
  NuvWidget* w = widget_with(c_text(state.range(0)));
  for (auto _ : state) {
    w->move_point_to(w->buf_start);
    w->mark() = w->buf_end;
    if (!w->re_indent(1, nullptr)) state.SkipWithError("re-indent failed");
    state.PauseTiming();
    w->move_point_to(w->buf_start);
    w->mark() = w->buf_end;
    w->re_indent(1, (void*)"-");
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(w->length()) + " bytes");
  delete w;
}

void BM_ReindentUndo(benchmark::State& state) {
  bench_home();
  NuvWidget* w = widget_with(c_text(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    w->move_point_to(w->buf_start);
    w->mark() = w->buf_end;
    w->re_indent(1, nullptr);
    state.ResumeTiming();
    if (!w->undo(1, nullptr)) state.SkipWithError("undo failed");
  }
  delete w;
}

void BM_Fill(benchmark::State& state) {
  bench_home();
  NuvMode::Spec spec;
  spec.name = "Bench";
  NuvMode mode(spec);
  mode.wrap_column = 72;
  std::string text = paragraph_text(state.range(0));
  NuvWidget* w = widget_with(text);
  w->eff_mode = &mode;
  for (auto _ : state) {
    state.PauseTiming();
    w->value((const unsigned char*)text.c_str());
    w->move_point_to(w->buf_start);
    state.ResumeTiming();
    if (!w->adjust_paragraph(1, nullptr)) state.SkipWithError("fill failed");
  }
  w->eff_mode = nullptr;
  delete w;
}

// The peers: the same text through a program doing the same work, the file written once.
void peer(benchmark::State& state, const std::string& text, const char* command) {
  std::string in = bench_home() + "/peer-in", cmd = std::string(command) + " " + in + " >/dev/null";
  FILE* f = fopen(in.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) state.SkipWithError(command);
}
void BM_PeerSedIndent(benchmark::State& state) { peer(state, c_text(state.range(0)), "sed 's/^./\\t&/'"); }
void BM_PeerFmt(benchmark::State& state) { peer(state, paragraph_text(state.range(0)), "fmt -w 72"); }

}  // namespace

BENCHMARK(BM_Reindent)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindentUndo)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSedIndent)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerFmt)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
