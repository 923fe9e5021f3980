#include "media/common/RkTimer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "media/common/RkTimerClock.h"
#include "support/Clock.h"

namespace {

// One thread per timer sleeps on the clock until the armed deadline. Two
// locks: `api_` (recursive) serialises Start, Stop and each expiry with its
// listener call, so OnTimer may call Start or Stop of its own timer; `state_`
// guards the countdown and is what the thread sleeps with. Order: api_, then
// state_; the thread never holds state_ while it takes api_.
class RkTimer final : public IRkTimer {
 public:
  RkTimer(long intervalMs, bool repeat, support::Clock& clock);
  ~RkTimer() override;

  void SetListener(IRkTimerListener* listener) override { listener_.store(listener); }
  void Start() override;
  void Stop() override;

 private:
  void run();
  // Under api_: fires when the countdown `generation` is still armed and due.
  void expire(uint64_t generation);

  support::Clock& clock_;
  const int64_t intervalUs_;
  const bool repeat_;
  std::atomic<IRkTimerListener*> listener_{nullptr};

  std::recursive_mutex api_;
  std::mutex state_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool quit_ = false;
  int64_t deadlineUs_ = 0;
  // Bumped by every Start: an expiry already on its way when the timer was
  // restarted belongs to the old countdown and must not fire.
  uint64_t generation_ = 0;
  std::thread worker_;
};

RkTimer::RkTimer(long intervalMs, bool repeat, support::Clock& clock)
    : clock_(clock),
      intervalUs_(intervalMs > 0 ? static_cast<int64_t>(intervalMs) * 1000 : 0),
      repeat_(repeat),
      worker_([this] { run(); }) {}

RkTimer::~RkTimer() {
  {
    std::lock_guard<std::mutex> lock(state_);
    quit_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void RkTimer::Start() {
  std::lock_guard<std::recursive_mutex> api(api_);
  {
    std::lock_guard<std::mutex> lock(state_);
    ++generation_;
    deadlineUs_ = clock_.nowUs() + intervalUs_;
    armed_ = true;
  }
  changed_.notify_all();
}

void RkTimer::Stop() {
  std::lock_guard<std::recursive_mutex> api(api_);
  {
    std::lock_guard<std::mutex> lock(state_);
    armed_ = false;
  }
  changed_.notify_all();
}

void RkTimer::run() {
  std::unique_lock<std::mutex> lock(state_);
  while (!quit_) {
    if (!armed_) {
      changed_.wait(lock);
      continue;
    }
    const uint64_t generation = generation_;
    if (!clock_.waitUntil(changed_, lock, deadlineUs_)) continue;  // woken: look at the state again
    lock.unlock();
    expire(generation);
    lock.lock();
  }
}

void RkTimer::expire(uint64_t generation) {
  std::lock_guard<std::recursive_mutex> api(api_);
  {
    std::lock_guard<std::mutex> lock(state_);
    // A Stop or Start that came in between wins.
    if (quit_ || !armed_ || generation != generation_ || clock_.nowUs() < deadlineUs_) return;
    if (repeat_) {
      // The next period starts now, before the listener runs.
      deadlineUs_ = clock_.nowUs() + intervalUs_;
    } else {
      armed_ = false;
    }
  }
  if (IRkTimerListener* listener = listener_.load()) listener->OnTimer();
}

}  // namespace

IRkTimer* rkCreateTimerOnClock(long intervalMs, bool repeat, support::Clock& clock) {
  return new RkTimer(intervalMs, repeat, clock);
}

IRkTimer* IRkTimer::Create(long intervalMs, bool repeat) {
  return rkCreateTimerOnClock(intervalMs, repeat, support::steadyClock());
}
