#pragma once
#include <cstddef>

// The running executable's own path; false when it cannot be read or does not fit.
bool executable_path(char* out, size_t size);
