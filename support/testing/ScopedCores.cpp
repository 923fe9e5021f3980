/*
 * Pins the calling thread to the lowest-numbered CPUs of its current mask and puts the saved mask
 * back on destruction, provided the narrowing succeeded.
 */
#include "support/testing/ScopedCores.h"

namespace vantel::testing {

ScopedCores::ScopedCores(int count) {
  CPU_ZERO(&saved_);
  if (count < 1 || sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < count) return;
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  // With CPUs 2, 5 and 7 allowed and a count of 2, this picks 2 and 5.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &saved_)) {
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
  ok_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
}

ScopedCores::~ScopedCores() {
  if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace vantel::testing
