#include "media/common/RkTimer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/common/RkTimerClock.h"
#include "support/testing/ManualClock.h"

namespace {

using vantel::testing::ManualClock;

// Records the clock's time at every call. Time only moves when a test
// advances the manual clock, so every figure below is exact.
class RecordingListener : public IRkTimerListener {
 public:
  explicit RecordingListener(ManualClock& clock) : clock_(clock) {}

  void OnTimer() override {
    std::function<void(int)> hook;
    int call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(clock_.nowUs());
      call = static_cast<int>(times_.size());
      hook = onCall;
    }
    changed_.notify_all();
    if (hook) hook(call);
  }

  void waitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return times_.size() >= count; });
  }
  std::vector<int64_t> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  size_t count() { return times().size(); }

  std::function<void(int call)> onCall;  // set before the timer starts

 private:
  ManualClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int64_t> times_;
};

// A timer on the manual clock with its listener. The clock is declared first:
// it outlives the timer.
struct Fixture {
  Fixture(long intervalMs, bool repeat) : listener(clock), timer(rkCreateTimerOnClock(intervalMs, repeat, clock)) {
    timer->SetListener(&listener);
  }
  // Moves the clock to `deadlineUs` once the timer thread sleeps until it,
  // and returns once the thread has dealt with it: fired, or (for a time
  // before the deadline) gone back to sleep.
  void runTo(int64_t deadlineUs, size_t callsAfter) {
    const int asked = clock.waitForDeadline(deadlineUs, seen_);
    seen_ = asked + 1;
    clock.advanceTo(deadlineUs);
    listener.waitForCalls(callsAfter);
  }
  // Advances to just before `deadlineUs` and waits until the thread has gone
  // back to sleep for the same deadline: it did not fire early.
  void runToJustBefore(int64_t deadlineUs) {
    const int first = clock.waitForDeadline(deadlineUs, seen_);
    clock.advanceTo(deadlineUs - 1);
    seen_ = clock.waitForDeadline(deadlineUs, first + 1);  // runTo() finds this one
  }

  ManualClock clock{0};
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer;

 private:
  int seen_ = 0;
};

TEST(RkCommonTimer, OneShotFiresOnceAfterItsInterval) {
  Fixture f(60, false);
  f.timer->Start();
  f.runToJustBefore(60000);
  EXPECT_EQ(f.listener.count(), 0u);
  f.runTo(60000, 1);
  EXPECT_EQ(f.listener.times(), std::vector<int64_t>{60000});
  // Disarmed once fired: no time brings a second call.
  f.clock.advance(10000000);
  EXPECT_EQ(f.listener.count(), 1u);
  // Idle until started again, then a full interval from that Start.
  f.timer->Start();
  const int64_t again = f.clock.nowUs() + 60000;
  f.runTo(again, 2);
  EXPECT_EQ(f.listener.times().back(), again);
}

TEST(RkCommonTimer, PeriodicFiresEveryIntervalUntilStopped) {
  Fixture f(25, true);
  // A slow listener: the next period is armed before it runs, so its own
  // time does not push the next expiry back.
  f.listener.onCall = [&](int) { f.clock.advance(10000); };
  f.timer->Start();
  std::vector<int64_t> want;
  for (int k = 1; k <= 5; ++k) {
    f.runTo(25000 * k, static_cast<size_t>(k));
    want.push_back(25000 * k);
  }
  f.timer->Stop();
  EXPECT_EQ(f.listener.times(), want);
  f.clock.advance(1000000);
  EXPECT_EQ(f.listener.count(), 5u);  // nothing after Stop returned
  // A stopped timer can be armed again.
  f.timer->Start();
  const int64_t restart = f.clock.nowUs();
  f.runTo(restart + 25000, 6);
  EXPECT_EQ(f.listener.times().back(), restart + 25000);
}

TEST(RkCommonTimer, TheListenerMayStopItsOwnTimer) {
  Fixture f(10, true);
  f.listener.onCall = [&](int call) {
    if (call == 3) f.timer->Stop();
  };
  f.timer->Start();
  for (int k = 1; k <= 3; ++k) f.runTo(10000 * k, static_cast<size_t>(k));
  // The listener's Stop ran before the thread could look at the clock again.
  f.clock.advance(1000000);
  EXPECT_EQ(f.listener.times(), (std::vector<int64_t>{10000, 20000, 30000}));
}

TEST(RkCommonTimer, StopBeforeTheExpiryCancelsIt) {
  Fixture f(50, false);
  f.timer->Start();
  f.timer->Stop();
  f.clock.advance(200000);
  EXPECT_EQ(f.listener.count(), 0u);
  f.timer->Start();
  f.runToJustBefore(250000);
  EXPECT_EQ(f.listener.count(), 0u);
  f.runTo(250000, 1);
  EXPECT_EQ(f.listener.times(), std::vector<int64_t>{250000});
}

TEST(RkCommonTimer, StartingAgainRestartsTheCountdown) {
  Fixture f(80, false);
  f.timer->Start();
  f.clock.advance(30000);
  f.timer->Start();
  f.runToJustBefore(110000);  // passes the first countdown's 80000
  EXPECT_EQ(f.listener.count(), 0u);
  f.runTo(110000, 1);
  f.clock.advance(1000000);
  EXPECT_EQ(f.listener.times(), std::vector<int64_t>{110000});
}

// An expiry that fell due while the listener ran belongs to the old countdown:
// once a Start has restarted the timer, nothing fires before a full interval.
// Whether the overdue expiry still fires before the Start gets the timer is a
// race either way (at most once); what follows the Start is not.
TEST(RkCommonTimer, ARestartAfterAnOverdueExpiryWaitsAFullInterval) {
  Fixture f(100, true);
  std::mutex mutex;
  std::condition_variable cv;
  bool inFirstCall = false;
  f.listener.onCall = [&](int call) {
    if (call != 1) return;
    f.clock.advance(180000);  // the re-armed expiry (200000) falls due meanwhile
    {
      std::lock_guard<std::mutex> lock(mutex);
      inFirstCall = true;
    }
    cv.notify_all();
  };
  f.timer->Start();
  f.clock.waitForDeadline(100000);
  f.clock.advanceTo(100000);
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return inFirstCall; });
  }
  f.timer->Start();  // waits for a running listener, then restarts from now
  const int64_t restarted = f.clock.nowUs();
  EXPECT_EQ(restarted, 280000);
  const size_t before = f.listener.count();
  ASSERT_GE(before, 1u);
  ASSERT_LE(before, 2u);
  const int asked = f.clock.waitForDeadline(restarted + 100000);
  f.clock.advanceTo(restarted + 99999);
  f.clock.waitForDeadline(restarted + 100000, asked + 1);
  EXPECT_EQ(f.listener.count(), before);
  f.clock.advanceTo(restarted + 100000);
  f.listener.waitForCalls(before + 1);
  const auto times = f.listener.times();
  EXPECT_EQ(times.front(), 100000);
  if (before == 2) {
    EXPECT_EQ(times[1], 280000);  // the overdue one, before the restart
  }
  EXPECT_EQ(times.back(), restarted + 100000);
}

TEST(RkCommonTimer, WithoutAListenerAPeriodicTimerStaysArmed) {
  Fixture f(10, true);
  f.timer->SetListener(nullptr);
  f.timer->Start();
  for (int k = 1; k <= 4; ++k) f.runTo(10000 * k, 0);  // expiries with nobody to call
  f.clock.waitForDeadline(50000);  // the fourth is dealt with and the timer re-armed
  f.timer->SetListener(&f.listener);
  f.runTo(50000, 1);
  f.runTo(60000, 2);
  f.timer->SetListener(nullptr);
  f.timer->Stop();
  EXPECT_EQ(f.listener.times(), (std::vector<int64_t>{50000, 60000}));
}

// Destroying a timer while its expiry is due, or while its listener runs,
// ends its thread; no call starts once the destructor has returned (a late
// call would reach a destroyed listener, which the sanitizers report).
TEST(RkCommonTimer, DestroyingARunningTimerEndsItsCallsAndItsThread) {
  for (int round = 0; round < 20; ++round) {
    ManualClock clock{0};
    auto listener = std::make_unique<RecordingListener>(clock);
    std::unique_ptr<IRkTimer> timer(rkCreateTimerOnClock(1, true, clock));
    timer->SetListener(listener.get());
    timer->Start();
    clock.waitForSleepers(1);
    std::thread mover([&] {
      for (int i = 0; i < 5; ++i) clock.advance(1000);
    });
    if (round % 2 == 0) listener->waitForCalls(1);
    timer.reset();
    const size_t atDestruction = listener->count();
    EXPECT_EQ(clock.sleepers(), 0) << round;
    mover.join();
    clock.advance(1000000);
    EXPECT_EQ(listener->count(), atDestruction) << round;
    listener.reset();
  }
  // The real clock's timer too.
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<IRkTimer> timer(IRkTimer::Create(1, true));
    timer->Start();
  }
}

}  // namespace
