/*
 * Measures the editor's per-edit costs on a 100 MB text: a raw memmove baseline, inserting and
 * deleting one character or one newline at a chosen position, rebuilding the line table, and
 * detecting and converting the text's encoding. big_text and loaded_widget build the text and a
 * single shared widget lazily, on first use. Every widget benchmark therefore edits the same
 * buffer and leaves its text as it found it. Edit positions are given as a percentage of the
 * buffer's length.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "widget/nuv_widget.h"

// A 100 MB source-like text of about 2.6 million lines, edited one character at a time. The
// floor is one memmove of the text and one of the attributes (the buffer has no gap).

namespace {

const int64_t kSize = 100 * 1000 * 1000;

// read_input(kSize) is tried first. Only if it returns nothing is the text built by cycling four
// fixed lines until it holds at least kSize bytes, so it can overrun by less than one line; the
// reserve covers that extra.
std::string& big_text() {
  static std::string text;
  if (text.empty()) text = read_input(kSize);
  if (text.empty()) {
    text.reserve(kSize + 100);
    const char* lines[] = {"    int value = compute(alpha, beta) + offset;\n",
                           "    // a comment line here, of a common length\n", "  }\n",
                           "static void function_name(int argument, char* name) {\n"};
    for (int i = 0; (int64_t)text.size() < kSize; i++) text += lines[i % 4];
  }
  return text;
}

// Shared by every widget benchmark and never freed; the line table is built once, after the single
// insert.
NuvWidget* loaded_widget() {
  static NuvWidget* w = nullptr;
  if (!w) {
    w = new NuvWidget(0, 0, 800, 600, false, nullptr);
    w->no_recolour = true;
    w->insert_string((const unsigned char*)big_text().data(), (int)big_text().size());
    w->make_lines(false);
    w->undo_suspended = true;   // the undo log is a file of its own, measured apart
  }
  return w;
}

// where is a fraction of the length: 0.5 on 100,000,000 bytes places the point 50,000,000 bytes
// after buf_start.
void put_point(NuvWidget* w, double where) {
  w->move_point_to(w->buf_start + (int64_t)(w->length() * where));
}

void BM_MemmoveFloor(benchmark::State& state) {
  int64_t n = kSize;
  unsigned char* text = (unsigned char*)malloc(n + 16);
  unsigned char* attr = (unsigned char*)malloc(n + 16);
  memset(text, 'a', n + 16);
  memset(attr, 0, n + 16);
  // tail is the number of bytes after the edit position. At 50 it is 50,000,000; at 100 it is 0,
  // so nothing moves. The 16 spare bytes leave room for the one-byte shift.
  int64_t tail = (int64_t)(n * (1.0 - state.range(0) / 100.0));
  for (auto _ : state) {
    memmove(text + (n - tail) + 1, text + (n - tail), tail);
    memmove(attr + (n - tail) + 1, attr + (n - tail), tail);
    benchmark::ClobberMemory();
    memmove(text + (n - tail), text + (n - tail) + 1, tail);
    memmove(attr + (n - tail), attr + (n - tail) + 1, tail);
    benchmark::ClobberMemory();
  }
  free(text);
  free(attr);
}

// After the insert the point sits past the "x". Stepping both point and attr_point back by one
// lets delete_char remove that byte and its attribute, so the text is unchanged for the next
// iteration.
void BM_InsertDeleteChar(benchmark::State& state) {
  NuvWidget* w = loaded_widget();
  put_point(w, state.range(0) / 100.0);
  for (auto _ : state) {
    w->insert_string((const unsigned char*)"x", 1);
    w->point--;
    w->attr_point--;
    w->delete_char(1);
  }
  // Both counters are read after the last iteration.
  state.counters["lines"] = w->n_lines;
  state.counters["table_current"] = w->table_current();
}

void BM_InsertDeleteNewline(benchmark::State& state) {
  NuvWidget* w = loaded_widget();
  put_point(w, state.range(0) / 100.0);
  for (auto _ : state) {
    w->insert_string((const unsigned char*)"\n", 1);
    w->move_point_to(w->point - 1);
    w->delete_char(1);
  }
  state.counters["table_current"] = w->table_current();
}

void BM_MakeLines(benchmark::State& state) {
  NuvWidget* w = loaded_widget();
  for (auto _ : state) {
    w->mark_lines_stale();
    w->make_lines(false);
  }
}

// Type detection and conversion of the whole text in place, as loading does.
void BM_Utf2iso(benchmark::State& state) {
  // Two non-ASCII bytes are written into a copy every 997 bytes, so the conversion meets
  // multi-byte input. The buffer is refilled from that copy, untimed, on each iteration because
  // utf2iso works in place.
  std::string text = big_text();
  for (size_t i = 0; i + 3 < text.size(); i += 997) memcpy(&text[i], "\xC3\xA9", 2);
  NuvWidget w(0, 0, 800, 600, false, nullptr);
  unsigned char* buf = (unsigned char*)malloc(text.size());
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(buf, text.data(), text.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.utf2iso(buf, (int64_t)text.size(), true));
  }
  free(buf);
}

// Works on the unmodified shared text, read only.
void BM_FileType(benchmark::State& state) {
  const std::string& text = big_text();
  for (auto _ : state)
    benchmark::DoNotOptimize(NuvWidget::file_type((const unsigned char*)text.data(), (int64_t)text.size()));
}

}  // namespace

BENCHMARK(BM_Utf2iso)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileType)->Unit(benchmark::kMillisecond);

// The floor moves the same tail twice (there and back) as one insert and one delete do.
BENCHMARK(BM_MemmoveFloor)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDeleteChar)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDeleteNewline)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeLines)->Unit(benchmark::kMillisecond);
