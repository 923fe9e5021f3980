#include "media/common/RkTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A generous guard against a hang; never a timing requirement.
constexpr auto kGuard = 60s;

class RecordingListener : public IRkTimerListener {
 public:
  void OnTimer() override {
    std::function<void(int)> hook;
    int call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(Clock::now());
      call = static_cast<int>(times_.size());
      hook = onCall;
    }
    changed_.notify_all();
    if (hook) hook(call);
  }

  bool waitForCalls(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return times_.size() >= count; });
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  size_t count() { return times().size(); }

  std::function<void(int call)> onCall;  // set before the timer starts

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

// Time for a stray expiry to show up: several intervals, well below any guard.
void letSeveralIntervalsPass(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval * 4); }

TEST(RkCommonTimer, OneShotFiresOnceAfterItsInterval) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(60, false));
  timer->SetListener(&listener);
  const auto started = Clock::now();
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(1));
  EXPECT_GE(listener.times()[0] - started, 60ms);
  letSeveralIntervalsPass(60ms);
  EXPECT_EQ(listener.count(), 1u);
  // Idle until started again.
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(2));
}

TEST(RkCommonTimer, PeriodicFiresEveryIntervalUntilStopped) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(25, true));
  listener.onCall = [](int) { std::this_thread::sleep_for(10ms); };  // re-armed before the listener runs
  timer->SetListener(&listener);
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(5));
  timer->Stop();
  const size_t atStop = listener.count();
  const auto times = listener.times();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 24ms) << i;
  letSeveralIntervalsPass(25ms);
  EXPECT_EQ(listener.count(), atStop);  // nothing after Stop returned
  timer->Start();                       // a stopped timer can be armed again
  ASSERT_TRUE(listener.waitForCalls(atStop + 2));
}

TEST(RkCommonTimer, TheListenerMayStopItsOwnTimer) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(10, true));
  listener.onCall = [&](int call) {
    if (call == 3) timer->Stop();
  };
  timer->SetListener(&listener);
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(3));
  letSeveralIntervalsPass(10ms);
  EXPECT_EQ(listener.count(), 3u);
}

TEST(RkCommonTimer, StopBeforeTheExpiryCancelsIt) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(50, false));
  timer->SetListener(&listener);
  timer->Start();
  timer->Stop();
  letSeveralIntervalsPass(50ms);
  EXPECT_EQ(listener.count(), 0u);
  const auto restarted = Clock::now();
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(1));
  EXPECT_GE(listener.times()[0] - restarted, 50ms);
}

TEST(RkCommonTimer, StartingAgainRestartsTheCountdown) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(80, false));
  timer->SetListener(&listener);
  timer->Start();
  std::this_thread::sleep_for(30ms);
  const auto second = Clock::now();
  timer->Start();
  ASSERT_TRUE(listener.waitForCalls(1));
  EXPECT_GE(listener.times()[0] - second, 80ms);
  letSeveralIntervalsPass(80ms);
  EXPECT_EQ(listener.count(), 1u);
}

// An expiry that fell due while the listener ran belongs to the old countdown:
// once a Start has restarted the timer, nothing fires before a full interval.
// (Whether the overdue expiry still fires before the Start takes the timer's
// lock is a race either way; what follows the Start is not.)
TEST(RkCommonTimer, ARestartAfterAnOverdueExpiryWaitsAFullInterval) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(100, true));
  std::mutex mutex;
  std::condition_variable cv;
  bool inFirstCall = false;
  listener.onCall = [&](int call) {
    if (call != 1) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      inFirstCall = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(180ms);  // the re-armed expiry falls due meanwhile
  };
  timer->SetListener(&listener);
  timer->Start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kGuard, [&] { return inFirstCall; }));
  }
  const auto restartCalled = Clock::now();
  timer->Start();  // waits for the running listener, then restarts from now
  const auto restarted = Clock::now();
  std::vector<Clock::time_point> times;
  for (size_t wanted = 2;; ++wanted) {
    ASSERT_TRUE(listener.waitForCalls(wanted));
    times = listener.times();
    if (times.back() > restarted) break;
  }
  EXPECT_GE(times.back() - restartCalled, 100ms);
}

TEST(RkCommonTimer, WithoutAListenerAPeriodicTimerStaysArmed) {
  RecordingListener listener;
  std::unique_ptr<IRkTimer> timer(IRkTimer::Create(10, true));
  timer->Start();
  letSeveralIntervalsPass(10ms);
  timer->SetListener(&listener);
  ASSERT_TRUE(listener.waitForCalls(2));
  timer->SetListener(nullptr);
  timer->Stop();
}

TEST(RkCommonTimer, DestroyingARunningTimerIsClean) {
  RecordingListener listener;
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<IRkTimer> timer(IRkTimer::Create(1, true));
    timer->SetListener(&listener);
    timer->Start();
  }
  std::unique_ptr<IRkTimer> idle(IRkTimer::Create(1000, false));
}

}  // namespace
