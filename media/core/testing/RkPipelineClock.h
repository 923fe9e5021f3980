// A manual clock for whole-pipeline tests: time moves only by advance(), and
// an advance wakes only the sleepers whose deadline it reaches, as real time
// would (a pacing sleep is not cut short by somebody else's step). With
// sleepers() a test can move the time only while every thread of the pipeline
// is asleep, so that thread scheduling cannot change the outcome.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Clock.h"

namespace rk_test {

class RkPipelineClock : public support::Clock {
 public:
  explicit RkPipelineClock(int64_t startUs = 1000000) : now_(startUs) {}

  int64_t nowUs() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }

  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    uint64_t id;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (now_ >= deadlineUs) return true;
      id = ++nextId_;
      sleepers_.push_back({id, deadlineUs, lock.mutex(), &cond});
    }
    cond.wait(lock);
    std::lock_guard<std::mutex> guard(mutex_);
    sleepers_.erase(std::remove_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.id == id; }),
                    sleepers_.end());
    return now_ >= deadlineUs;
  }

  // Moves the time on and wakes the sleepers whose deadline has come.
  void advance(int64_t us) {
    std::vector<Sleeper> due;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += us;
      auto split = std::stable_partition(sleepers_.begin(), sleepers_.end(),
                                         [&](const Sleeper& s) { return s.deadlineUs > now_; });
      due.assign(split, sleepers_.end());
      sleepers_.erase(split, sleepers_.end());
    }
    // Taking each sleeper's own lock first: it is inside its wait and is woken.
    for (const Sleeper& s : due) {
      std::lock_guard<std::mutex> ownerLock(*s.mutex);
      s.cond->notify_all();
    }
  }

  // Threads asleep now (a sleeper woken by its own condition counts until it
  // has left its wait).
  size_t sleepers() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleepers_.size();
  }

  // Waits until `threads` threads sleep on the clock and `idle` holds (no
  // thread woken by its own condition variable and not yet running: the
  // code under test marks those).
  void waitForQuiet(const std::function<size_t()>& threads, const std::function<bool()>& idle) {
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (sleepers_.size() >= threads() && idle()) return;
      }
      std::this_thread::yield();
    }
  }

 private:
  struct Sleeper {
    uint64_t id;
    int64_t deadlineUs;
    std::mutex* mutex;
    std::condition_variable* cond;
  };

  std::mutex mutex_;
  int64_t now_;
  uint64_t nextId_ = 0;
  std::vector<Sleeper> sleepers_;
};

}  // namespace rk_test
