#pragma once
#include "shell/filereq.h"

// Calls from start-up and the socket into parts of the editor that are not built yet. Each one
// says so where a user would otherwise wait for something to happen; none pretends to work.

// Brings a project's files to a version: exit status.
int get_project_version(const char* path, int version);
// Shutdown steps owned by other parts of the editor.
void commit_open_projects(void* window);
