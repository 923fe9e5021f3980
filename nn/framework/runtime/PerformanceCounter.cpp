/*
 * Serves ticks from a replaceable counter, falling back to a monotonic nanosecond clock while the
 * shared atomic pointer is null.
 */
#include "nn/framework/runtime/PerformanceCounter.h"

#include <time.h>

#include <atomic>

namespace drav {

namespace {

class MonotonicCounter final : public PerformanceCounter {
 public:
  int64_t Ticks() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  int64_t Frequency() override { return 1000000000; }
};

MonotonicCounter gMonotonic;
std::atomic<PerformanceCounter*> gCounter{nullptr};

}  // namespace

PerformanceCounter& GetPerformanceCounter() {
  // Acquire pairs with the release store, so a thread that sees the pointer also sees the
  // counter's earlier setup.
  PerformanceCounter* counter = gCounter.load(std::memory_order_acquire);
  return counter != nullptr ? *counter : gMonotonic;
}

void SetPerformanceCounter(PerformanceCounter* counter) { gCounter.store(counter, std::memory_order_release); }

}  // namespace drav
