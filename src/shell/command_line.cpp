/*
 * Parses the command line in scans shared by every role. first_scan picks the role and the flags,
 * and anl_geometry and anl_diff_string read the values of -g and -D. Every failure appends its
 * message to the caller's err string and returns a status or false, so the caller decides what is
 * printed. nuvk_port derives the socket port from the effective user id.
 */
#include "shell/command_line.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/abs_path.h"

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
    "  [-u(pdate) prj[/file] [v]]\tupdate the files of the project, or the one named, to version v or last\n"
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

// Formats in two passes. The first vsnprintf measures the text, and the second writes into n + 1
// bytes, after which the terminator is trimmed. The va_list is restarted between the passes
// because the first one uses it up. An empty result or a formatting error adds nothing.
void append_error(std::string& err, const char* fmt, ...) {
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

const char* program_name(int argc, char** argv) {
  return argc > 0 && argv[0] ? argv[0] : "nuvk";
}

// Compares only strlen(arg) bytes, so every abbreviation matches: "-d" and "-dae" both count as
// "-daemon", while "-dx" does not.
bool option_prefix(const char* arg, const char* word) {
  return strncmp(arg, word, strlen(arg)) == 0;
}

int usage_error(std::string& err) {
  err += usage_text;
  return 1;
}

// Decimal digits only, no sign, at most `limit`; p moves past them.
static bool read_number(const char*& p, long long limit, int& value) {
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + (*p++ - '0');
    // The check runs after each digit, so v stays below limit * 10 + 10 and cannot overflow. A
    // number past the limit fails instead of wrapping.
    if (v > limit) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// Example: "80x24+10-5" gives width 80, height 24, x 11 and y -6. "+0+0" gives x = y = 1, which
// keeps 0 free to mean unset.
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

// Example: a, backslash, t, b becomes a, tab, b, and any other escaped character loses its
// backslash. Since at most 63 bytes are copied, the 64th always stays zero.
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
    append_error(err, "Bad geometry spec: '%s' (+-X+-Y)\n", argv[index]);
    return false;
  }
  // index is moved onto the value before parsing. rec is written only after parse_geometry
  // succeeds.
  const char* value = argv[++index];
  int width, height, x, y;
  if (!parse_geometry(value, width, height, x, y)) {
    append_error(err, "invalid geometry: '-g %s' (-g [WxH][+-X+-Y])\n", value);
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
    append_error(err, "Error: -D(iff) option needs two files to compare.\n");
    return false;
  }
  char* out[2] = {path1, path2};
  for (int k = 0; k < 2; k++) {
    const char* name = argv[index + 1 + k];
    const char* path = absolute_path(nullptr, name);
    size_t n = strlen(path);
    if (n == 0 || n >= 512) {
      append_error(err, "Error: -D(iff) cannot resolve '%s': path too long or current directory "
                  "unreadable.\n", name);
      return false;
    }
    memcpy(out[k], path, n + 1);
  }
  // A file that cannot be read is refused here, before a window or a server is asked; a FIFO,
  // a device or a socket for what it is, as the server refuses it. Nothing is opened: a FIFO
  // would hold the client.
  for (int k = 0; k < 2; k++) {
    struct stat st;
    const bool exists = stat(out[k], &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      append_error(err, "%s: not a regular file\n", argv[index + 1 + k]);
      return false;
    }
    // stat follows links, so a link to a regular file passes. A directory clears the first check
    // but fails this one, reported as missing, as does an unreadable file.
    if (!exists || !S_ISREG(st.st_mode) || access(out[k], R_OK) != 0) {
      append_error(err, "%s: no such file...\n", argv[index + 1 + k]);
      return false;
    }
  }
  index += 2;
  return true;
}

// Options are told apart by their second character alone; the rest of the word matters only for -a
// and -d, through option_prefix. Arguments without a leading '-' are skipped as file names.
int first_scan(int argc, char** argv, StartupFlags& flags, std::string& err) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    char c = arg[1];
    // "-x" fails here as a usage error, while a digit such as "-5" is skipped as a non-option.
    if (c < '0' || c > 'w') return usage_error(err);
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
        if (option_prefix(arg, "-alt-display")) flags.alt_display = true;
        break;
      case 'd':
        if (option_prefix(arg, "-daemon")) flags.daemon = true;
        break;
      case 'o': flags.dump_options = true; break;
      case 'v': flags.dump_variables = true; break;
      case 'q':
        // After -daemon earlier on the line, -q ends the process with status 0 instead of starting
        // a client.
        if (flags.daemon) return 0;
        flags.run_client_now = true;
        return kScanGoOn;
      case 'w':
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          append_error(err, "usage: %s [options] -w file_1 ... file_N\n", program_name(argc, argv));
          return 1;
        }
        flags.wait = true;
        i++;
        break;
      default: return usage_error(err);
    }
  }
  return kScanGoOn;
}

unsigned nuvk_port(unsigned euid, bool debug) {
  // Example: euid 1000 gives 13251000 mod 43 = 34, so port 50034, or 51034 in debug mode. Because
  // of the mod 43, every port lies in 50000..50042, or 51000..51042 in debug mode.
  uint32_t port = static_cast<uint32_t>(euid) * 13251u % 43u + 50000u;
  return debug ? port + 1000u : port;
}

unsigned nuvk_port(bool debug) {
  return nuvk_port(static_cast<unsigned>(geteuid()), debug);
}
