#pragma once
#include <string>
#include "shell/filereq.h"

// What the command line asks of this run, gathered by the three scans.
struct StartupFlags {
  bool daemon = false;            // -d...: run as the server
  bool alt_display = false;       // -a...: the alternate colour set
  bool run_client_now = false;    // -i, -I, or -q without -daemon: the client runs at once
  bool wait = false;              // -w
  bool dump_options = false;      // -o
  bool dump_variables = false;    // -v
  bool diff = false;              // -D f1 f2
  char diff_path1[512] = "";
  char diff_path2[512] = "";
  bool force_fundamental = false;
  bool no_splash = false;
  bool no_reopen = false;
  bool no_launch_icon = false;
};

// A scan's result: kScanGoOn, or the exit status the process ends with (after writing `err`).
constexpr int kScanGoOn = -1;

extern const char usage_text[];

// Shared by the scans. argv[0], or "nuvk" without one.
const char* program_name(int argc, char** argv);
// The whole argument equals the beginning of the word ("-al" of "-alt-display").
bool option_prefix(const char* arg, const char* word);
// printf-style text added to err.
__attribute__((format(printf, 2, 3))) void append_error(std::string& err, const char* fmt, ...);
// The usage text added to err: status 1.
int usage_error(std::string& err);

// First scan (all roles): picks the role and the flags every role needs. It stops at -i, -I and -q with run_client_now set (0 for -q after
// -daemon). The values of -D, -g and -s are skipped, never read as options.
int first_scan(int argc, char** argv, StartupFlags& flags, std::string& err);
// Second scan: debug mode (_debug_mode) and the built-in startup file (NuvEdit::no_nuvkrc).
void second_scan(int argc, char** argv);
// Font sizes -f N and -fontsize N accept; others end the start with an error.
constexpr int kMinFontSize = 4;
constexpr int kMaxFontSize = 144;

// Third scan (server): its own options and the files of its command line, into files[0..count)
// (all 64 records are reset first). Sets NuvWidget::default_font_size for -f N / -fontsize N.
int third_scan(int argc, char** argv, StartupFlags& flags, Filereq files[kMaxFiles], int& count,
               std::string& err);

// `-g` at argv[index]: parses argv[index + 1] into rec; index is left on the value (the last
// argument taken), so a caller's loop increment moves past it. rec is untouched on an error.
bool anl_geometry(char** argv, int argc, int& index, Filereq& rec, std::string& err);
// `-D` at argv[index]: the two following names made absolute (absolute_path), index advanced
// by two (left on the second name). A name that cannot be resolved within the path size is an
// error of its own.
bool anl_diff_string(char** argv, int argc, int& index, char path1[512], char path2[512],
                     std::string& err);
// Reads "[WxH][+-X+-Y]" into width, height, x, y (x = X + 1 or -(X + 1), likewise y); unset
// values are -1 (size) and 0 (position). The whole text must match, in decimal digits without
// blanks or extra signs, and X + 1, Y + 1 must fit an int. On false the outputs keep what was
// read before the fault (the size when "WxH" was whole).
bool parse_geometry(const char* text, int& width, int& height, int& x, int& y);
// `-s` text into a 64-byte search field, with \t \r \n and \c escapes, at most 63 characters,
// zero-filled; a trailing backslash stays a backslash.
void copy_search_string(const char* text, char search[64]);

// The socket's port: (euid x 13251) mod 43 + 50000, + 1000 in debug mode.
unsigned nuvk_port(bool debug);
// The same for a given effective user id, in unsigned 32-bit arithmetic.
unsigned nuvk_port(unsigned euid, bool debug);
