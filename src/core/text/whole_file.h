#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

// What a user is told of a FIFO, a device or a socket named where a file is read.
extern const char kNotRegularFile[];

// Opens a file for reading so that nothing can hold the process: a FIFO without a writer is
// not waited on, a device that never ends (/dev/zero) is not read, and either is refused, as is
// a socket. The descriptor of a regular file (blocking, close-on-exec), or -1 with errno set and
// `why` the reason as a user reads it: "is a directory" (EISDIR), kNotRegularFile (ENODEV), or
// the system's. `flags` adds to O_RDONLY (O_NOFOLLOW ...); `info` gets the file's status.
int open_regular(const char* path, const char** why = nullptr, struct stat* info = nullptr,
                 int flags = 0);
// The same as a stream opened "rb".
FILE* fopen_regular(const char* path, const char** why = nullptr, struct stat* info = nullptr);

// Reads a whole regular file into out; false when it cannot be opened or read, or is no regular
// file (errno and `why` as for open_regular). With info, the file's status as it was opened.
bool read_whole_file(const std::string& path, std::string& out, struct stat* info = nullptr,
                     const char** why = nullptr);
