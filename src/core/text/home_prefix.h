#pragma once
#include <cstddef>

// Length of the home directory at the start of `path`, or 0 when it is not there. The home
// directory (trailing slashes ignored; "/" never counts) is a prefix only when a '/' or the end
// follows it: HOME=/home/u is no prefix of /home/user2/x.
size_t home_prefix(const char* path);

// A path shown with "~" for HOME (HOME matching only up to a '/' or the end): a malloc'd
// string, as the buffer's short_name is; null for null (or when memory runs out).
char* shortname(const char* path);
