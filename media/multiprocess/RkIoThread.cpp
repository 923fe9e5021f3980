#include "media/multiprocess/RkIoThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "media/multiprocess/RkMultiProcessLog.h"

// Shared with the worker, which outlives the thread object when detached.
struct RkIoThread::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopped = false;
};

RkIoThread::RkIoThread() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { Run(queue); }) {}

RkIoThread::~RkIoThread() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->stopped = true;
    dropped.swap(queue_->jobs);
  }
  queue_->wake.notify_all();
  dropped.clear();  // outside the lock: a job may hold what destroys other things
  if (IsCurrent())
    thread_.detach();
  else
    thread_.join();
}

void RkIoThread::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->stopped) return;
    queue_->jobs.push_back(std::move(job));
  }
  queue_->wake.notify_one();
}

void RkIoThread::Run(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopped || !queue->jobs.empty(); });
      if (queue->stopped) return;
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    // A failing job must not end the thread (and with it the process).
    try {
      job();
    } catch (const std::exception& e) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, "RkIoThread", "job threw: %s", e.what());
    } catch (...) {
      RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, "RkIoThread", "job threw an unknown exception");
    }
  }
}
