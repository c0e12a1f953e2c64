#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "../support/laid_out_rows.h"
#include "../support/raw_text.h"
#include "widget/nuv_widget.h"

// What the layout of a pane reads of a very long line after a key, counted by the pages it
// touches: the pages of the text and of its attributes far from the cursor, the line's start
// and its end are made unreadable, and each read there is counted and let through.

namespace {

struct Watched {
  uintptr_t from, to;   // page-aligned
};
Watched watched[4];
int n_watched = 0;
volatile sig_atomic_t pages_read = 0;
long page_size = 4096;
struct sigaction previous;

void on_fault(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = (uintptr_t)info->si_addr;
  for (int i = 0; i < n_watched; i++)
    if (at >= watched[i].from && at < watched[i].to) {
      pages_read = pages_read + 1;
      const uintptr_t page = at & ~(uintptr_t)(page_size - 1);
      mprotect((void*)page, (size_t)page_size, PROT_READ | PROT_WRITE);
      return;
    }
  // not ours: fail as the program would have
  sigaction(SIGSEGV, &previous, nullptr);
  (void)sig, (void)context;
}

uintptr_t page_up(const void* p) {
  return ((uintptr_t)p + (uintptr_t)page_size - 1) & ~(uintptr_t)(page_size - 1);
}
uintptr_t page_down(const void* p) { return (uintptr_t)p & ~(uintptr_t)(page_size - 1); }

// Makes [from, to) of the text and the same offsets of the attributes unreadable.
void watch(NuvWidget& w, const unsigned char* from, const unsigned char* to) {
  if (to <= from) return;
  const unsigned char* a = w.attr_start + (from - w.buf_start);
  const unsigned char* b = w.attr_start + (to - w.buf_start);
  for (Watched r : {Watched{page_up(from), page_down(to)}, Watched{page_up(a), page_down(b)}}) {
    if (r.to <= r.from) continue;
    ASSERT_EQ(mprotect((void*)r.from, r.to - r.from, PROT_NONE), 0);
    watched[n_watched++] = r;
  }
}

void unwatch() {
  for (int i = 0; i < n_watched; i++)
    mprotect((void*)watched[i].from, watched[i].to - watched[i].from, PROT_READ | PROT_WRITE);
  n_watched = 0;
}

std::string shown(NuvWidget& w) {
  return laid_out_rows(w) + "cursor " + std::to_string(w.layout.cursor_x) + " scroll " +
         std::to_string(w.h_scroll);
}

TEST(LongLineLayout, AKeyReadsWhatIsInViewNotTheWholeLine) {
  page_size = sysconf(_SC_PAGESIZE);
  // 8 MB in one line: words, tabs, Latin-1 letters and raw UTF-8 sequences, then short lines.
  std::string piece = "word \xe9t\xe9\tna\xc3\xafve \xe4\xb8\xad\xe6\x96\x87 ";
  std::string text;
  text.reserve(8u << 20);
  while (text.size() < (8u << 20)) text += piece;
  const size_t line_len = text.size();
  text += "\nshort\nlines\n";
  NuvWidget w(0, 0, 400, 200, false, nullptr);
  w.value((const unsigned char*)text.c_str());
  mark_sequences_raw(w);

  struct sigaction mine = {};
  mine.sa_sigaction = on_fault;
  mine.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &previous), 0);

  const int64_t mid = (int64_t)line_len / 2 / (int64_t)piece.size() * (int64_t)piece.size();
  const int64_t kNear = 64 << 10;   // read near the cursor and the line's ends is allowed
  struct Case {
    const char* what;
    int64_t at;   // cursor before the key; -1 the line's end
    std::function<void()> key;
  } cases[] = {
      {"a letter typed at the end", -1, [&] { w.insert_string((const unsigned char*)"y", 1); }},
      {"a wide letter typed at the end", -1, [&] { w.insert_string((const unsigned char*)"\xe9", 1); }},
      {"a tab typed in the middle", mid, [&] { w.insert_string((const unsigned char*)"\t", 1); }},
      {"a letter typed at the start", 0, [&] { w.insert_string((const unsigned char*)"z", 1); }},
      {"a character deleted in the middle", mid, [&] { w.delete_char(1); }},
      {"a character rubbed out at the end", -1, [&] { w.delete_char(-1); }},
      {"the cursor moved left in the middle", mid, [&] { w.backward_char(1); }},
  };
  for (const Case& c : cases) {
    w.make_lines(false);
    unsigned char* line_end = w.end_of_line(w.buf_start);
    w.move_point_to(c.at < 0 ? line_end : w.buf_start + c.at);
    w.col_stale = 1;
    w.drawing.follow_cursor = true;
    w.layout_pane();
    c.key();
    w.make_lines(false);
    line_end = w.end_of_line(w.buf_start);
    // unreadable: the line but for its ends and the cursor's neighbourhood
    pages_read = 0;
    watch(w, w.buf_start + kNear, w.point - kNear);
    watch(w, w.point + kNear, line_end - kNear);
    w.layout_pane();
    const int read = pages_read;
    unwatch();
    EXPECT_EQ(read, 0) << c.what;
    // and what is laid out is what a layout made afresh shows
    const std::string after_key = shown(w);
    w.forget_laid_out_rows();
    w.layout_pane();
    EXPECT_EQ(after_key, shown(w)) << c.what;
  }
  sigaction(SIGSEGV, &previous, nullptr);
}

}  // namespace
