// A clock that only moves when the test says so, for code that waits through
// support::Clock. Any number of threads may sleep on it at once (each on its
// own or a shared condition variable); every requested wait is recorded, and a
// test can block until a given number of threads are asleep before it moves
// the time, so that no test depends on how fast a thread gets scheduled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "support/Clock.h"

namespace vantel::testing {

class ManualClock : public support::Clock {
 public:
  // One requested wait: the clock's time when it was asked for, its deadline.
  struct Wait {
    int64_t atUs;
    int64_t deadlineUs;
  };

  explicit ManualClock(int64_t startUs = 0) : now_(startUs) {}
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  int64_t nowUs() override;
  // Returns at once (true) when the deadline has passed; otherwise sleeps on
  // `cond` until advance() or the caller's own notification wakes it.
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override;

  // Moves the time forward by `us` (or to `us`) and wakes every sleeper. The
  // objects whose locks and condition variables sleepers use must outlive the
  // call.
  void advance(int64_t us);
  void advanceTo(int64_t us);

  // Blocks until `count` waits have been requested since construction.
  void waitForSleeps(int count);
  // Blocks until at least `count` threads are asleep on this clock now.
  void waitForSleepers(int count);

  int sleeps();
  int sleepers();
  // Every wait requested so far, in order.
  std::vector<Wait> waits();

 private:
  struct Sleeper {
    std::mutex* mutex;
    std::condition_variable* cond;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_;
  std::vector<Wait> waits_;
  std::list<Sleeper> sleepers_;
};

}  // namespace vantel::testing
