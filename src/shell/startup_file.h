#pragma once

// The start-up's side of the startup file: the facts conditions test, the shell's own option
// variables bound into the option table, the mode hooks, then the file itself.
void read_machine_facts();
// True when a startup file was read or the built-in one asked for (path null); false on a
// first run, when the built-in text was written out as the user's file.
bool read_startup_file(const char* path);
