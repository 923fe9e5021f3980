#include "support/testing/ManualClock.h"

namespace vantel::testing {

int64_t ManualClock::nowUs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

bool ManualClock::waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) {
  std::list<Sleeper>::iterator self;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    waits_.push_back({now_, deadlineUs});
    if (now_ >= deadlineUs) {
      changed_.notify_all();
      return true;
    }
    self = sleepers_.insert(sleepers_.end(), Sleeper{lock.mutex(), &cond});
    changed_.notify_all();
  }
  // advance() takes the sleeper's own lock before it notifies, and that lock
  // is held from the registration above until the wait has begun: no wake-up
  // is lost between the two.
  cond.wait(lock);
  std::lock_guard<std::mutex> guard(mutex_);
  sleepers_.erase(self);
  return now_ >= deadlineUs;
}

void ManualClock::advance(int64_t us) {
  std::vector<Sleeper> toWake;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += us;
    toWake.assign(sleepers_.begin(), sleepers_.end());
  }
  for (const Sleeper& s : toWake) {
    std::lock_guard<std::mutex> sleeperLock(*s.mutex);
    s.cond->notify_all();
  }
}

void ManualClock::advanceTo(int64_t us) {
  int64_t delta;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    delta = us > now_ ? us - now_ : 0;
  }
  advance(delta);
}

void ManualClock::waitForSleeps(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return static_cast<int>(waits_.size()) >= count; });
}

void ManualClock::waitForSleepers(int count) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return static_cast<int>(sleepers_.size()) >= count; });
}

int ManualClock::sleeps() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(waits_.size());
}

int ManualClock::sleepers() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(sleepers_.size());
}

std::vector<ManualClock::Wait> ManualClock::waits() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waits_;
}

}  // namespace vantel::testing
