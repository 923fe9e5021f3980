#include "media/core/utils/RkPlayerTimerThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "media/core/testing/FailingThreadStart.h"
#include "support/testing/ManualClock.h"

namespace {

// The shared manual clock: the timer thread sleeps on its condition variable
// until the test advances the clock past its deadline (or the timer list
// changes), so no test waits in real time.
using vantel::testing::ManualClock;

constexpr int64_t kStart = 1000000;

// Records (timer id, clock time) of every expiry.
class Recorder : public IRkPlayerTimerThreadCallback {
 public:
  explicit Recorder(ManualClock& clock) : clock_(clock) {}
  int32_t onTimeout(RkPlayerTimerThread* timerThread, int32_t timerId) override {
    if (onFire) onFire(timerThread, timerId);
    std::lock_guard<std::mutex> lock(mutex_);
    fired_.emplace_back(timerId, clock_.nowUs());
    cond_.notify_all();
    return 0;
  }
  std::vector<std::pair<int32_t, int64_t>> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return fired_.size() >= count; });
    return fired_;
  }
  std::vector<std::pair<int32_t, int64_t>> fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }
  std::function<void(RkPlayerTimerThread*, int32_t)> onFire;

 private:
  ManualClock& clock_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::pair<int32_t, int64_t>> fired_;
};

using Fired = std::vector<std::pair<int32_t, int64_t>>;

}  // namespace

TEST(RkPlayerTimerThread, OneShotTimersFireInDeadlineOrder) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  const int32_t late = timers.AddTimer(300, false);
  const int32_t early = timers.AddTimer(100, false);
  const int32_t middle = timers.AddTimer(200, false);
  const int32_t sameAsMiddle = timers.AddTimer(200, false);  // equal deadlines keep insertion order
  EXPECT_EQ(late, 0);
  EXPECT_EQ(early, 1);
  EXPECT_EQ(middle, 2);
  EXPECT_EQ(sameAsMiddle, 3);

  clock.advance(150);
  recorder.waitFor(1);
  clock.advance(1000);
  const Fired fired = recorder.waitFor(4);
  EXPECT_EQ(fired, (Fired{{early, kStart + 150}, {middle, kStart + 1150}, {sameAsMiddle, kStart + 1150},
                          {late, kStart + 1150}}));
}

TEST(RkPlayerTimerThread, ZeroDelayFiresWithoutASleep) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  const int sleepsBefore = clock.sleeps();
  const int32_t id = timers.AddTimer(0, false);
  EXPECT_EQ(recorder.waitFor(1), (Fired{{id, kStart}}));
  EXPECT_EQ(clock.sleeps(), sleepsBefore);
}

// A repeating timer is scheduled from its previous deadline, so a slow
// callback does not make it drift.
TEST(RkPlayerTimerThread, RepeatingTimerKeepsItsPeriodDespiteASlowCallback) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  recorder.onFire = [&](RkPlayerTimerThread*, int32_t) { clock.advance(30000); };  // the callback's cost
  RkPlayerTimerThread timers(&recorder, &clock);
  const int32_t id = timers.AddTimer(100000, true);
  for (int period = 1; period <= 3; ++period) {
    clock.waitForSleeps(period);
    clock.advance(kStart + period * 100000 - clock.nowUs());  // exactly to the next deadline
    recorder.waitFor(period);
  }
  EXPECT_EQ(recorder.fired(), (Fired{{id, kStart + 100000 + 30000},
                                     {id, kStart + 200000 + 30000},
                                     {id, kStart + 300000 + 30000}}));
}

TEST(RkPlayerTimerThread, RemovedTimerNeverFiresAndTheLoopMovesOn) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  const int32_t first = timers.AddTimer(100, false);
  const int32_t second = timers.AddTimer(200, false);
  clock.waitForSleeps(1);  // asleep on the first timer
  timers.RemoveTimer(first);
  timers.RemoveTimer(12345);  // unknown ids change nothing
  clock.waitForSleeps(2);  // woke and sleeps on the second one now
  clock.advance(500);
  EXPECT_EQ(recorder.waitFor(1), (Fired{{second, kStart + 500}}));
}

// The manual clock, except that a wait which ends while the gate is shut
// first waits for the test to open it (its timer lock released, as in a
// wait), then reads the time: the wake-up and the time's step both come
// while the timer thread is on its way out of the wait.
class GatedClock : public support::Clock {
 public:
  explicit GatedClock(ManualClock& clock) : clock_(clock) {}
  int64_t nowUs() override { return clock_.nowUs(); }
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    clock_.waitUntil(cond, lock, deadlineUs);
    std::unique_lock<std::mutex> gate(mutex_);
    if (shut_) {
      woken_ = true;
      changed_.notify_all();
      lock.unlock();
      changed_.wait(gate, [&] { return !shut_; });
      gate.unlock();
      lock.lock();
    }
    return clock_.nowUs() >= deadlineUs;
  }
  void shut() {
    std::lock_guard<std::mutex> gate(mutex_);
    shut_ = true;
    woken_ = false;
  }
  void waitForWokenAtGate() {
    std::unique_lock<std::mutex> gate(mutex_);
    changed_.wait(gate, [&] { return woken_; });
  }
  void open() {
    std::lock_guard<std::mutex> gate(mutex_);
    shut_ = false;
    changed_.notify_all();
  }

 private:
  ManualClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shut_ = false;
  bool woken_ = false;
};

// A timer removed while the thread slept on it stays silent even when the
// thread only gets out of that wait after the deadline has passed.
TEST(RkPlayerTimerThread, TimerRemovedDuringItsWaitNeverFiresLate) {
  ManualClock clock{kStart};
  GatedClock gated(clock);
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &gated);
  const int32_t removed = timers.AddTimer(100, false);
  clock.waitForSleeps(1);  // asleep on it
  gated.shut();
  timers.RemoveTimer(removed);  // wakes the thread...
  gated.waitForWokenAtGate();
  clock.advance(500);  // ...and the deadline passes before it looks again
  gated.open();
  const int32_t next = timers.AddTimer(1000, false);
  clock.waitForSleeps(2);  // asleep on the next one
  clock.advance(1000);
  EXPECT_EQ(recorder.waitFor(1), (Fired{{next, kStart + 1500}}));
}

// The callback runs without the timer lock: it may remove its own repeating
// timer and add another one.
TEST(RkPlayerTimerThread, CallbackMayReplaceItsOwnTimer) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  int32_t added = -1;
  recorder.onFire = [&](RkPlayerTimerThread* t, int32_t id) {
    if (added >= 0) return;
    t->RemoveTimer(id);
    added = t->AddTimer(50, false);
  };
  const int32_t repeating = timers.AddTimer(100, true);
  clock.advance(100);
  recorder.waitFor(1);
  clock.advance(100);
  EXPECT_EQ(recorder.waitFor(2), (Fired{{repeating, kStart + 100}, {added, kStart + 200}}));
  clock.advance(1000);
  timers.StopThread();
  EXPECT_EQ(recorder.fired().size(), 2u);  // the repeating timer is gone
}

TEST(RkPlayerTimerThread, RejectsDelaysThatCannotBeScheduled) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  EXPECT_EQ(timers.AddTimer(-1, false), -1);
  EXPECT_EQ(timers.AddTimer(std::numeric_limits<int64_t>::max(), false), -1);
  EXPECT_EQ(timers.AddTimer(5, false), 0);  // ids count only added timers
}

TEST(RkPlayerTimerThread, StopEndsTheLoopAndIsIdempotent) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  RkPlayerTimerThread timers(&recorder, &clock);
  timers.AddTimer(100, true);
  timers.StopThread();
  EXPECT_FALSE(timers.isRunning());
  timers.StopThread();  // logs that it stopped already
  EXPECT_EQ(timers.AddTimer(10, false), -1);  // nobody would fire it
  clock.advance(1000);
  EXPECT_TRUE(recorder.fired().empty());
}

TEST(RkPlayerTimerThread, ThreadThatCannotStartTakesNoTimers) {
  ManualClock clock{kStart};
  Recorder recorder(clock);
  failing_thread_start::Scope failing;
  RkPlayerTimerThread timers(&recorder, &clock);
  EXPECT_FALSE(timers.isRunning());
  EXPECT_EQ(timers.AddTimer(10, false), -1);
}

TEST(RkPlayerTimerThread, CoreClockFiresARealTimer) {
  std::mutex mutex;
  std::condition_variable cond;
  int fired = -1;
  struct Callback : IRkPlayerTimerThreadCallback {
    std::function<void(int32_t)> fn;
    int32_t onTimeout(RkPlayerTimerThread*, int32_t id) override {
      fn(id);
      return 0;
    }
  } callback;
  callback.fn = [&](int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    fired = id;
    cond.notify_all();
  };
  RkPlayerTimerThread timers(&callback);
  const int32_t id = timers.AddTimer(2000, false);  // 2 ms of the core's clock
  std::unique_lock<std::mutex> lock(mutex);
  cond.wait(lock, [&] { return fired >= 0; });
  EXPECT_EQ(fired, id);
}
