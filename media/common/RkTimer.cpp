#include "media/common/RkTimer.h"

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class RkTimer final : public IRkTimer {
 public:
  RkTimer(long intervalMs, bool repeat);
  ~RkTimer() override;

  void SetListener(IRkTimerListener* listener) override { listener_.store(listener); }
  void Start() override;
  void Stop() override;

 private:
  void arm();
  void OnExpired(const boost::system::error_code& error, uint64_t generation);

  std::recursive_mutex mutex_;
  std::atomic<IRkTimerListener*> listener_{nullptr};
  const std::chrono::milliseconds interval_;
  const bool repeat_;
  bool stopped_ = false;
  // Bumped by every Start: an expiry already on its way when the timer was
  // restarted belongs to the old countdown and must not fire.
  uint64_t generation_ = 0;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread worker_;
  std::unique_ptr<boost::asio::steady_timer> timer_;
};

RkTimer::RkTimer(long intervalMs, bool repeat)
    : interval_(intervalMs > 0 ? intervalMs : 0), repeat_(repeat), worker_([this] { io_.run(); }) {}

RkTimer::~RkTimer() {
  work_.reset();
  io_.stop();
  if (worker_.joinable()) worker_.join();
  timer_.reset();
}

void RkTimer::arm() {
  const uint64_t generation = generation_;
  timer_->async_wait([this, generation](const boost::system::error_code& error) { OnExpired(error, generation); });
}

void RkTimer::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (timer_) timer_->cancel();
  auto timer = std::make_unique<boost::asio::steady_timer>(io_);
  timer->expires_after(interval_);
  timer_ = std::move(timer);
  ++generation_;
  arm();
  stopped_ = false;
}

void RkTimer::Stop() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (timer_) timer_->cancel();
  stopped_ = true;
}

void RkTimer::OnExpired(const boost::system::error_code& error, uint64_t generation) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (error == boost::asio::error::operation_aborted || stopped_ || generation != generation_) return;
  if (repeat_) {
    // The next period starts now, before the listener runs.
    timer_->expires_after(interval_);
    arm();
  }
  if (IRkTimerListener* listener = listener_.load()) listener->OnTimer();
}

}  // namespace

IRkTimer* IRkTimer::Create(long intervalMs, bool repeat) { return new RkTimer(intervalMs, repeat); }
