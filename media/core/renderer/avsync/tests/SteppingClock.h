// A test clock that jumps: a timed wait shorter than an hour completes at once
// and moves the clock to its deadline, so that a test can step through paced
// calls on one thread and read the requested sleeps back. Longer waits (the
// "until something changes" waits) really sleep until the caller's own
// notification or advance(). For several threads that the test moves one by
// one, use vantel::testing::ManualClock instead.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/core/utils/RkPlayerTimerThread.h"

namespace rk_test {

class SteppingClock : public IRkTimerClock {
 public:
  static constexpr int64_t kAutoAdvanceLimitUs = 3600LL * 1000000LL;

  explicit SteppingClock(int64_t startUs = 1000000) : now_(startUs) {}

  int64_t nowUs() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }

  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    uint64_t id;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      requests_.push_back(deadlineUs - now_);
      if (now_ >= deadlineUs) return true;
      if (autoAdvance_ && deadlineUs - now_ < kAutoAdvanceLimitUs) {
        now_ = deadlineUs;
        return true;
      }
      id = ++nextId_;
      sleepers_.push_back({id, lock.mutex(), &cond});
      ++sleepStarts_;
      changed_.notify_all();
    }
    cond.wait(lock);
    std::lock_guard<std::mutex> guard(mutex_);
    // advance() has removed the entries it woke; a wake-up by the caller's own
    // broadcast leaves ours behind.
    sleepers_.erase(std::remove_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.id == id; }),
                    sleepers_.end());
    changed_.notify_all();
    return now_ >= deadlineUs;
  }

  // Moves the clock on and wakes every sleeper.
  void advance(int64_t us) {
    std::vector<Sleeper> woken;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += us;
      woken.swap(sleepers_);
      changed_.notify_all();
    }
    // Taking each sleeper's own lock first: it is either inside its wait (and
    // is woken) or has not read the time yet (and sees the new one).
    for (const Sleeper& s : woken) {
      std::lock_guard<std::mutex> ownerLock(*s.mutex);
      s.cond->notify_all();
    }
  }

  // Blocks until at least `count` threads sleep on the clock.
  void waitForSleepers(size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return sleepers_.size() >= count; });
  }
  // Blocks until `count` sleeps have begun since the clock was made.
  void waitForSleepStarts(uint64_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [&] { return sleepStarts_ >= count; });
  }
  size_t sleepers() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleepers_.size();
  }
  uint64_t sleepStarts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleepStarts_;
  }
  // Every requested wait (deadline minus the time of the request), in order.
  std::vector<int64_t> requestedWaits() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
  }
  void clearRequestedWaits() {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.clear();
  }
  void setAutoAdvance(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    autoAdvance_ = on;
  }

 private:
  struct Sleeper {
    uint64_t id;
    std::mutex* mutex;
    std::condition_variable* cond;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_;
  bool autoAdvance_ = true;
  uint64_t nextId_ = 0;
  uint64_t sleepStarts_ = 0;
  std::vector<Sleeper> sleepers_;
  std::vector<int64_t> requests_;
};

}  // namespace rk_test
