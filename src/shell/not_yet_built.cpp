#include "shell/not_yet_built.h"

#include <cstdio>

static int not_available(const char* what) {
  fprintf(stderr, "nuvk: %s: not available yet\n", what);
  return 1;
}

int passphrase_prompt(const char*) { return not_available("pass-phrase prompt"); }
int get_project_version(const char*, int) { return not_available("-u(pdate)"); }

bool restore_state(const char*, bool) { return false; }
void show_launch_icon_window() {}
void purge_file_info() {}
void open_diff_window(const char*, const char*) {
  fprintf(stderr, "nuvk: file comparison: not available yet\n");
}
int compare_files_option() { return not_available("-D(iff)"); }
int show_file_info(bool) { return not_available("-i/-I"); }
void write_back_options() {}
void save_state(bool) {}
void commit_open_projects(void*) {}
