#include "base/thread/SpinLock.h"

#include <sched.h>

namespace halden::comm {

namespace {

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool SpinLock::try_lock() {
  uint32_t expected = 0;
  return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void SpinLock::lock() {
  // Back off a little more on each failed attempt, then give the processor
  // away once, and start the cycle again.
  for (;;) {
    for (int pauses = 2; pauses <= 8; pauses *= 2) {
      if (try_lock()) return;
      for (int i = 0; i < pauses; ++i) cpuPause();
    }
    if (try_lock()) return;
    sched_yield();
  }
}

}  // namespace halden::comm
