#include "media/common/RkThreadSafeScheduler.h"

#include "media/common/RkLog.h"

#include <cpprest/details/cpprest_compat.h>
#include <pplx/pplxinterface.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <future>
#include <thread>

namespace {

class RkThreadSafeScheduler final : public pplx::scheduler_interface {
 public:
  RkThreadSafeScheduler();
  ~RkThreadSafeScheduler();  // the interface has no virtual destructor: shared_ptr keeps this one
  RkThreadSafeScheduler(const RkThreadSafeScheduler&) = delete;
  RkThreadSafeScheduler& operator=(const RkThreadSafeScheduler&) = delete;

  void schedule(pplx::TaskProc_t function, void* context) override;

 private:
  // Shared with the worker thread, which may outlive this object when the last
  // reference is dropped by a task running on it.
  struct Impl {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  };

  static void run(const std::shared_ptr<Impl>& impl);

  std::shared_ptr<Impl> impl_ = std::make_shared<Impl>();
  std::thread worker_;
};

RkThreadSafeScheduler::RkThreadSafeScheduler() {
  std::promise<void> started;
  std::future<void> running = started.get_future();
  worker_ = std::thread([impl = impl_, &started] {
    started.set_value();
    run(impl);
  });
  running.wait();
}

void RkThreadSafeScheduler::run(const std::shared_ptr<Impl>& impl) {
  // A function that throws must not take the worker (and the process) down:
  // report it and keep serving the queue until the scheduler stops.
  for (;;) {
    try {
      impl->io.run();
      return;
    } catch (const std::exception& e) {
      RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, "RkThreadSafeScheduler", __FILE__, __LINE__, __func__,
                                  "scheduled task threw: %s", e.what());
    } catch (...) {
      RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, "RkThreadSafeScheduler", __FILE__, __LINE__, __func__,
                                  "scheduled task threw an unknown exception");
    }
  }
}

RkThreadSafeScheduler::~RkThreadSafeScheduler() {
  impl_->io.stop();
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // dropped by a task on the worker: it ends after that task
  } else {
    worker_.join();
  }
}

void RkThreadSafeScheduler::schedule(pplx::TaskProc_t function, void* context) {
  boost::asio::dispatch(impl_->io, [function, context] { function(context); });
}

}  // namespace

std::shared_ptr<pplx::scheduler_interface> CreateThreadSafeScheduler() {
  return std::make_shared<RkThreadSafeScheduler>();
}
