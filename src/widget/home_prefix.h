#pragma once
#include <cstddef>

// Length of the home directory at the start of `path`, or 0 when it is not there. The home
// directory (trailing slashes ignored; "/" never counts) is a prefix only when a '/' or the end
// follows it: HOME=/home/u is no prefix of /home/user2/x.
size_t home_prefix(const char* path);
