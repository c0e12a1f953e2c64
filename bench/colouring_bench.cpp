#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/modes/colouring.h"
#include "core/modes/keyword_table.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"
#include "core/text/buffer_view.h"
#include "core/text/text_buffer.h"

// Colouring a 100 MB C text (the shared generated lines, or NUVK_BENCH_INPUT) with the C mode
// of the built-in startup file: the whole text from scratch, one screen, and the keystroke that
// opens a comment at the top of the text (typed over two blanks, so that no memmove of the
// text is measured with it).

namespace {

const int64_t kSize = 100 * 1000 * 1000;
const int kScreenLines = 50;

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

std::string& big_text() {
  static std::string text;
  if (text.empty()) text = read_input(kSize);
  if (text.empty()) text = "  int first_line;\n" + make_source(kSize);
  return text;
}

void BM_ColourWholeText(benchmark::State& state) {
  NuvMode* m = c_mode();
  std::string& t = big_text();
  std::string buf = "\n" + t + "\n";
  std::vector<unsigned char> attrs(buf.size(), 0);
  const unsigned char* begin = (const unsigned char*)buf.data() + 1;
  for (auto _ : state)
    colouring::colorise(m, begin, begin + t.size(), attrs.data() + 1, 0, (int64_t)t.size(), 0, true);
  state.SetBytesProcessed(state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_ColourWholeText)->Unit(benchmark::kMillisecond)->Iterations(5);

// The system's real headers (every .h under /usr/include, sorted, repeated to 100 MB): they
// declare thousands of names, which the keyword table learns. Rounds alternate with the
// generated text of the same size; ratio: the time of the headers over that of the generated
// text (1.0: a declared name costs nothing).
std::string& header_text() {
  static std::string text;
  if (!text.empty()) return text;
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ".h") names.push_back(it->path().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) {
    std::ifstream in(n, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
    if (!all.empty() && all.back() != '\n') all += '\n';
  }
  if (all.empty()) all = make_source(1 << 20);
  while ((int64_t)text.size() < kSize) text += all;
  text.resize((size_t)kSize);
  text.back() = '\n';
  return text;
}

double colour_seconds(NuvMode* m, const std::string& t, std::vector<unsigned char>& attrs) {
  std::string buf = "\n" + t + "\n";
  attrs.assign(buf.size(), 0);
  const unsigned char* begin = (const unsigned char*)buf.data() + 1;
  colouring::forget_last();
  colouring_of(m)->keywords->forget_learned();   // as a buffer opened anew
  auto t0 = std::chrono::steady_clock::now();
  colouring::colorise(m, begin, begin + t.size(), attrs.data() + 1, 0, (int64_t)t.size(), 0, true);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ColourRealHeaders(benchmark::State& state) {
  NuvMode* m = c_mode();
  std::string& h = header_text();
  std::string& g = big_text();
  std::vector<unsigned char> attrs;
  std::vector<double> ratios, mbs;
  for (auto _ : state) {
    double a = colour_seconds(m, h, attrs);
    double b = colour_seconds(m, g, attrs);
    ratios.push_back(a / b);
    mbs.push_back((double)h.size() / a / 1e6);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(mbs.begin(), mbs.end());
  state.counters["headers_MB_s"] = mbs[mbs.size() / 2];
  state.counters["ratio_to_generated"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_ColourRealHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);

BufferView* loaded_view() {
  static BufferView* v = nullptr;
  if (!v) {
    NuvMode* m = c_mode();
    v = new BufferView(false, nullptr);
    v->no_recolour = true;
    v->undo_suspended = true;   // the undo log is measured apart
    v->insert_string((const unsigned char*)big_text().data(), (int)big_text().size());
    v->no_recolour = false;
    v->mode = v->eff_mode = m;
    v->n_visible = kScreenLines;
    colouring::colorise(m, v->buf_start, v->buf_end, v->attr_start, 0, v->length(), 0, true);
  }
  return v;
}

// The lines of one screen coloured again, in the middle of the text.
void BM_ColourOneScreen(benchmark::State& state) {
  BufferView* v = loaded_view();
  NuvMode* m = v->mode;
  int64_t from = v->length() / 2;
  while (v->buf_start[from - 1] != '\n') from++;
  int64_t to = from;
  for (int i = 0; i < kScreenLines; i++) to = (const unsigned char*)memchr(v->buf_start + to, '\n', v->length() - to) - v->buf_start + 1;
  int state0 = v->attr_start[from - 1] & 0x1f;
  for (auto _ : state)
    colouring::colorise(m, v->buf_start, v->buf_end, v->attr_start, from, to, state0, true);
}
BENCHMARK(BM_ColourOneScreen)->Unit(benchmark::kMicrosecond);

// "/*" typed over the two blanks that begin the text, then the blanks again: each changes the
// closing state of every line after it. Time per keystroke (two characters replaced).
void BM_KeystrokeOpensComment(benchmark::State& state) {
  BufferView* v = loaded_view();
  for (auto _ : state) {
    v->move_point_to(v->buf_start);
    v->replace_string((const unsigned char*)"/*", 2);
    v->move_point_to(v->buf_start);
    v->replace_string((const unsigned char*)"  ", 2);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  // Time per item is the keystroke; what waits is made in slices afterwards.
}
BENCHMARK(BM_KeystrokeOpensComment)->Unit(benchmark::kMicrosecond);

}  // namespace
