// A lock that a signal handler may touch: one atomic flag, no system lock.
// The crash path only ever tries it (with a bounded wait), because the thread
// that crashed may be the one holding it.
#pragma once

#include <atomic>

namespace HnBugReport::detail {

class SpinLock {
 public:
  void lock();
  bool try_lock() { return !locked_.exchange(true, std::memory_order_acquire); }
  // Tries for about `milliseconds`; safe inside a signal handler.
  bool tryLockFor(int milliseconds);
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace HnBugReport::detail
