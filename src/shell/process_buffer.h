#pragma once
#include <string>

// The shell line that runs a mode's process command on the file at `abs_file`: "%b" stands for
// the file's path without the extension of its base name, "%f" for the whole path, both
// shell-quoted, as is the directory the line changes to first. Input is empty, output is
// discarded. False when the line would pass 1024 bytes.
bool process_command_line(const char* command, const char* abs_file, std::string& line);
