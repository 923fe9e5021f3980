// A fixed set of threads that runs batches of independent tasks while one
// caller (the JavaScript thread) waits for the batch: submit, then waitAll.
// No priorities, no results, no cancellation. Tasks of one batch run
// concurrently and finish in no fixed order, so they must not depend on each
// other or touch each other's data.
//
// A task that throws, or an empty task, ends the process. stop() called from
// one of the pool's own tasks fails with the standard deadlock error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarvo::engine {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  // Starts a thread that runs `body`; throws the standard system error when
  // it cannot. The default is std::thread's constructor; tests pass one that
  // fails on purpose.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  // Starts `workerCount` threads (at least one, or no batch ever finishes).
  // Throws the standard system error when a thread cannot start, after
  // ending those that did.
  explicit WorkerPool(uint32_t workerCount, const ThreadStarter& start = {});
  // Stops the pool (see stop).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  uint32_t workerCount() const { return workerCount_; }

  // Queues copies of the tasks in list order and wakes the workers. Once the
  // pool is stopped it queues nothing and returns false.
  bool submit(const std::vector<Task>& tasks);
  // Returns when the queue is empty and no worker runs a task, or once the
  // pool is stopped.
  void waitAll();
  // Idempotent: running tasks finish, queued ones are dropped and never
  // run, and every thread is joined before it returns.
  void stop();

  // The workers that have looked at the queue so far (a worker stays listed
  // once seen), and how many of those are running a task now.
  size_t knownWorkers() const;
  size_t busyWorkers() const;

 private:
  struct Shared;
  static void workerLoop(const std::shared_ptr<Shared>& shared);

  std::vector<std::thread> threads_;
  std::shared_ptr<Shared> shared_;
  uint32_t workerCount_;
};

}  // namespace tarvo::engine
