#pragma once
#include "shell/filereq.h"

// Calls from start-up and the socket into parts of the editor that are not built yet. Each one
// says so where a user would otherwise wait for something to happen; none pretends to work.

void open_diff_window(const char* path1, const char* path2);
// -D f1 f2 on the command line of the client or the server: exit status.
int compare_files_option();
// Shutdown steps owned by other parts of the editor.
void write_back_options();
