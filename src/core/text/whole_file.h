#pragma once
#include <sys/stat.h>

#include <string>

// Reads a whole regular file into out; false when it cannot be opened or read, or is no regular
// file. With info, the file's status as it was opened.
bool read_whole_file(const std::string& path, std::string& out, struct stat* info = nullptr);
