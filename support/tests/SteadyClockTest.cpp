#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "support/Clock.h"

namespace {

// The largest deadline means "until notified": the wait must neither overflow
// nor report the deadline as reached when a notification ends it.
TEST(SupportSteadyClock, TheLargestDeadlineWaitsUntilNotified) {
  std::mutex mutex;
  std::condition_variable cond;
  bool notified = false;
  std::unique_lock<std::mutex> lock(mutex);
  std::thread notifier([&] {
    std::lock_guard<std::mutex> guard(mutex);  // taken once the waiter sleeps
    notified = true;
    cond.notify_all();
  });
  support::Clock& clock = support::steadyClock();
  bool due = false;
  while (!notified) due = clock.waitUntil(cond, lock, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(due);
  lock.unlock();
  notifier.join();
}

TEST(SupportSteadyClock, APastDeadlineIsDueAtOnce) {
  std::mutex mutex;
  std::condition_variable cond;
  std::unique_lock<std::mutex> lock(mutex);
  support::Clock& clock = support::steadyClock();
  EXPECT_TRUE(clock.waitUntil(cond, lock, clock.nowUs() - 1));
  EXPECT_TRUE(clock.waitUntil(cond, lock, std::numeric_limits<int64_t>::min()));
}

// Threads that outlive main (a detached worker, a watchdog of a leaked
// object) keep reading the clock while the process runs its exit handlers.
// An exit handler registered before the clock's first use runs after the
// destructors of statics created later, so it meets the clock in that state.
// The clock holds no data: a destroyed one shows only by the destructor
// resetting its vtable pointer to the abstract base's. The sanitizer build
// checks the type of every virtual call and an unoptimised build reaches the
// pure virtual, so both fail here on a clock that is destroyed at exit; an
// optimised build drops that store as dead (the object's life is over) and
// cannot tell the difference.
TEST(SupportSteadyClock, ItIsUsableUntilTheProcessHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the clock is not made yet
  EXPECT_EXIT(
      {
        std::atexit([] {
          support::steadyClock().nowUs();
          std::_Exit(7);
        });
        support::steadyClock().nowUs();
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
