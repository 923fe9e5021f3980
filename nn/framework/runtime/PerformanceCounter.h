// The high-resolution counter that times compile steps and profiler blocks:
// ticks of a monotonic clock and their frequency. Tests put a counter of
// their own in its place.
#pragma once

#include <cstdint>

namespace drav {

class PerformanceCounter {
 public:
  virtual ~PerformanceCounter() = default;
  virtual int64_t Ticks() = 0;
  // Ticks per second.
  virtual int64_t Frequency() = 0;
};

// The counter in use: CLOCK_MONOTONIC in nanoseconds (frequency 10^9)
// unless one was set.
PerformanceCounter& GetPerformanceCounter();
// Puts `counter` in place (null: the monotonic clock again). The counter
// must outlive its use; set it while no other thread reads the counter.
void SetPerformanceCounter(PerformanceCounter* counter);

}  // namespace drav
