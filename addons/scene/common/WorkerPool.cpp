/*
 * Runs queued tasks on threads that share one mutex-guarded state: the queue, the stop flag and a
 * busy flag per thread. submit appends tasks and wakes the workers; a worker takes the front task,
 * runs it unlocked, and marks itself idle only once it finds the queue empty. waitAll sleeps until
 * the last worker goes idle, while stop raises the flag, wakes both sides and joins the threads.
 */
#include "addons/scene/common/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace tarvo::engine {

// Outlives whichever of the pool and its threads goes last: each thread holds
// a reference of its own.
struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable done;
  bool stopping = false;
  std::deque<Task> queue;
  bool waiting = false;
  std::map<std::thread::id, bool> busy;

  // The caller must hold the mutex, since workers change the map.
  bool anyBusy() const {
    for (const auto& [id, running] : busy) {
      if (running) return true;
    }
    return false;
  }
};

WorkerPool::WorkerPool(uint32_t workerCount, const ThreadStarter& start)
    : shared_(std::make_shared<Shared>()), workerCount_(workerCount) {
  threads_.reserve(workerCount);
  try {
    for (uint32_t i = 0; i < workerCount; ++i) {
      if (start) {
        threads_.push_back(start([shared = shared_] { workerLoop(shared); }));
      } else {
        threads_.emplace_back(workerLoop, shared_);
      }
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread ends the process, so the threads already started are joined here.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::workerLoop(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  const std::thread::id self = std::this_thread::get_id();
  while (!shared->stopping) {
    if (!shared->queue.empty()) {
      // Marked busy under the same lock that empties the queue, so waitAll cannot see an empty
      // queue and no busy worker while a task is still in hand.
      shared->busy[self] = true;
      Task task = std::move(shared->queue.front());
      shared->queue.pop_front();
      lock.unlock();
      task();
      lock.lock();
      // The task's captures go while the lock is held, as the queue's did.
      task = nullptr;
    } else {
      shared->busy[self] = false;
      // With two workers finishing in turn, the first still sees the other busy and stays silent;
      // the second notifies.
      if (shared->waiting && !shared->anyBusy()) shared->done.notify_all();
      shared->work.wait(lock);
    }
  }
}

bool WorkerPool::submit(const std::vector<Task>& tasks) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return false;
    shared_->queue.insert(shared_->queue.end(), tasks.begin(), tasks.end());
  }
  shared_->work.notify_all();
  return true;
}

void WorkerPool::waitAll() {
  std::unique_lock lock(shared_->mutex);
  // Tested again after each wake-up, because a condition variable may wake spuriously and new
  // tasks may have been queued meanwhile.
  while (!shared_->stopping && (!shared_->queue.empty() || shared_->anyBusy())) {
    shared_->waiting = true;
    shared_->done.wait(lock);
  }
  shared_->waiting = false;
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  shared_->done.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

size_t WorkerPool::knownWorkers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busy.size();
}

size_t WorkerPool::busyWorkers() const {
  std::lock_guard lock(shared_->mutex);
  size_t count = 0;
  for (const auto& [id, running] : shared_->busy) count += running ? 1 : 0;
  return count;
}

}  // namespace tarvo::engine
