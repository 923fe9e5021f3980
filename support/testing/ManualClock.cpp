#include "support/testing/ManualClock.h"

#include <thread>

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
    self = sleepers_.insert(sleepers_.end(), Sleeper{lock.mutex(), &cond, deadlineUs, false});
    changed_.notify_all();
  }
  // advance() takes the sleeper's own lock before it notifies, and that lock
  // is held from the registration above until the wait has begun: no wake-up
  // is lost between the two.
  cond.wait(lock);
  std::unique_lock<std::mutex> guard(mutex_);
  sleepers_.erase(self);
  if (notifying_ > 0) {
    // An advance() may still be about to take our lock to notify us: let it
    // finish before we return, so that the caller may destroy its lock and
    // condition variable as soon as it is done waiting.
    guard.unlock();
    lock.unlock();
    guard.lock();
    changed_.wait(guard, [&] { return notifying_ == 0; });
    guard.unlock();
    lock.lock();
    guard.lock();
  }
  return now_ >= deadlineUs;
}

void ManualClock::advance(int64_t us) {
  std::vector<Sleeper> toWake;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += us;
    for (Sleeper& s : sleepers_) {
      if (wake_ == Wake::kEverySleeper) {
        toWake.push_back(s);
      } else if (!s.woken && s.deadlineUs <= now_) {
        s.woken = true;
        toWake.push_back(s);
      }
    }
    ++notifying_;
  }
  for (const Sleeper& s : toWake) {
    std::lock_guard<std::mutex> sleeperLock(*s.mutex);
    s.cond->notify_all();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  --notifying_;
  changed_.notify_all();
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
  changed_.wait(lock, [&] { return static_cast<int>(asleepLocked()) >= count; });
}

int ManualClock::waitForDeadline(int64_t deadlineUs, int from) {
  std::unique_lock<std::mutex> lock(mutex_);
  int found = -1;
  changed_.wait(lock, [&] {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < waits_.size(); ++i) {
      if (waits_[i].deadlineUs == deadlineUs) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

void ManualClock::waitForQuiet(const std::function<size_t()>& count, const std::function<bool()>& idle) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (asleepLocked() >= count() && idle()) return;
    }
    std::this_thread::yield();
  }
}

int ManualClock::sleeps() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(waits_.size());
}

int ManualClock::sleepers() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(asleepLocked());
}

size_t ManualClock::asleepLocked() const {
  size_t count = 0;
  for (const Sleeper& s : sleepers_) {
    if (!s.woken) ++count;
  }
  return count;
}

std::vector<ManualClock::Wait> ManualClock::waits() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waits_;
}

}  // namespace vantel::testing
