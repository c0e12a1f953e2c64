#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/command_line.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "core/text/process_values.h"

static int unknown_switch(const char* prog, const char* arg, std::string& err) {
  append_error(err, "%s: unknown switch: '%s'\n", prog, arg);
  return usage_error(err);
}

static int too_many_files(std::string& err) {
  append_error(err, "too much file names (< %d).\n", kMaxFiles);
  return 1;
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

// Sets only two process-wide switches and ignores every other argument; third_scan later accepts
// -b, -debug and -no-nuvkrc without acting on them again.
void second_scan(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // Any argument starting with -de counts here, so -debug turns debug mode on.
    if (strcmp(arg, "-b") == 0 || strncmp(arg, "-de", 3) == 0) _debug_mode = true;
    if (strncmp(arg, "-no-nuvkrc", 6) == 0) NuvEdit::no_nuvkrc = true;
  }
}

// A size the fonts and the windows built from it can be made at; anything else is refused
// before a window tries it (the toolkit ends the process on a font it cannot load).
static bool font_size_ok(const char* prog, long size, const char* text, std::string& err) {
  if (size >= kMinFontSize && size <= kMaxFontSize) return true;
  append_error(err, "%s: font size out of range (%d to %d): '%s'\n", prog, kMinFontSize, kMaxFontSize,
         text);
  return false;
}

// -f N (or -f alone: force Fundamental), -fundmd, -fontsize N.
static int font_option(int argc, char** argv, int& i, StartupFlags& flags, std::string& err) {
  const char* prog = program_name(argc, argv);
  const char* arg = argv[i];
  // A bare -f is read two ways: "-f 14" passes reads_int, sets the font size and consumes 14 with
  // i++, while "-f notes.txt" fails reads_int, so only Fundamental is forced and notes.txt is left
  // for third_scan's loop to take as a file name.
  if (strcmp(arg, "-f") == 0) {
    if (i + 1 >= argc) {
      append_error(err, "usage: %s -f(ontsize) number\n   or: %s -f(undamental) file_1 ... file_N\n",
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
  } else if (option_prefix(arg, "-fundmd")) {
    flags.force_fundamental = true;
  } else if (option_prefix(arg, "-fontsize")) {
    if (i + 1 >= argc) {
      append_error(err, "usage: %s -f(ontsize) number\n", prog);
      return 1;
    }
    // Base 0 accepts 0x and leading-zero octal, so "-fontsize 0x10" gives 16; the range check runs
    // on the long before narrowing, so a value beyond int is refused rather than wrapped.
    long size = strtol(argv[++i], nullptr, 0);
    if (!font_size_ok(prog, size, argv[i], err)) return 1;
    NuvWidget::default_font_size = static_cast<int>(size);
  } else {
    return unknown_switch(prog, arg, err);
  }
  return kScanGoOn;
}

static int no_option(const char* prog, const char* arg, StartupFlags& flags, std::string& err) {
  // -no-nuvkrc was already acted on by second_scan, and -no-fork is accepted with nothing to set
  // here.
  if (strncmp(arg, "-no-nuvkrc", 6) == 0 || option_prefix(arg, "-no-fork")) return kScanGoOn;
  if (option_prefix(arg, "-no-splash")) flags.no_splash = true;
  else if (option_prefix(arg, "-no-launch-icon")) flags.no_launch_icon = true;
  else if (option_prefix(arg, "-no-reopen")) flags.no_reopen = true;
  else return unknown_switch(prog, arg, err);
  return kScanGoOn;
}

int third_scan(int argc, char** argv, StartupFlags& flags, Filereq files[kMaxFiles], int& count,
               std::string& err) {
  const char* prog = program_name(argc, argv);
  count = 0;
  // Every record is cleared first, so a -g or -s given before a file name writes into a clean
  // record.
  for (int k = 0; k < kMaxFiles; k++) reset_filereq(files[k]);
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      // With flags.wait set, file names are skipped rather than stored or counted.
      if (flags.wait) continue;
      if (count >= kMaxFiles) return too_many_files(err);
      size_t n = strlen(arg);
      // Refused at n >= size so that the copy and its NUL always fit: a name of exactly sizeof
      // path characters is already too long.
      if (n >= sizeof files[count].path) {
        append_error(err, "%s: file name too long: '%s'\n", prog, arg);
        return 1;
      }
      memcpy(files[count].path, arg, n + 1);
      count++;
      continue;
    }
    char c = arg[1];
    // Rejects any switch letter outside D..w at once, including a lone "-", whose second character
    // is the NUL.
    if (c < 'D' || c > 'w') return unknown_switch(prog, arg, err);
    int status = kScanGoOn;
    switch (c) {
      case 'D':
        if (!anl_diff_string(argv, argc, i, flags.diff_path1, flags.diff_path2, err)) return 1;
        flags.diff = true;
        break;
      case 'a':
        if (!option_prefix(arg, "-alt-display")) return unknown_switch(prog, arg, err);
        break;
      case 'b':
      // Accepted here with no action in this scan.
      case 'w': break;
      case 'd':
        if (!option_prefix(arg, "-debug") && !option_prefix(arg, "-daemon"))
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
        // The search string must be a separate next argument not starting with '-', so "-s -x" is
        // an error rather than a search for "-x".
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
          append_error(err, "Error: -s option needs a string to be searched.\n");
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
    // font_option and no_option return kScanGoOn to go on; any other status ends the scan with
    // that status.
    if (status != kScanGoOn) return status;
  }
  return kScanGoOn;
}

