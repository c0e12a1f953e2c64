// How long the server is deaf, per file size and per path: a probe client connects every 10 ms
// while the work runs, and the longest it waited for an answer is how long every window and
// every client waited. Beside it, the work's own time, the time from a key to the window
// changing where a key is the work (for first-page, from the open to the first page on
// screen), and the time a peer tool takes for the same work. load-end splits the waits of a
// plain open by when they came, the end of the load on its own.
//
//   deaf_bench [--sizes 100M,1G,2G] [--paths NAME,...] [--rounds N] [--list]
//
// Each path runs in a fresh server (in a home of the run's own under /tmp, with the built-in
// startup file), so that "first" means first; with --rounds N, N times, the longest wait of all and the
// medians of the times reported. The text is made once per size in that home from
// bench/make_input.py's 100 MB (copies of it; a line found by the search lies only in the last
// one, near the end), and every file is deleted after its size. Files are opened in
// Fundamental mode (-f) but for text-open, a .txt name as a new user's server gets it. Peers
// read from the page cache like the editor; the ciphering ones write to /dev/null, gzip -c
// writes the compressed file the gzip paths open. Prints a markdown table on stdout, the steps on stderr. Needs a display: run it
// under xvfb-run, with a Release build.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "core/modes/builtin_startup.h"
#include "server_support.h"

// libXtst ships no header here; this is its one call the keys need.
extern "C" int XTestFakeKeyEvent(Display*, unsigned int, Bool, unsigned long);

namespace {

const char kTarget[] = "flush_pending";   // in make_input.py's marked line only
const char kPhrase[] = "deafbenchphrase";
const double kTimeout = 600;

struct Row {
  std::string path;
  double wait = -1;     // the probe's longest wait, s
  double work = -1;     // the work's own time, s
  double screen = -1;   // key to the window changed, s
  std::string peer, note;
};

struct Context {
  BenchServer server;
  std::string base;        // the 100 MB text
  size_t marker = 0;       // where kTarget lies in it
  int64_t size = 0;
  std::string plain, gz, enc;
  std::string peer_read, peer_vim, peer_search, peer_copy, peer_inplace, peer_gzip_c, peer_gzip_d,
      peer_cipher_save, peer_cipher_open;
  size_t messages_seen = 0, prompts_seen = 0;
  int rounds = 1;
};

Context* ctx;

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string ms(double s) {
  if (s < 0) return "-";
  char b[32];
  snprintf(b, sizeof b, "%.0f", s * 1e3);
  return b;
}

std::string secs(double s) {
  if (s < 0) return "-";
  char b[32];
  snprintf(b, sizeof b, s < 10 ? "%.2f" : "%.1f", s);
  return b;
}

int64_t parse_size(const std::string& t) {
  char* end;
  double v = strtod(t.c_str(), &end);
  int64_t unit = *end == 'G' || *end == 'g' ? 1000000000 : *end == 'M' || *end == 'm' ? 1000000
                                                                                       : 1;
  return v > 0 ? (int64_t)(v * unit) : -1;
}

std::string size_name(int64_t n) {
  char b[32];
  if (n % 1000000000 == 0) snprintf(b, sizeof b, "%lldG", (long long)(n / 1000000000));
  else snprintf(b, sizeof b, "%lldM", (long long)(n / 1000000));
  return b;
}

// ---- the text

// The text of `size` bytes: whole copies of the base, the tail of one before them for the
// rest; kTarget is spelled differently in all but the last copy, so the search finds it once,
// near the end.
void emit_text(int64_t size, const std::function<void(const char*, size_t)>& sink) {
  const std::string& b = ctx->base;
  const int64_t n = (int64_t)b.size(), copies = size / n, rest = size % n;
  auto piece = [&](size_t from, size_t count, bool keep) {
    size_t m = ctx->marker;
    if (keep || m < from || m >= from + count) return sink(b.data() + from, count);
    sink(b.data() + from, m - from);
    sink("flash", 5);
    sink(b.data() + m + 5, from + count - m - 5);
  };
  if (rest) piece((size_t)(n - rest), (size_t)rest, copies == 0);
  for (int64_t i = 0; i < copies; i++) piece(0, (size_t)n, i == copies - 1);
}

bool write_text(const std::string& path, int64_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  emit_text(size, [&](const char* p, size_t n) { ok = ok && fwrite(p, 1, n, f) == n; });
  return fclose(f) == 0 && ok;
}

// The text ciphered as the editor writes it, with kPhrase.
bool write_sealed(const std::string& path, int64_t size) {
  std::vector<unsigned char> buf((size_t)(ciphered_file::kRoomBefore + size +
                                          ciphered_file::kRoomAfter));
  int64_t at = ciphered_file::kRoomBefore;
  emit_text(size, [&](const char* p, size_t n) {
    memcpy(&buf[(size_t)at], p, n);
    at += (int64_t)n;
  });
  crypt_key::set_from_phrase(kPhrase);
  unsigned char salt[crypt_key::kSaltLength];
  int64_t n = ciphered_file::seal(buf.data(), size, nullptr, salt);
  crypt_key::wipe();
  if (n <= 0) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(buf.data(), 1, (size_t)n, f) == (size_t)n;
  return fclose(f) == 0 && ok;
}

// ---- peers

// Seconds a shell command takes in the home, or -1 when it fails.
double timed(const std::string& cmd) {
  double t0 = now_seconds();
  if (run_in(ctx->server.home(), {"sh", "-c", cmd}) != 0) return -1;
  return now_seconds() - t0;
}

std::string peer(const std::string& name, double s) {
  return s < 0 ? name + " failed" : name + " " + secs(s);
}

std::string q(const std::string& s) { return "'" + s + "'"; }

// ---- the window and its keys

void focus(Window w) {
  Display* d = ctx->server.display();
  for (int i = 0; i < 500; i++) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    Window f;
    int revert;
    XGetInputFocus(d, &f, &revert);
    if (f == w) return;
    usleep(2000);
  }
}

// One key as xdotool names them ("ctrl+x", "Escape", "greater", "a").
void key(const std::string& name) {
  Display* d = ctx->server.display();
  std::string k = name;
  bool ctrl = false;
  if (k.rfind("ctrl+", 0) == 0) ctrl = true, k = k.substr(5);
  KeySym ks = XStringToKeysym(k.c_str());
  KeyCode kc = XKeysymToKeycode(d, ks);
  if (!kc) {
    fprintf(stderr, "deaf_bench: no key for %s\n", name.c_str());
    return;
  }
  KeyCode kctrl = XKeysymToKeycode(d, XK_Control_L), kshift = XKeysymToKeycode(d, XK_Shift_L);
  bool shift = XkbKeycodeToKeysym(d, kc, 0, 0) != ks && XkbKeycodeToKeysym(d, kc, 0, 1) == ks;
  if (ctrl) XTestFakeKeyEvent(d, kctrl, True, 0);
  if (shift) XTestFakeKeyEvent(d, kshift, True, 0);
  XTestFakeKeyEvent(d, kc, True, 0);
  XTestFakeKeyEvent(d, kc, False, 0);
  if (shift) XTestFakeKeyEvent(d, kshift, False, 0);
  if (ctrl) XTestFakeKeyEvent(d, kctrl, False, 0);
  XFlush(d);
}

void keys(Window w, const std::vector<std::string>& names) {
  focus(w);
  for (const std::string& n : names) {
    key(n);
    usleep(15000);
  }
}

std::vector<std::string> letters(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.push_back(c == '_' ? "underscore" : std::string(1, c));
  return out;
}

uint64_t window_hash(Window w) {
  Display* d = ctx->server.display();
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 0;
  XImage* img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  uint64_t h = 1469598103934665603ull;
  const unsigned char* p = (const unsigned char*)img->data;
  for (size_t k = 0, n = (size_t)img->bytes_per_line * (size_t)a.height; k < n; k++)
    h = (h ^ p[k]) * 1099511628211ull;
  XDestroyImage(img);
  return h;
}

// The server answering and the window unchanged for `s` seconds: what was sent so far is
// handled, work it left to do between events included, as far as the window shows it.
double settle(Window w, double s) {
  uint64_t shown = window_hash(w);
  double since = now_seconds();
  return ctx->server.longest_unanswered([&] {
    uint64_t now = window_hash(w);
    if (now != shown) shown = now, since = now_seconds();
    return now_seconds() - since >= s;
  }, 0, 120);
}

// One key, probed until the window changed and `after` seconds more: the longest wait, and
// the time to the change in *screen.
double probed_key(Window w, const std::string& name, double* screen, double after = 0.3) {
  focus(w);
  uint64_t before = window_hash(w);
  double t0 = now_seconds();
  *screen = -1;
  key(name);
  return ctx->server.longest_unanswered([&] {
    if (*screen < 0 && window_hash(w) != before) *screen = now_seconds() - t0;
    return *screen >= 0;
  }, after, 60);
}

bool wait_log(const char* var, size_t* seen, const std::string& word, double timeout_s) {
  for (double end = now_seconds() + timeout_s; now_seconds() < end; usleep(2000)) {
    std::string log = file_text(getenv(var));
    size_t at = log.find(word, *seen);
    if (at != std::string::npos) {
      *seen = at + word.size();
      return true;
    }
  }
  return false;
}

void mark_logs() {
  ctx->messages_seen = file_text(getenv("NUVK_MESSAGE_LOG")).size();
  ctx->prompts_seen = file_text(getenv("NUVK_PROMPT_LOG")).size();
}

// Whether the text area of the window shows any text: its rows below the first (where the
// cursor stands in an empty buffer), left of the scroll bar, are not all one colour.
bool shows_text(Window w) {
  Display* d = ctx->server.display();
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 120 || a.height < 120) return false;
  const int x = 30, y = 40, width = std::min(a.width - 80, 500), height = std::min(a.height - 100, 200);
  XImage* img = XGetImage(d, w, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long ground = XGetPixel(img, 0, 0);
  bool ink = false;
  for (int j = 0; j < height && !ink; j++)
    for (int i = 0; i < width && !ink; i++) ink = XGetPixel(img, i, j) != ground;
  XDestroyImage(img);
  return ink;
}

// ---- servers and files

std::string title_of(const std::string& path) { return "~/" + path.substr(path.rfind('/') + 1); }

bool fresh_server() {
  BenchServer& s = ctx->server;
  // -q would stop at the question about the buffers changed
  s.kill_server();
  remove_tree(s.home() + "/.nuvk-undo");
  mark_logs();
  return s.start_bare();
}

// `nuvk [flags] path` probed from the client's start until the window shows and the file is
// in, and `after` seconds more: the window, the longest wait and the load's time. `watch`,
// when given, is asked at every poll with the window (0 until it shows) until it says it has
// seen what it watches; `waits`, when given, keeps every ping.
Window open_probed(const std::string& path, const std::vector<std::string>& flags, double after,
                   double* wait, double* loaded,
                   const std::function<bool(Window)>& watch = nullptr,
                   std::vector<std::pair<double, double>>* waits = nullptr) {
  BenchServer& s = ctx->server;
  std::string title = title_of(path);
  std::vector<std::string> args{s.nuvk()};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back(path);
  double t0 = now_seconds();
  pid_t client = spawn_in(s.home(), args), again = -1;
  bool failed = client < 0, seen = !watch;
  Window w = 0;
  *loaded = -1;
  *wait = s.longest_unanswered([&] {
    int status;
    if (client > 0 && waitpid(client, &status, WNOHANG) == client) {
      failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      client = 0;
    }
    if (!w) w = s.find_window(title.c_str());
    if (!seen) seen = watch(w);
    if (client == 0 && again < 0) again = s.ask_again(path, flags);
    if (again > 0 && waitpid(again, &status, WNOHANG) == again) {
      failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      again = 0;
      *loaded = now_seconds() - t0;
    }
    return failed || (w && again == 0 && seen);
  }, after, kTimeout, waits);
  int status;
  if (client > 0) waitpid(client, &status, 0);
  if (again > 0) waitpid(again, &status, 0);
  return failed || *wait < 0 || *loaded < 0 ? 0 : w;
}

Window open_loaded(const std::string& path) {
  double wait, loaded;
  Window w = open_probed(path, {"-f"}, 0.2, &wait, &loaded);
  if (w) settle(w, 0.3);
  return w;
}

struct stat stat_of(const std::string& path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  stat(path.c_str(), &st);
  return st;
}

char last_byte(const std::string& path) {
  char c = 0;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    if (fseek(f, -1, SEEK_END) == 0 && fread(&c, 1, 1, f) != 1) c = 0;
    fclose(f);
  }
  return c;
}

// The last key of a save sent, probed until the file is replaced (or, written in place, holds
// the letter typed at its end), and 0.3 s more.
bool save_probed(Window w, const std::string& path, const std::string& last, Row& r) {
  struct stat before = stat_of(path);
  focus(w);
  double t0 = now_seconds();
  key(last);
  r.wait = ctx->server.longest_unanswered([&] {
    struct stat now = stat_of(path);
    bool done = now.st_ino != before.st_ino ||
                (now.st_size == before.st_size + 1 && last_byte(path) == 'x');
    if (done && r.work < 0) r.work = now_seconds() - t0;
    return done;
  }, 0.3, kTimeout);
  return r.wait >= 0 && r.work >= 0;
}

// ---- the paths: each fills its rows, or says why it could not

using Rows = std::vector<Row>;

// An open probed as open_probed does, the time until the window showed the first page in
// r.screen.
std::string first_page(const std::string& name, const std::string& path,
                       const std::vector<std::string>& flags, double after, Rows& out) {
  Row r;
  r.path = name;
  r.note = "key to screen: open to first page";
  const double t0 = now_seconds();
  auto page = [&](Window w) {
    if (w && shows_text(w)) r.screen = now_seconds() - t0;
    return r.screen >= 0;
  };
  if (!open_probed(path, flags, after, &r.wait, &r.work, page)) return "the file never opened";
  out.push_back(r);
  return "";
}

// A plain open probed as plain-open is, its waits split by when they came: the load but its
// last second, its last second, and the second after it (the work a load leaves to do
// between events). The note says when the longest of all came, from the load's end.
std::string load_end(Rows& out) {
  std::vector<std::pair<double, double>> waits;
  double all, loaded;
  const double t0 = now_seconds();
  if (!open_probed(ctx->plain, {"-f"}, 1.0, &all, &loaded, nullptr, &waits))
    return "the file never opened";
  const double t_end = t0 + loaded;
  Row parts[3];
  parts[0].path = "load but its last second";
  parts[1].path = "last second of the load";
  parts[2].path = "second after the load";
  double longest = -1, at = 0;
  for (const auto& w : waits) {
    int k = w.first < t_end - 1 ? 0 : w.first < t_end ? 1 : 2;
    parts[k].wait = std::max(parts[k].wait, w.second);
    if (w.second > longest) longest = w.second, at = w.first - t_end;
  }
  char b[64];
  snprintf(b, sizeof b, "longest %.0f ms at %+.2f s from the end", longest * 1e3, at);
  for (Row& r : parts) {
    r.work = loaded;
    r.note = b;
    out.push_back(r);
  }
  return "";
}

std::string first_pages(Rows& out) {
  std::string why = first_page("first page, Fundamental", ctx->plain, {"-f"}, 0.3, out);
  if (!why.empty()) return why;
  // A fresh server: its first Text-mode file
  ctx->server.kill_server();
  if (!fresh_server()) return "the server did not start";
  std::string txt = ctx->server.home() + "/big.txt";
  if (link(ctx->plain.c_str(), txt.c_str()) != 0) return "no link";
  why = first_page("first page, Text", txt, {}, 1.5, out);
  ctx->server.kill_server();
  unlink(txt.c_str());
  return why;
}

std::string open_path(const std::string& name, const std::string& path,
                      const std::vector<std::string>& flags, double after, const std::string& peers,
                      Rows& out) {
  Row r;
  r.path = name;
  r.peer = peers;
  if (!open_probed(path, flags, after, &r.wait, &r.work)) return "the file never opened";
  out.push_back(r);
  return "";
}

std::string plain_open(Rows& out) {
  return open_path("plain open", ctx->plain, {"-f"}, 0.3, ctx->peer_read, out);
}

std::string text_open(Rows& out) {
  std::string txt = ctx->server.home() + "/big.txt";
  if (link(ctx->plain.c_str(), txt.c_str()) != 0) return "no link";
  // the spelling goes on between events after the load
  std::string why = open_path("first Text open", txt, {}, 1.5, ctx->peer_vim, out);
  ctx->server.kill_server();
  unlink(txt.c_str());
  return why;
}

std::string gzip_open(Rows& out) {
  return open_path("gzip open", ctx->gz, {"-f"}, 0.3, ctx->peer_gzip_d, out);
}

std::string saved(const std::string& name, const std::string& path,
                  const std::vector<std::string>& before_save, const std::string& peers,
                  Rows& out) {
  Window w = open_loaded(path);
  if (!w) return "the file never opened";
  keys(w, {"Escape", "greater", "x"});
  keys(w, before_save);
  settle(w, 0.3);
  keys(w, {"ctrl+x"});
  Row r;
  r.path = name;
  r.peer = peers;
  if (!save_probed(w, path, "ctrl+s", r)) return "the file was never saved";
  out.push_back(r);
  return "";
}

std::string plain_save(Rows& out) { return saved("plain save", ctx->plain, {}, ctx->peer_copy, out); }

std::string gzip_save(Rows& out) { return saved("gzip save", ctx->gz, {}, ctx->peer_gzip_c, out); }

std::string inplace_save(Rows& out) {
  std::string other = ctx->server.home() + "/big.link";
  if (link(ctx->plain.c_str(), other.c_str()) != 0) return "no link";
  std::string why = saved("in-place save (2 links)", ctx->plain, {}, ctx->peer_inplace, out);
  ctx->server.kill_server();
  unlink(other.c_str());
  return why;
}

std::string cipher_save(Rows& out) {
  Window w = open_loaded(ctx->plain);
  if (!w) return "the file never opened";
  keys(w, {"Escape", "ctrl+e", "Escape", "ctrl+e"});
  if (!wait_log("NUVK_MESSAGE_LOG", &ctx->messages_seen, "Crypted\n", 10))
    return "the storage form never became ciphered";
  keys(w, {"Escape", "greater", "x"});
  settle(w, 0.3);
  keys(w, {"ctrl+x", "ctrl+s"});
  if (!wait_log("NUVK_PROMPT_LOG", &ctx->prompts_seen, "open", 60)) return "no key prompt";
  settle(w, 0.2);
  keys(w, letters(kPhrase));
  Row r;
  r.path = "ciphered save";
  r.peer = ctx->peer_cipher_save;
  r.note = "from Return at the key prompt";
  if (!save_probed(w, ctx->plain, "Return", r)) return "the file was never saved";
  out.push_back(r);
  return "";
}

std::string cipher_open(Rows& out) {
  BenchServer& s = ctx->server;
  std::string title = title_of(ctx->enc);
  pid_t client = spawn_in(s.home(), {s.nuvk(), "-f", ctx->enc});
  if (!wait_log("NUVK_PROMPT_LOG", &ctx->prompts_seen, "open", 60)) return "no key prompt";
  int status;
  waitpid(client, &status, 0);
  Window w = s.wait_window(title.c_str(), 10);
  if (!w) return "no window";
  settle(w, 0.2);
  keys(w, letters(kPhrase));
  Row r;
  r.path = "ciphered open";
  r.peer = ctx->peer_cipher_open;
  r.note = "from Return at the key prompt";
  focus(w);
  double t0 = now_seconds();
  key("Return");
  pid_t again = -1;
  bool failed = false;
  r.wait = s.longest_unanswered([&] {
    if (again < 0 && file_text(getenv("NUVK_PROMPT_LOG")).find("closed", ctx->prompts_seen) !=
                         std::string::npos)
      again = s.ask_again(ctx->enc, {"-f"});
    if (again > 0 && waitpid(again, &status, WNOHANG) == again) {
      failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      again = 0;
      r.work = now_seconds() - t0;
    }
    return again == 0;
  }, 0.3, kTimeout);
  if (again > 0) waitpid(again, &status, 0);
  if (failed || r.wait < 0 || r.work < 0) return "the file never opened";
  if (file_text(getenv("NUVK_MESSAGE_LOG")).find("Wrong pass phrase") != std::string::npos)
    return "the phrase was refused";
  out.push_back(r);
  return "";
}

std::string search_key(Rows& out) {
  Window w = open_loaded(ctx->plain);
  if (!w) return "the file never opened";
  // "flush_p" is found near the end only: its last letter is the long search
  std::string head(kTarget, 6), tail(kTarget + 7);
  keys(w, {"ctrl+s"});
  keys(w, letters(head));
  settle(w, 0.3);
  Row s;
  s.path = "search (^S, letter finding the end)";
  s.peer = ctx->peer_search;
  s.wait = probed_key(w, "p", &s.screen, 0.3);
  s.work = s.screen;
  keys(w, letters(tail));
  // Left at a user's pace once the match shows, the server answering: not after the work the
  // search leaves to do between events, which is what makes that key slow.
  ctx->server.longest_unanswered([] { return true; }, 0.3, kTimeout);
  Row r;
  r.path = "first key after the search (Left)";
  r.wait = probed_key(w, "Left", &r.screen);
  if (s.wait < 0 || r.wait < 0) return "the server stopped answering";
  out.push_back(s);
  out.push_back(r);
  return "";
}

std::string far_move(Rows& out) {
  Window w = open_loaded(ctx->plain);
  if (!w) return "the file never opened";
  keys(w, {"Escape", "greater", "x"});
  settle(w, 0.3);
  keys(w, {"Escape", "less"});
  settle(w, 0.3);
  Row r;
  r.path = "letter after a far move (end to start)";
  r.wait = probed_key(w, "y", &r.screen);
  if (r.wait < 0) return "the server stopped answering";
  out.push_back(r);
  return "";
}

std::string first_keys(Rows& out) {
  Window w = open_loaded(ctx->plain);
  if (!w) return "the file never opened";
  Row a, b;
  a.path = "first key into a fresh file";
  b.path = "second key";
  a.peer = "gvim 0.017, measured apart";
  b.peer = "gvim 0.0065, measured apart";
  a.wait = probed_key(w, "x", &a.screen);
  b.wait = probed_key(w, "y", &b.screen);
  if (a.wait < 0 || b.wait < 0) return "the server stopped answering";
  out.push_back(a);
  out.push_back(b);
  return "";
}

// One key probed from its press until the window has shown the same for a second (long work
// goes on between events, the window changing as it comes: the progress at least every 0.25 s
// once it has run 0.5 s), and 0.3 s more.
bool probed_change(Window w, const std::string& name, Row& r) {
  r.note = "work: " + name + " to the window's last change";
  focus(w);
  uint64_t shown = window_hash(w);
  double changed = -1;
  const double t0 = now_seconds();
  key(name);
  r.wait = ctx->server.longest_unanswered([&] {
    const uint64_t now = window_hash(w);
    if (now != shown) shown = now, changed = now_seconds();
    return changed >= 0 && now_seconds() - changed >= 1.0;
  }, 0.3, kTimeout);
  if (changed >= 0) r.work = changed - t0;
  return r.wait >= 0 && r.work >= 0;
}

// ^X^I, the large file named at the prompt, probed from the Return until the window has shown
// the same for a second (a large file goes in between events, the window changing as it comes:
// the progress at least every 0.25 s once it has run 0.5 s), and 0.3 s more.
// The server is ended after it unless `keep`.
std::string probed_insertion(Window w, Row& r, bool keep = false) {
  keys(w, {"ctrl+x", "ctrl+i"});
  if (!wait_log("NUVK_PROMPT_LOG", &ctx->prompts_seen, "open", 10)) return "no file prompt";
  settle(w, 0.2);
  keys(w, {"b", "i", "g", "period", "d", "a", "t"});
  settle(w, 0.2);
  r.peer = ctx->peer_read;
  const bool done = probed_change(w, "Return", r);
  if (!keep) ctx->server.kill_server();
  return done ? "" : "the file was never inserted";
}

// The file inserted into a pane that holds a line of text.
std::string insert_file(Rows& out) {
  const std::string small = ctx->server.home() + "/small.txt";
  FILE* f = fopen(small.c_str(), "w");
  if (!f || fputs("some text already here\n", f) < 0 || fclose(f) != 0) return "no small file";
  Window w = open_loaded(small);
  if (!w) return "the small file never opened";
  Row r;
  r.path = "insert-file into a pane with text";
  std::string why = probed_insertion(w, r);
  unlink(small.c_str());
  if (!why.empty()) return why;
  out.push_back(r);
  return "";
}

// The file inserted into an empty pane, as a load would take it.
std::string insert_file_empty(Rows& out) {
  const std::string empty = ctx->server.home() + "/empty.txt";
  FILE* f = fopen(empty.c_str(), "w");
  if (!f || fclose(f) != 0) return "no empty file";
  Window w = open_loaded(empty);
  if (!w) return "the empty file never opened";
  Row r;
  r.path = "insert-file into an empty pane";
  std::string why = probed_insertion(w, r);
  unlink(empty.c_str());
  if (!why.empty()) return why;
  out.push_back(r);
  return "";
}

// The file inserted into a pane with a line of text, then the insertion undone and redone.
std::string undo_insert(Rows& out) {
  const std::string small = ctx->server.home() + "/small.txt";
  FILE* f = fopen(small.c_str(), "w");
  if (!f || fputs("some text already here\n", f) < 0 || fclose(f) != 0) return "no small file";
  Window w = open_loaded(small);
  if (!w) return "the small file never opened";
  Row ins, undo, redo;
  ins.path = "insert-file before undo";
  undo.path = "undo of the insertion";
  redo.path = "redo of the insertion";
  std::string why = probed_insertion(w, ins, true);
  if (why.empty() && !probed_change(w, "ctrl+minus", undo)) why = "the undo never ended";
  if (why.empty() && !probed_change(w, "ctrl+equal", redo)) why = "the redo never ended";
  ctx->server.kill_server();
  unlink(small.c_str());
  if (!why.empty()) return why;
  out.push_back(ins);
  out.push_back(undo);
  out.push_back(redo);
  return "";
}

// The file inserted at the start of itself: the text after the cursor is as large as the file.
std::string insert_file_start(Rows& out) {
  Window w = open_loaded(ctx->plain);
  if (!w) return "the file never opened";
  Row r;
  r.path = "insert-file at the start of as much text";
  std::string why = probed_insertion(w, r);
  if (!why.empty()) return why;
  out.push_back(r);
  return "";
}

struct Path {
  const char* name;
  std::string (*run)(Rows&);
};

// In this order: the saves change the plain file (the ciphered one last: it ciphers it).
const Path kPaths[] = {
    {"plain-open", plain_open},   {"text-open", text_open},       {"first-page", first_pages},
    {"load-end", load_end},       {"insert-file", insert_file},
    {"insert-file-start", insert_file_start}, {"insert-file-empty", insert_file_empty},
    {"undo-insert", undo_insert},
    {"search-key", search_key},
    {"far-move", far_move},       {"first-keys", first_keys},     {"plain-save", plain_save},
    {"inplace-save", inplace_save}, {"gzip-open", gzip_open},     {"gzip-save", gzip_save},
    {"cipher-save", cipher_save}, {"cipher-open", cipher_open},
};

bool wanted(const std::vector<std::string>& paths, const char* name) {
  return paths.empty() || std::find(paths.begin(), paths.end(), name) != paths.end();
}

void print_row(const std::string& size, const Row& r) {
  printf("| %s | %s | %s | %s | %s | %s | %s |\n", size.c_str(), r.path.c_str(), ms(r.wait).c_str(),
         secs(r.work).c_str(), ms(r.screen).c_str(), r.peer.empty() ? "-" : r.peer.c_str(),
         r.note.c_str());
  fflush(stdout);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The path's rounds, each in a fresh server, as its rows: the longest wait of all rounds, the
// medians of the times.
void run_path(const Path& path, const std::string& size) {
  fprintf(stderr, "deaf_bench: %s\n", path.name);
  std::vector<Rows> rounds;
  std::string why;
  for (int round = 0; round < ctx->rounds && why.empty(); round++) {
    // the ciphered save ciphers the plain file: a next round needs it back
    if (round > 0 && path.run == cipher_save && !write_text(ctx->plain, ctx->size)) {
      why = "cannot write the file again";
      break;
    }
    sync();
    if (!fresh_server()) {
      why = "the server did not start";
      break;
    }
    Rows rows;
    why = path.run(rows);
    if (why.empty()) rounds.push_back(rows);
  }
  for (size_t i = 0; !rounds.empty() && i < rounds[0].size(); i++) {
    Row r = rounds[0][i];
    std::vector<double> work, screen;
    for (const Rows& rows : rounds) {
      r.wait = std::max(r.wait, rows[i].wait);
      work.push_back(rows[i].work);
      screen.push_back(rows[i].screen);
    }
    r.work = median(work);
    r.screen = median(screen);
    print_row(size, r);
  }
  if (!why.empty()) {
    Row r;
    r.path = path.name;
    r.note = "failed: " + why;
    print_row(size, r);
  }
}

void run_size(int64_t size, const std::vector<std::string>& paths) {
  Context& c = *ctx;
  const std::string home = c.server.home(), name = size_name(size);
  c.size = size;
  c.plain = home + "/big.dat";
  c.gz = home + "/big.gz";
  c.enc = home + "/big.enc";
  auto step = [](const char* what) { fprintf(stderr, "deaf_bench: %s\n", what); };
  step(("making " + name).c_str());
  if (!write_text(c.plain, size)) {
    fprintf(stderr, "deaf_bench: cannot write %s\n", c.plain.c_str());
    return;
  }
  sync();
  const std::string p = q(c.plain);
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string enc = "openssl enc -aes-256-ctr -K " + hex + " -iv " + hex.substr(0, 32);
  const std::string mac = "openssl dgst -sha256 -hmac " + hex;
  // The peers only for the paths shown beside them (vim and cp on 2 GB take a while).
  bool peers = false;
  for (const char* n : {"plain-open", "text-open", "insert-file", "insert-file-start",
                        "insert-file-empty", "undo-insert", "search-key", "plain-save",
                        "inplace-save", "cipher-save"})
    peers = peers || wanted(paths, n);
  if (peers) {
    step("peers");
    double vim_open = timed("vim -es -u NONE -c q " + p);
    c.peer_vim = peer("vim -es", vim_open);
    c.peer_read = peer("dd", timed("dd if=" + p + " of=/dev/null bs=1M 2>/dev/null")) + ", " +
                  c.peer_vim;
    c.peer_search = peer("grep -F", timed(std::string("grep -F -b -m1 ") + kTarget + " " + p +
                                          " >/dev/null"));
    c.peer_copy = peer("cp", timed("cp " + p + " big.copy"));
    unlink((home + "/big.copy").c_str());
    // vim's write alone: its open and write less its open
    double vim_write = timed("vim -es -u NONE -c 'w big.copy' -c q " + p);
    c.peer_copy += ", " + peer("vim :w", vim_write < 0 || vim_open < 0 ? -1 : vim_write - vim_open);
    unlink((home + "/big.copy").c_str());
    c.peer_inplace = peer("dd conv=notrunc", timed("dd if=" + p + " of=" + p +
                                                   " bs=1M conv=notrunc 2>/dev/null"));
    double enc_s = timed(enc + " -in " + p + " -out /dev/null"), mac_s = timed(mac + " " + p + " >/dev/null");
    c.peer_cipher_save = enc_s < 0 || mac_s < 0 ? "openssl failed"
                                                 : "openssl enc+hmac " + secs(enc_s + mac_s);
  }
  if (wanted(paths, "gzip-open") || wanted(paths, "gzip-save")) {
    step("gzip -6");
    c.peer_gzip_c = peer("gzip -c -6", timed("gzip -c -6 " + p + " >" + q(c.gz)));
    sync();
    c.peer_gzip_d = peer("gzip -dc", timed("gzip -dc " + q(c.gz) + " >/dev/null"));
  }
  for (const Path& path : kPaths)
    if (wanted(paths, path.name) && path.run != cipher_open) run_path(path, name);
  c.server.kill_server();
  unlink(c.plain.c_str());
  unlink(c.gz.c_str());
  remove_tree(home + "/.nuvk-undo");
  if (wanted(paths, "cipher-open")) {
    step("sealing");
    if (!write_sealed(c.enc, size)) {
      fprintf(stderr, "deaf_bench: cannot write %s\n", c.enc.c_str());
      return;
    }
    sync();
    const std::string e = q(c.enc);
    double dec_s = timed(enc + " -d -in " + e + " -out /dev/null"),
           check_s = timed(mac + " " + e + " >/dev/null");
    c.peer_cipher_open = dec_s < 0 || check_s < 0 ? "openssl failed"
                                                  : "openssl hmac+enc -d " + secs(dec_s + check_s);
    for (const Path& path : kPaths)
      if (path.run == cipher_open) run_path(path, name);
    c.server.kill_server();
    unlink(c.enc.c_str());
    remove_tree(home + "/.nuvk-undo");
  }
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string w; std::getline(in, w, ',');)
    if (!w.empty()) out.push_back(w);
  return out;
}

void clean_up() {
  if (!ctx) return;
  ctx->server.kill_server();
  ctx->server.stop_and_clean();
}

// Interrupted, it still leaves no server and no big files behind.
void on_signal(int sig) {
  clean_up();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  std::vector<std::string> paths;
  int rounds = 1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--list") {
      for (const Path& p : kPaths) printf("%s\n", p.name);
      return 0;
    }
    if (a == "--rounds" && i + 1 < argc) {
      rounds = atoi(argv[++i]);
      if (rounds < 1) {
        fprintf(stderr, "deaf_bench: not a count of rounds: %s\n", argv[i]);
        return 1;
      }
      continue;
    }
    if ((a == "--sizes" || a == "--paths") && i + 1 < argc) {
      // values by commas or as separate words, up to the next option
      while (i + 1 < argc && argv[i + 1][0] != '-')
        for (const std::string& w : split(argv[++i])) {
          if (a == "--paths") {
            paths.push_back(w);
            continue;
          }
          int64_t n = parse_size(w);
          if (n <= 0) {
            fprintf(stderr, "deaf_bench: not a size: %s\n", w.c_str());
            return 1;
          }
          sizes.push_back(n);
        }
      continue;
    }
    fprintf(stderr, "usage: %s [--sizes 100M,1G,2G] [--paths NAME,...] [--rounds N] [--list]\n", argv[0]);
    return 1;
  }
  if (sizes.empty()) sizes = {100000000, 1000000000, 2000000000};
  for (const std::string& p : paths)
    if (std::none_of(std::begin(kPaths), std::end(kPaths),
                     [&](const Path& k) { return p == k.name; })) {
      fprintf(stderr, "deaf_bench: no path %s (--list names them)\n", p.c_str());
      return 1;
    }

  static Context c;
  ctx = &c;
  c.rounds = rounds;
  if (!c.server.init()) {
    fprintf(stderr, "deaf_bench: no display (run it under xvfb-run) or no temporary home\n");
    return 1;
  }
  atexit(clean_up);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
  const std::string home = c.server.home();
  {
    std::ofstream rc(home + "/.nuvkrc", std::ios::binary);
    rc.write(builtin_startup_text, (std::streamsize)builtin_startup_size);
  }
  for (const char* log : {"NUVK_MESSAGE_LOG", "NUVK_PROMPT_LOG"}) {
    std::string path = home + "/." + log;
    std::ofstream(path).flush();
    setenv(log, path.c_str(), 1);
  }
  fprintf(stderr, "deaf_bench: the base text\n");
  const std::string base = home + "/base.txt";
  if (run_in(home, {"python3", NUVK_SOURCE_DIR "/bench/make_input.py", base}) != 0) {
    fprintf(stderr, "deaf_bench: make_input.py failed\n");
    return 1;
  }
  c.base = file_text(base);
  unlink(base.c_str());
  c.marker = c.base.find(kTarget);
  if (c.marker == std::string::npos || c.base.find(kTarget, c.marker + 1) != std::string::npos) {
    fprintf(stderr, "deaf_bench: the base text does not hold its marked line once\n");
    return 1;
  }

  printf("load average at the start: %s", file_text("/proc/loadavg").c_str());
  printf("rounds per path: %d\n", rounds);
  printf("\n| size | path | longest wait (ms) | work (s) | key to screen (ms) | peer (s) | note |\n");
  printf("|---|---|---:|---:|---:|---|---|\n");
  fflush(stdout);
  for (int64_t size : sizes) run_size(size, paths);
  printf("\nload average at the end: %s", file_text("/proc/loadavg").c_str());
  return 0;
}
