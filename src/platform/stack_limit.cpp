/*
 * Raises the stack's soft limit to the smaller of 64 MB and the hard limit, e.g. soft 8 MB with an
 * unlimited hard limit becomes 64 MB and returns 67108864.
 */
#include "platform/stack_limit.h"

#include <sys/resource.h>

int64_t raise_stack_limit() {
  const rlim_t cap = 64ull << 20;
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return 0;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < cap) {
    rlim_t want = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > cap) ? cap : rl.rlim_max;
    if (want > rl.rlim_cur) {
      struct rlimit raised = {want, rl.rlim_max};
      if (setrlimit(RLIMIT_STACK, &raised) == 0) rl.rlim_cur = want;
    }
  }
  // When setrlimit fails, rl.rlim_cur keeps its old value, so what is returned is always the limit
  // still in force.
  return (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > cap) ? static_cast<int64_t>(cap)
                                                             : static_cast<int64_t>(rl.rlim_cur);
}
