#pragma once
#include "shell/command_line.h"

// The program's entry: picks the role from the command line and runs it. Returns the exit
// status of the short-lived roles; the server never returns.
int nuvk_main(int argc, char** argv);

// The server's start-up steps and its main loop, once the first two scans chose this role.
int run_server(int argc, char** argv, StartupFlags& flags);
