#include "support/Clock.h"

#include <chrono>

namespace support {
namespace {

class SteadyClock final : public Clock {
 public:
  int64_t nowUs() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool waitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int64_t deadlineUs) override {
    const int64_t delta = deadlineUs - nowUs();
    if (delta <= 0) return true;
    return cond.wait_for(lock, std::chrono::microseconds(delta)) == std::cv_status::timeout || nowUs() >= deadlineUs;
  }
};

}  // namespace

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace support
