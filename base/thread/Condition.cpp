#include "base/thread/Condition.h"

#include <algorithm>
#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <exception>

#include "base/thread/BoostErrorHandler.h"

namespace halden::comm {

namespace {
// A longer wait is the same as waiting for ever; the bound keeps the deadline
// (now plus the wait, in nanoseconds) from overflowing.
constexpr int64_t kLongestWaitMs = 100LL * 365 * 24 * 60 * 60 * 1000;
}  // namespace

struct Condition::Impl {
  boost::mutex mutex;
  boost::condition_variable cond;
  uint64_t generation = 0;  // counts notifications, so spurious wake-ups are told apart
};

Condition::Condition() : impl_(std::make_unique<Impl>()) {}

Condition::~Condition() = default;

void Condition::notifyAll(bool anyway) {
  try {
    boost::unique_lock<boost::mutex> lock(impl_->mutex);
    if (anyway) anyway_.store(1);
    ++impl_->generation;
    impl_->cond.notify_all();
  } catch (const std::exception& e) {
    onBoostError(e);
  }
}

int Condition::timedWait(int64_t ms) {
  int result = 0;
  try {
    boost::unique_lock<boost::mutex> lock(impl_->mutex);
    uint32_t expected = 1;
    if (!anyway_.compare_exchange_strong(expected, 0)) {
      ms = std::clamp<int64_t>(ms, 0, kLongestWaitMs);
      const uint64_t start = impl_->generation;
      const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(ms);
      while (impl_->generation == start) {
        if (impl_->cond.wait_until(lock, deadline) == boost::cv_status::timeout &&
            impl_->generation == start) {
          result = kTimedOut;
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    onBoostError(e);
  }
  anyway_.store(0);
  return result;
}

}  // namespace halden::comm
