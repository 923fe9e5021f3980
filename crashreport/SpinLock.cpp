/*
 * Waits by retrying the flag: lock yields between tries without limit, while tryLockFor sleeps 1
 * ms after each of its milliseconds + 1 tries.
 */
#include "crashreport/SpinLock.h"

#include <sched.h>
#include <time.h>

namespace HnBugReport::detail {

void SpinLock::lock() {
  while (!try_lock()) sched_yield();
}

bool SpinLock::tryLockFor(int milliseconds) {
  const timespec pause{0, 1000 * 1000};
  for (int i = 0; i <= milliseconds; ++i) {
    if (try_lock()) return true;
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace HnBugReport::detail
