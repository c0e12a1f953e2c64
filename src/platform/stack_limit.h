#pragma once
#include <cstdint>

// Raises the stack's soft limit towards the hard limit, but never past 64 MB; returns the soft
// limit in force afterwards (capped at 64 MB when it is unlimited).
int64_t raise_stack_limit();
