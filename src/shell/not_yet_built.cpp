#include "shell/not_yet_built.h"

#include <cstdio>

static int not_available(const char* what) {
  fprintf(stderr, "nuvk: %s: not available yet\n", what);
  return 1;
}

int get_project_version(const char*, int) { return not_available("-u(pdate)"); }

void commit_open_projects(void*) {}
