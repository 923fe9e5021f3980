// The framework's one process-wide pool of worker threads, on which the CPU
// kernels' parallel loops run their chunks. Any thread may submit; the task
// queue is lock-free. A submitter learns its tasks are done from the
// unfinished count (the waiting is the parallel loop's own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace drav {

class ThreadPool {
 public:
  using Task = std::function<void()>;
  // Starts one thread running the given body; throws as std::thread does.
  using ThreadStart = std::function<std::thread(std::function<void()>)>;

  // Starts `threadCount` workers (at least 1, else a failed check) with
  // `start` (std::thread when empty). Throws std::system_error when a thread
  // cannot start and std::bad_alloc when memory runs out; workers already
  // started are stopped first.
  explicit ThreadPool(int32_t threadCount, const ThreadStart& start = {});
  // Stops every worker after the tasks queued before, and joins them. Tasks
  // still queued or running then are a failed check.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int32_t WorkerCount() const;
  // Queues a task for one worker; an empty task is a failed check.
  void Submit(Task task);
  // Tasks submitted and not yet finished.
  int32_t IncompleteTaskCount() const;

 private:
  struct State;
  static void WorkerLoop(State* state);
  void Stop();

  State* mPtr = nullptr;
};

// Workers for a machine with this many hardware threads: one less, none
// below 2 (the calling thread always takes part as well).
int32_t PoolWorkerCountFor(uint32_t hardwareThreads);

// A pool for this many hardware threads started with `start`; null when
// the machine gets none, or (with one ERROR line) when it cannot be made.
std::unique_ptr<ThreadPool> CreateThreadPool(uint32_t hardwareThreads, const ThreadPool::ThreadStart& start = {});

// The process-wide pool, made on first use for this machine's hardware
// threads and destroyed at exit; null when there is none.
ThreadPool* GetThreadPool();
// Threads a parallel loop may use with `pool`: its workers and the caller.
int32_t ConcurrencyOf(const ThreadPool* pool);
// ConcurrencyOf the process-wide pool.
int32_t GetConcurrency();

// The calling thread's worker index, which the parallel loop sets for the
// thread that runs a chunk (0 when the loop runs inline).
int32_t* GetWorkerIndexSlot();

}  // namespace drav
