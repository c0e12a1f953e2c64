#pragma once
#include <cstddef>
#include <cstdint>

// A digest of n bytes after `seed`, for keys that say what a result was made from.
uint64_t digest_bytes(const void* p, size_t n, uint64_t seed);
