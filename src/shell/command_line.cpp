#include "shell/command_line.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "widget/nuv_widget.h"

const char usage_text[] =
    "Usage: nuvk [options] [file1 ... fileN]\n"
    "\n"
    "General options:\n"
    "  [-b/-de(bug)]\t\tuse an alternate port number\n"
    "  [-g [WxH][+-X+-Y]]\twindow size and position\n"
    "  [-i/I]\t\tdisplay info on previously edited files\n"
    "  [-D f1 f2]\t\tpop the diff window for f1 and f2\n"
    "  [-o(ptions)]\t\tdisplay global options values\n"
    "  [-s str]\t\tgo to the first occurrence of 'str'\n"
    "  [-u(pdate) prj [v]]\tupdate the files of the project to version v or last\n"
    "  [-v(iew)]\t\tdisplay variables values\n"
    "  [-w[ait]]\t\treturns when the window is closed\n"
    "\n"
    "Client mode options:\n"
    "  [-f(undmd) file(s)]\tforce fundamental mode\n"
    "  [-q(uit)]\t\tterminate the nuvk server\n"
    "\n"
    "Server mode options:\n"
    "  [-a(lt-display)]\tuse an alternate set of colours\n"
    "  [-d(aemon)\t\tforce the server mode\n"
    "  [-n(o-fork)]\t\treturns when the server terminate\n"
    "  [-no-nu(vkrc)]\tuse the built-in _nuvkrc\n"
    "  [-p/-no-splash]\tdo not show the splash screen\n"
    "  [-l/-no-launch-icon]\tdo not show the nuvk icon\n"
    "  [-r/-no-r(eopen)]\tdo not open the previous windows\n"
    "  [-f(ontsize) size]\tdefault size of the fonts\n";

__attribute__((format(printf, 2, 3))) static void append(std::string& err, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(&text[0], text.size(), fmt, ap);
  va_end(ap);
  text.resize(static_cast<size_t>(n));
  err += text;
}

static const char* program(int argc, char** argv) {
  return argc > 0 && argv[0] ? argv[0] : "nuvk";
}

// The whole argument equals the beginning of the word.
static bool is_prefix(const char* arg, const char* word) {
  return strncmp(arg, word, strlen(arg)) == 0;
}

static int usage(std::string& err) {
  err += usage_text;
  return 1;
}

static int unknown_switch(const char* prog, const char* arg, std::string& err) {
  append(err, "%s: unknown switch: '%s'\n", prog, arg);
  return usage(err);
}

static int too_many_files(std::string& err) {
  append(err, "too much file names (< %d).\n", kMaxFiles);
  return 1;
}

// Decimal digits only, no sign, at most `limit`; p moves past them.
static bool read_number(const char*& p, long long limit, int& value) {
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p++ - '0');
    if (v > limit) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// What sscanf "%d" reads at the start of the text, refusing values beyond an int.
static bool reads_int(const char* text, int& value) {
  char* end;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool parse_geometry(const char* text, int& width, int& height, int& x, int& y) {
  width = height = -1;
  x = y = 0;
  const char* p = text;
  if (*p >= '1' && *p <= '9') {
    int w, h;
    if (!read_number(p, INT_MAX, w) || *p != 'x') return false;
    p++;
    if (!read_number(p, INT_MAX, h)) return false;
    width = w;
    height = h;
    if (!*p) return true;
  }
  if (*p != '+' && *p != '-') return false;
  char x_sign = *p++;
  int px, py;
  // X + 1 must fit an int.
  if (!read_number(p, INT_MAX - 1, px) || (*p != '+' && *p != '-')) return false;
  char y_sign = *p++;
  if (!read_number(p, INT_MAX - 1, py) || *p) return false;
  x = x_sign == '+' ? px + 1 : -(px + 1);
  y = y_sign == '+' ? py + 1 : -(py + 1);
  return true;
}

void copy_search_string(const char* text, char search[64]) {
  memset(search, 0, 64);
  int n = 0;
  for (const char* p = text; *p && n < 63; p++) {
    char c = *p;
    if (c == '\\' && p[1]) {   // a trailing backslash stays itself
      c = *++p;
      if (c == 't') c = '\t';
      else if (c == 'r') c = '\r';
      else if (c == 'n') c = '\n';
    }
    search[n++] = c;
  }
}

bool anl_geometry(char** argv, int argc, int& index, Filereq& rec, std::string& err) {
  if (index + 1 >= argc) {
    append(err, "Bad geometry spec: '%s' (+-X+-Y)\n", argv[index]);
    return false;
  }
  const char* value = argv[++index];
  int width, height, x, y;
  if (!parse_geometry(value, width, height, x, y)) {
    append(err, "invalid geometry: '-g %s' (-g [WxH][+-X+-Y])\n", value);
    return false;
  }
  rec.columns = width;
  rec.lines = height;
  rec.x = x;
  rec.y = y;
  return true;
}

bool anl_diff_string(char** argv, int argc, int& index, char path1[512], char path2[512],
                     std::string& err) {
  if (index + 2 >= argc || argv[index + 1][0] == '-' || argv[index + 2][0] == '-') {
    append(err, "Error: -D(iff) option needs two files to compare.\n");
    return false;
  }
  char* out[2] = {path1, path2};
  for (int k = 0; k < 2; k++) {
    const char* name = argv[index + 1 + k];
    const char* path = Query::abspath(nullptr, name);
    size_t n = strlen(path);
    if (n == 0 || n >= 512) {
      append(err, "Error: -D(iff) cannot resolve '%s': path too long or current directory "
                  "unreadable.\n", name);
      return false;
    }
    memcpy(out[k], path, n + 1);
  }
  index += 2;
  return true;
}

int first_scan(int argc, char** argv, StartupFlags& flags, std::string& err) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    char c = arg[1];
    if (c < '0' || c > 'w') return usage(err);
    if (isdigit(static_cast<unsigned char>(c))) continue;
    switch (c) {
      // The values of -D, -g and -s are not options, even when they begin with "-" (-g -10-20).
      case 'D': i += 2; break;
      case 'g':
      case 's': i += 1; break;
      case 'b': case 'f': case 'l': case 'n': case 'p': case 'r': break;
      case 'I':
      case 'i':
        flags.run_client_now = true;
        return kScanGoOn;
      case 'a':
        if (is_prefix(arg, "-alt-display")) NuvEdit::alt_display = true;
        break;
      case 'd':
        if (is_prefix(arg, "-daemon")) flags.daemon = true;
        break;
      case 'o': flags.dump_options = true; break;
      case 'v': flags.dump_variables = true; break;
      case 'q':
        if (flags.daemon) return 0;
        flags.run_client_now = true;
        return kScanGoOn;
      case 'w':
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          append(err, "usage: %s [options] -w file_1 ... file_N\n", program(argc, argv));
          return 1;
        }
        flags.wait = true;
        i++;
        break;
      default: return usage(err);
    }
  }
  return kScanGoOn;
}

void second_scan(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "-b") == 0 || strncmp(arg, "-de", 3) == 0) _debug_mode = true;
    if (strncmp(arg, "-no-nuvkrc", 6) == 0) NuvEdit::no_nuvkrc = true;
  }
}

// A size the fonts and the windows built from it can be made at; anything else is refused
// before a window tries it (the toolkit ends the process on a font it cannot load).
static bool font_size_ok(const char* prog, long size, const char* text, std::string& err) {
  if (size >= kMinFontSize && size <= kMaxFontSize) return true;
  append(err, "%s: font size out of range (%d to %d): '%s'\n", prog, kMinFontSize, kMaxFontSize,
         text);
  return false;
}

// -f N (or -f alone: force Fundamental), -fundmd, -fontsize N.
static int font_option(int argc, char** argv, int& i, StartupFlags& flags, std::string& err) {
  const char* prog = program(argc, argv);
  const char* arg = argv[i];
  if (strcmp(arg, "-f") == 0) {
    if (i + 1 >= argc) {
      append(err, "usage: %s -f(ontsize) number\n   or: %s -f(undamental) file_1 ... file_N\n",
             prog, prog);
      return 1;
    }
    int size;
    if (reads_int(argv[i + 1], size)) {
      if (!font_size_ok(prog, size, argv[i + 1], err)) return 1;
      NuvWidget::default_font_size = size;
      i++;
    } else {
      flags.force_fundamental = true;
    }
  } else if (is_prefix(arg, "-fundmd")) {
    flags.force_fundamental = true;
  } else if (is_prefix(arg, "-fontsize")) {
    if (i + 1 >= argc) {
      append(err, "usage: %s -f(ontsize) number\n", prog);
      return 1;
    }
    long size = strtol(argv[++i], nullptr, 0);
    if (!font_size_ok(prog, size, argv[i], err)) return 1;
    NuvWidget::default_font_size = static_cast<int>(size);
  } else {
    return unknown_switch(prog, arg, err);
  }
  return kScanGoOn;
}

static int no_option(const char* prog, const char* arg, StartupFlags& flags, std::string& err) {
  if (strncmp(arg, "-no-nuvkrc", 6) == 0 || is_prefix(arg, "-no-fork")) return kScanGoOn;
  if (is_prefix(arg, "-no-splash")) flags.no_splash = true;
  else if (is_prefix(arg, "-no-launch-icon")) flags.no_launch_icon = true;
  else if (is_prefix(arg, "-no-reopen")) flags.no_reopen = true;
  else return unknown_switch(prog, arg, err);
  return kScanGoOn;
}

int third_scan(int argc, char** argv, StartupFlags& flags, Filereq files[kMaxFiles], int& count,
               std::string& err) {
  const char* prog = program(argc, argv);
  count = 0;
  for (int k = 0; k < kMaxFiles; k++) reset_filereq(files[k]);
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (flags.wait) continue;
      if (count >= kMaxFiles) return too_many_files(err);
      size_t n = strlen(arg);
      if (n >= sizeof files[count].path) {
        append(err, "%s: file name too long: '%s'\n", prog, arg);
        return 1;
      }
      memcpy(files[count].path, arg, n + 1);
      count++;
      continue;
    }
    char c = arg[1];
    if (c < 'D' || c > 'w') return unknown_switch(prog, arg, err);
    int status = kScanGoOn;
    switch (c) {
      case 'D':
        if (!anl_diff_string(argv, argc, i, flags.diff_path1, flags.diff_path2, err)) return 1;
        flags.diff = true;
        break;
      case 'a':
        if (!is_prefix(arg, "-alt-display")) return unknown_switch(prog, arg, err);
        break;
      case 'b':
      case 'w': break;
      case 'd':
        if (!is_prefix(arg, "-debug") && !is_prefix(arg, "-daemon"))
          return unknown_switch(prog, arg, err);
        break;
      case 'f': status = font_option(argc, argv, i, flags, err); break;
      // -g and -s describe the next file named: a full table has no record left for them.
      case 'g':
        if (count >= kMaxFiles) return too_many_files(err);
        if (!anl_geometry(argv, argc, i, files[count], err)) return 1;
        break;
      case 's':
        if (count >= kMaxFiles) return too_many_files(err);
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          append(err, "Error: -s option needs a string to be searched.\n");
          return 1;
        }
        copy_search_string(argv[++i], files[count].search);
        break;
      case 'l': flags.no_launch_icon = true; break;
      case 'n': status = no_option(prog, arg, flags, err); break;
      case 'p': flags.no_splash = true; break;
      case 'r': flags.no_reopen = true; break;
      default: return unknown_switch(prog, arg, err);
    }
    if (status != kScanGoOn) return status;
  }
  return kScanGoOn;
}

unsigned nuvk_port(unsigned euid, bool debug) {
  uint32_t port = static_cast<uint32_t>(euid) * 13251u % 43u + 50000u;
  return debug ? port + 1000u : port;
}

unsigned nuvk_port(bool debug) {
  return nuvk_port(static_cast<unsigned>(geteuid()), debug);
}
