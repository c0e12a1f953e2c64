// From `nuvk big.txt` (Text mode: spelling on) to the first page of the file drawn in its window,
// and to the whole file in, against `nuvk -f big.txt` (Fundamental) on the same file in the same
// run, 10 and 100 MB of English prose: paired, the medians of the ratios reported. The window
// shows before a large file is in, its text as it comes: the page is drawn once the window
// shows text, the load has ended when a second request for the same file, which the server
// keeps until then, is answered. Then the longest time the server leaves a client unanswered
// while the rest of the words are marked between events (a connection every 10 ms), while a
// long search runs, while a large file opens (Text and C modes) and while it is saved.
// NUVK_BENCH_LARGE_MB sets the size of the file opened and saved (100 MB by default).
// Needs a display: run it under xvfb-run, with a release build.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "server_support.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Setup {
  BenchServer server;
  bool ok = false;
};

void clean_up();

Setup& setup() {
  static Setup s;
  static bool done = false;
  if (done) return s;
  done = true;
  s.ok = s.server.init() && !s.server.home().empty() && s.server.ensure_running();
  atexit(clean_up);
  return s;
}

void clean_up() { setup().server.stop_and_clean(); }

std::string prose_file(int64_t size) {
  std::string path = setup().server.home() + "/prose" + std::to_string(size >> 20) + ".txt";
  if (access(path.c_str(), F_OK) != 0) std::ofstream(path, std::ios::binary) << english_prose(size);
  return path;
}

// Whether the window shows text: a band across its upper half, below the first line and the
// cursor, holds more than one colour (an empty buffer shows only its background there).
bool shows_text(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 20 || a.height < 20) return false;
  int x = a.width / 10, y = a.height / 8, width = a.width / 2, height = a.height / 2;
  XImage* img = XGetImage(d, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long first = XGetPixel(img, 0, 0);
  bool more = false;
  for (int j = 0; j < height && !more; j += 3)
    for (int i = 0; i < width && !more; i++) more = XGetPixel(img, i, j) != first;
  XDestroyImage(img);
  return more;
}

// What the first row of the window shows between a fifth and four fifths of its width (clear
// of the cursor and of the long-line mark): 0 nothing, 1 text, 2 text with colours (a pixel
// far from grey: the plain text and its background are grey).
int first_row(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 100 || a.height < 40) return 0;
  int x = a.width / 5, width = a.width * 3 / 5, y = 6, height = 22;
  XImage* img = XGetImage(d, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long first = XGetPixel(img, 0, 0);
  int seen = 0;
  for (int j = 0; j < height && seen < 2; j++)
    for (int i = 0; i < width && seen < 2; i++) {
      unsigned long p = XGetPixel(img, i, j);
      int r = (int)(p >> 16 & 255), g = (int)(p >> 8 & 255), b = (int)(p & 255);
      if (p != first) seen = std::max(seen, 1);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 80) seen = 2;
    }
  XDestroyImage(img);
  return seen;
}

struct Open {
  double drawn = -1;    // the first page of the file drawn
  double loaded = -1;   // the whole file in
  double coloured = -1; // the first row drawn in colours (with first_row_only)
};

// From the client's start to the file's first page drawn in its window and to the whole file in,
// in seconds (-1 on failure); the window is closed after.
// With first_row_only, the page is drawn once the first row shows text (a file of one line),
// and coloured is waited for too when `colours`.
Open open_loaded(BenchServer& server, const std::string& path, const char* title,
                 const std::vector<std::string>& flags = {}, bool first_row_only = false,
                 bool colours = false) {
  Open o;
  double t0 = now_seconds(), shown = -1;
  Window w = server.open_file(path, title, &shown, flags);
  if (!w) return o;
  for (double end = t0 + 60; now_seconds() < end; usleep(500)) {
    int row = first_row_only ? first_row(server.display(), w) : 0;
    if (o.drawn < 0 && (first_row_only ? row > 0 : shows_text(server.display(), w)))
      o.drawn = now_seconds() - t0;
    if (o.coloured < 0 && row == 2) o.coloured = now_seconds() - t0;
    if (o.drawn >= 0 && (!colours || o.coloured >= 0)) break;
  }
  if (server.wait_loaded(path, flags)) o.loaded = now_seconds() - t0;
  server.close_and_wait(w, title);
  return o;
}

void BM_TextOpenVsFundamental(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  std::string path = prose_file(state.range(0));
  std::string title = "~/" + path.substr(path.rfind('/') + 1);
  std::vector<double> ratios, loaded_ratios;
  double text_total = 0, fund_total = 0, text_loaded = 0, fund_loaded = 0;
  for (auto _ : state) {
    Open text = open_loaded(s.server, path, title.c_str());
    Open fund = open_loaded(s.server, path, title.c_str(), {"-f"});
    if (text.drawn < 0 || fund.drawn < 0 || text.loaded < 0 || fund.loaded < 0) {
      state.SkipWithError("the client failed or the window never showed the file");
      return;
    }
    text_total += text.drawn;
    fund_total += fund.drawn;
    text_loaded += text.loaded;
    fund_loaded += fund.loaded;
    ratios.push_back(text.drawn / fund.drawn);
    loaded_ratios.push_back(text.loaded / fund.loaded);
    state.SetIterationTime(text.drawn);
  }
  // Drawn: to the first page shown; loaded: to the whole file in (the words of the page shown
  // are marked by then, the rest between events after).
  state.counters["text_s"] = text_total / ratios.size();
  state.counters["fundamental_s"] = fund_total / ratios.size();
  state.counters["ratio_median"] = median(ratios);
  state.counters["text_loaded_s"] = text_loaded / ratios.size();
  state.counters["fundamental_loaded_s"] = fund_loaded / ratios.size();
  state.counters["loaded_ratio_median"] = median(loaded_ratios);
}
BENCHMARK(BM_TextOpenVsFundamental)->Arg(10 << 20)->Arg(100 << 20)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// A file of one 50 MB line (generated C source, its newlines made blanks): from the client's
// start to its first page drawn, opened as C (coloured), as Text (spelling, folded) and in
// Fundamental mode (-f), in turn each round; and to the whole file in. The first page is the
// start of the line, coloured as far as it shows: in C, the time to its colours too.
void BM_OneLineFirstPage(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  const std::string base = s.server.home() + "/line50";
  const std::string c_path = base + ".c", txt_path = base + ".txt";
  if (access(c_path.c_str(), F_OK) != 0) {
    std::string text = make_source(50 * 1000 * 1000);
    std::replace(text.begin(), text.end(), '\n', ' ');
    text += '\n';
    std::ofstream(c_path, std::ios::binary) << text;
    if (link(c_path.c_str(), txt_path.c_str()) != 0) {
      state.SkipWithError("no link");
      return;
    }
  }
  struct Kind {
    const char* name;
    const std::string& path;
    std::vector<std::string> flags;
    bool colours;
    std::vector<double> drawn, coloured, loaded;
  } kinds[] = {{"c", c_path, {}, true, {}, {}, {}},
               {"text", txt_path, {}, false, {}, {}, {}},
               {"fundamental", c_path, {"-f"}, false, {}, {}, {}}};
  for (auto _ : state) {
    double longest = 0;
    for (Kind& k : kinds) {
      std::string title = "~/" + k.path.substr(k.path.rfind('/') + 1);
      Open o = open_loaded(s.server, k.path, title.c_str(), k.flags, true, k.colours);
      if (o.drawn < 0 || o.loaded < 0 || (k.colours && o.coloured < 0)) {
        fprintf(stderr, "%s: drawn %.2f s, coloured %.2f s, loaded %.2f s\n", k.name, o.drawn,
                o.coloured, o.loaded);
        state.SkipWithError("the client failed or the window never showed the file");
        return;
      }
      k.drawn.push_back(o.drawn);
      k.loaded.push_back(o.loaded);
      if (k.colours) k.coloured.push_back(o.coloured);
      longest = std::max(longest, k.colours ? o.coloured : o.drawn);
    }
    state.SetIterationTime(longest);
  }
  for (Kind& k : kinds) {
    state.counters[std::string(k.name) + "_drawn_s"] = median(k.drawn);
    if (k.colours) state.counters[std::string(k.name) + "_coloured_s"] = median(k.coloured);
    state.counters[std::string(k.name) + "_loaded_s"] = median(k.loaded);
  }
  unlink(txt_path.c_str());
  unlink(c_path.c_str());
}
BENCHMARK(BM_OneLineFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest wait for an answer while the words of 100 MB are marked after the window shows.
void BM_UnansweredWhileMarking(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  std::string path = prose_file(100 << 20);
  std::string title = "~/" + path.substr(path.rfind('/') + 1);
  for (auto _ : state) {
    double open = -1;
    Window w = s.server.open_file(path, title.c_str(), &open);
    if (!w) {
      state.SkipWithError("the client failed or the window never came");
      return;
    }
    double longest = 0, t_end = now_seconds() + 3;
    while (now_seconds() < t_end) {
      double t0 = now_seconds();
      if (!s.server.ping()) {
        state.SkipWithError("the server stopped answering");
        return;
      }
      longest = std::max(longest, now_seconds() - t0);
      usleep(10000);
    }
    s.server.close_and_wait(w, title.c_str());
    state.SetIterationTime(longest);
    state.counters["open_s"] = open;
  }
}
BENCHMARK(BM_UnansweredWhileMarking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest wait for an answer while ^S^S searches 100 MB for a text found only at its end,
// each chunk slow (most bytes end a partial match); ^G then stops it if still running.
void BM_UnansweredWhileSearching(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  std::string path = s.server.home() + "/long.dat";
  if (access(path.c_str(), F_OK) != 0) {
    std::string text = "bz\n", line(79, 'a');
    line += '\n';
    while (text.size() < (100u << 20)) text += line;
    text += "ba\n";
    std::ofstream(path, std::ios::binary) << text;
  }
  for (auto _ : state) {
    double open = -1;
    Window w = s.server.open_file(path, "~/long.dat", &open);
    if (!w) {
      state.SkipWithError("the client failed or the window never came");
      return;
    }
    std::string id = std::to_string((unsigned long)w);
    std::string keys = "xdotool windowfocus --sync " + id + " key --delay 30 ctrl+s b a";
    if (system(keys.c_str()) != 0) {
      state.SkipWithError("xdotool failed");
      return;
    }
    double longest = 0, t_end = now_seconds() + 2;
    while (now_seconds() < t_end) {
      double t0 = now_seconds();
      if (!s.server.ping()) {
        state.SkipWithError("the server stopped answering");
        return;
      }
      longest = std::max(longest, now_seconds() - t0);
      usleep(10000);
    }
    std::string quit = "xdotool windowfocus --sync " + id + " key --delay 100 ctrl+g ctrl+g";
    if (system(quit.c_str()) != 0) {}
    s.server.close_and_wait(w, "~/long.dat");
    state.SetIterationTime(longest);
  }
}
BENCHMARK(BM_UnansweredWhileSearching)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int64_t large_size() {
  const char* v = getenv("NUVK_BENCH_LARGE_MB");
  return (v && atoll(v) > 0 ? atoll(v) : 100) << 20;
}

// The longest wait for an answer while a large file opens, from the client's start until the
// file is in and its window drawn, and one second after (the colouring or the marking of the
// words goes on between events). Arg 0: English prose in a .txt (Text mode, spelling on); 1: C
// source in a .c (C mode, colouring). open_s: the window shown; loaded_s: the file in.
void BM_UnansweredWhileOpening(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  const bool c_mode = state.range(0) == 1;
  std::string path = prose_file(large_size());
  if (c_mode) {
    path = s.server.home() + "/large" + std::to_string(large_size() >> 20) + ".c";
    write_source_file(path.c_str(), large_size());
  }
  // What the files just written left to the disk is not the load's to wait for.
  sync();
  std::string title = "~/" + path.substr(path.rfind('/') + 1);
  for (auto _ : state) {
    double t0 = now_seconds(), shown = -1, loaded = -1;
    pid_t client = spawn_in(s.server.home(), {s.server.nuvk(), path});
    pid_t again = -1;
    int status = 0;
    bool failed = client < 0;
    Window w = 0;
    double longest = failed ? -1 : s.server.longest_unanswered([&] {
      if (client > 0 && waitpid(client, &status, WNOHANG) == client) {
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        client = 0;
      }
      if (!w && (w = s.server.find_window(title.c_str()))) shown = now_seconds() - t0;
      if (client == 0 && again < 0) again = s.server.ask_again(path);
      if (again > 0 && waitpid(again, &status, WNOHANG) == again) {
        failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        again = 0;
        loaded = now_seconds() - t0;
      }
      return failed || (w != 0 && again == 0);
    }, 1, 600);
    if (client > 0) waitpid(client, &status, 0);
    if (again > 0) waitpid(again, &status, 0);
    if (failed || longest < 0 || !w || loaded < 0) {
      state.SkipWithError("a client failed, the server stopped answering or the window never came");
      return;
    }
    s.server.close_and_wait(w, title.c_str());
    state.SetIterationTime(longest);
    state.counters["open_s"] = shown;
    state.counters["loaded_s"] = loaded;
  }
}
BENCHMARK(BM_UnansweredWhileOpening)->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest wait for an answer while a large text file, loaded and then changed by one key at
// its end (an insertion at the start would move the whole text), is saved: from ^X^S until its
// new text is on disk. Arg 1: the file has a second hard link, and is written in place.
void BM_UnansweredWhileSaving(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no display, no temporary home or no server");
    return;
  }
  std::string path = prose_file(large_size());
  std::string title = "~/" + path.substr(path.rfind('/') + 1);
  const bool in_place = state.range(0) == 1;
  const std::string twin = path + ".link";
  unlink(twin.c_str());
  if (in_place && link(path.c_str(), twin.c_str()) != 0) {
    state.SkipWithError("no second link");
    return;
  }
  for (auto _ : state) {
    double open = -1;
    Window w = s.server.open_file(path, title.c_str(), &open);
    if (!w) {
      state.SkipWithError("the client failed or the window never came");
      return;
    }
    // The keys go to the text once it is in.
    if (!s.server.wait_loaded(path)) {
      state.SkipWithError("the second client failed");
      return;
    }
    struct stat before;
    stat(path.c_str(), &before);
    std::string id = std::to_string((unsigned long)w);
    std::string keys = "xdotool windowfocus --sync " + id + " key --delay 30 Escape greater x ctrl+x ctrl+s";
    double t0 = now_seconds(), saved = -1;
    if (system(keys.c_str()) != 0) {
      state.SkipWithError("xdotool failed");
      return;
    }
    double longest = s.server.longest_unanswered([&] {
      struct stat now;
      bool done = stat(path.c_str(), &now) == 0 &&
                  (in_place ? now.st_size != before.st_size : now.st_ino != before.st_ino);
      if (done && saved < 0) saved = now_seconds() - t0;
      return done;
    }, 0.2, 600);
    if (longest < 0 || saved < 0) {
      state.SkipWithError("the server stopped answering or the file was never saved");
      return;
    }
    s.server.close_and_wait(w, title.c_str());
    state.SetIterationTime(longest);
    state.counters["save_s"] = saved;
  }
  unlink(twin.c_str());
}
BENCHMARK(BM_UnansweredWhileSaving)->Arg(0)->Arg(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
