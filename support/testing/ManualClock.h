// A clock that only moves when the test says so, for code that waits through
// support::Clock. Any number of threads may sleep on it at once (each on its
// own or a shared condition variable); every requested wait is recorded, and a
// test can block until a given number of threads are asleep before it moves
// the time, so that no test depends on how fast a thread gets scheduled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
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

  // Whom a step of the time wakes. Every sleeper suits code that checks the
  // time again after each wake-up. A whole pipeline also has threads that
  // take one wake-up as the end of their pacing sleep, as real time would
  // have it: there only the sleepers whose deadline the step reaches wake,
  // and they stop counting as asleep at that step, before they run.
  enum class Wake { kEverySleeper, kDueSleepers };

  explicit ManualClock(int64_t startUs = 0, Wake wake = Wake::kEverySleeper) : wake_(wake), now_(startUs) {}
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  int64_t nowUs() override;
  // Returns at once (true) when the deadline has passed; otherwise sleeps on
  // `cond` until advance() or the caller's own notification wakes it.
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override;

  // Moves the time forward by `us` (or to `us`; never back) and wakes the
  // sleepers as the clock's Wake mode says: every sleeper, or only those whose
  // deadline the new time reaches and that no earlier step has woken. A
  // sleeper's waitUntil returns only once no advance() is still about to
  // notify it, so its owner may be destroyed right after (even while another
  // thread keeps advancing the clock).
  void advance(int64_t us);
  void advanceTo(int64_t us);

  // Blocks until `count` waits have been requested since construction.
  void waitForSleeps(int count);
  // Blocks until at least `count` threads are asleep on this clock now.
  void waitForSleepers(int count);
  // Blocks until a wait for `deadlineUs` has been requested, the `from`-th
  // request (counting from 0) or a later one; returns that request's index.
  int waitForDeadline(int64_t deadlineUs, int from = 0);
  // Blocks until at least `count()` threads are asleep on this clock and
  // `idle()` holds, both seen at one instant (no sleeper can leave between
  // the two); for threads that the code under test wakes by notifications of
  // its own and marks until they run. Looks again after yielding, since
  // `idle()` changes without telling the clock. Both predicates run under the
  // clock's lock, which sleepers take on their way in and out of a wait: they
  // must not take locks (read atomics) nor call back into the clock.
  void waitForQuiet(const std::function<size_t()>& count, const std::function<bool()>& idle);

  int sleeps();
  int sleepers();
  // Every wait requested so far, in order.
  std::vector<Wait> waits();

 private:
  struct Sleeper {
    std::mutex* mutex;
    std::condition_variable* cond;
    int64_t deadlineUs;
    bool woken;  // by a step, not yet out of its wait (due-sleeper mode)
  };

  size_t asleepLocked() const;

  const Wake wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_;
  std::vector<Wait> waits_;
  std::list<Sleeper> sleepers_;
  int notifying_ = 0;  // advance() calls between copying the sleepers and notifying them
};

}  // namespace vantel::testing
