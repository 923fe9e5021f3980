#include "support/testing/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vantel::testing::ManualClock;

// A sleeper as production code writes one: loops on the clock until its
// deadline has passed, on its own lock and condition variable.
struct Sleeper {
  std::mutex mutex;
  std::condition_variable cond;
  int64_t wokeAtUs = -1;

  void sleepUntil(ManualClock& clock, int64_t deadlineUs) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!clock.waitUntil(cond, lock, deadlineUs)) {
    }
    wokeAtUs = clock.nowUs();
  }
};

TEST(ManualClock, ServesSeveralSleepersAndWakesEachAtItsDeadline) {
  ManualClock clock(1000);
  Sleeper sleepers[3];
  const int64_t deadlines[3] = {1500, 1200, 3000};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { sleepers[i].sleepUntil(clock, deadlines[i]); });

  clock.waitForSleepers(3);
  EXPECT_EQ(clock.sleepers(), 3);
  clock.advance(300);  // 1300: only the second is due
  threads[1].join();
  EXPECT_EQ(sleepers[1].wokeAtUs, 1300);
  // The two others went back to sleep: 3 first waits and 2 repeated ones.
  clock.waitForSleeps(5);
  clock.waitForSleepers(2);

  clock.advanceTo(5000);
  threads[0].join();
  threads[2].join();
  EXPECT_EQ(sleepers[0].wokeAtUs, 5000);
  EXPECT_EQ(sleepers[2].wokeAtUs, 5000);
  EXPECT_EQ(clock.sleepers(), 0);

  // Every requested wait is on record with the time it was asked at.
  const auto waits = clock.waits();
  ASSERT_EQ(waits.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::count_if(waits.begin(), waits.end(),
                            [&](const ManualClock::Wait& w) { return w.deadlineUs == deadlines[i] && w.atUs == 1000; }),
              1);
  EXPECT_EQ(std::count_if(waits.begin(), waits.end(), [](const ManualClock::Wait& w) { return w.atUs == 1300; }), 2);
}

TEST(ManualClock, APassedDeadlineReturnsAtOnceAndTimeNeverGoesBack) {
  ManualClock clock(100);
  std::mutex mutex;
  std::condition_variable cond;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(clock.waitUntil(cond, lock, 100));
  EXPECT_TRUE(clock.waitUntil(cond, lock, 50));
  EXPECT_EQ(clock.sleeps(), 2);
  EXPECT_EQ(clock.sleepers(), 0);
  clock.advanceTo(40);
  EXPECT_EQ(clock.nowUs(), 100);
}

TEST(ManualClock, ANotificationOfItsOwnWakesASleeperEarly) {
  ManualClock clock;
  Sleeper s;
  bool woke = false;
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(s.mutex);
    woke = clock.waitUntil(s.cond, lock, 1000);
  });
  clock.waitForSleepers(1);
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    s.cond.notify_all();
  }
  t.join();
  EXPECT_FALSE(woke);  // woken, but the deadline has not passed
  EXPECT_EQ(clock.nowUs(), 0);
}

// Due-sleeper mode, with sleepers that take one wake-up as the end of their
// sleep: a step wakes only those it brings to their deadline, and they stop
// counting as asleep at that step, so a wait for quiet after it waits for
// them to run and sleep again.
TEST(ManualClock, ADueSleeperStepWakesOnlyThoseItBringsToTheirDeadline) {
  ManualClock clock(1000, ManualClock::Wake::kDueSleepers);
  struct Pacer {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int64_t> wokeAtUs;
  } pacers[2];
  const int64_t periods[2] = {200, 500};
  // Set by whoever notifies a pacer itself, cleared by that pacer once it has
  // run: the mark the code under test keeps for such wake-ups.
  std::atomic<bool> pending[2] = {false, false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      std::unique_lock<std::mutex> lock(pacers[i].mutex);
      while (!stop) {
        clock.waitUntil(pacers[i].cond, lock, clock.nowUs() + periods[i]);
        pacers[i].wokeAtUs.push_back(clock.nowUs());
        pending[i] = false;
      }
    });
  }
  const auto quiet = [&] { clock.waitForQuiet([] { return size_t{2}; }, [] { return true; }); };
  quiet();
  for (int step = 0; step < 10; ++step) {
    clock.advance(100);
    quiet();
  }
  // Each woke at its own pace, never at somebody else's step.
  EXPECT_EQ(pacers[0].wokeAtUs, (std::vector<int64_t>{1200, 1400, 1600, 1800, 2000}));
  EXPECT_EQ(pacers[1].wokeAtUs, (std::vector<int64_t>{1500, 2000}));

  // A pacer woken by a notification of its own (not by the clock) still
  // counts as asleep until it has run, since no step marked it: only the idle
  // predicate holds the wait for quiet until it has recorded the wake-up and
  // is asleep again.
  pending[0] = true;
  {
    std::lock_guard<std::mutex> guard(pacers[0].mutex);
    pacers[0].cond.notify_all();
  }
  clock.waitForQuiet([] { return size_t{2}; }, [&] { return !pending[0] && !pending[1]; });
  EXPECT_EQ(pacers[0].wokeAtUs, (std::vector<int64_t>{1200, 1400, 1600, 1800, 2000, 2000}));
  EXPECT_EQ(pacers[1].wokeAtUs, (std::vector<int64_t>{1500, 2000}));
  // ... and asleep again, on a new wait from the time it woke at.
  const ManualClock::Wait last = clock.waits().back();
  EXPECT_EQ(last.atUs, 2000);
  EXPECT_EQ(last.deadlineUs, 2200);

  stop = true;
  clock.advance(1000);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clock.sleepers(), 0);
}

}  // namespace
