/*
 * Each entry point prints a not-available notice to standard error; the option returns exit status
 * 1, and write_back_options does nothing.
 */
#include "shell/not_yet_built.h"

#include <cstdio>

static int not_available(const char* what) {
  fprintf(stderr, "nuvk: %s: not available yet\n", what);
  return 1;
}

void open_diff_window(const char*, const char*) {
  fprintf(stderr, "nuvk: file comparison: not available yet\n");
}
int compare_files_option() { return not_available("-D(iff)"); }
void write_back_options() {}
