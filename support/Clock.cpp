#include "support/Clock.h"

#include <algorithm>
#include <chrono>

namespace support {
namespace {

// About 35 years: far from the steady clock's nanosecond limit.
constexpr int64_t kLongestWaitUs = int64_t{1} << 50;

class SteadyClock final : public Clock {
 public:
  int64_t nowUs() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    const int64_t now = nowUs();
    if (deadlineUs <= now) return true;
    const int64_t delta = deadlineUs - now;
    // "Wait until something happens" callers pass the largest deadline; the
    // library adds the wait to its own nanosecond clock, which would overflow.
    // A wait that long is cut to decades and then reported as not yet due.
    const int64_t waitUs = std::min(delta, kLongestWaitUs);
    const bool timedOut = cond.wait_for(lock, std::chrono::microseconds(waitUs)) == std::cv_status::timeout;
    return (timedOut && waitUs == delta) || nowUs() >= deadlineUs;
  }
};

}  // namespace

Clock& steadyClock() {
  // Never destroyed: threads that outlive main (detached workers, watchdogs of
  // objects that are never freed) keep reading it while the exit handlers run.
  static SteadyClock* clock = new SteadyClock;
  return *clock;
}

}  // namespace support
