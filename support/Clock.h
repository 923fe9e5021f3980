// The time source that waiting code sleeps on. Code that waits for a deadline
// takes a Clock so that tests can hand it a manual one and never sleep in
// real time (support/testing/ManualClock.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace support {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds on a monotonic scale; only differences mean anything.
  virtual int64_t nowUs() = 0;
  // Sleeps on `cond` (with `lock` held on entry and exit) until woken or until
  // this clock reaches `deadlineUs`. True when the deadline has passed. Like
  // any condition wait it may return early: callers re-check their state.
  virtual bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) = 0;
};

// std::chrono::steady_clock with real condition-variable waits. Process-wide
// and never destroyed, so that threads still running at exit may use it.
Clock& steadyClock();

}  // namespace support
