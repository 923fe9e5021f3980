// The threads behind parallel_for. The machine the library runs on is often
// busy (the messenger and other programs beside it), so the pool never leaves
// a thread spinning for long: a worker that finds no work spins briefly, then
// sleeps on a condition variable, and the caller sleeps on the job's counter.
// Work is claimed in chunks from one shared counter, each a share of what is
// left, down to single indices at the end: a worker the system deschedules
// holds back the one chunk it is in, and the caller, or any worker that
// runs, takes the rest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "nn/layers/core/ParallelFor.h"

namespace vorn {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process-wide pool parallel_for uses.
  static WorkerPool& shared();

  // Calls body(i, context) once for every i in [0, count) on the calling
  // thread and up to thread_count - 1 workers, and returns when all are done.
  // A call made from inside a body, or while another thread's call holds the
  // pool, runs on the calling thread alone: the order of indices never changes
  // what a body computes, so the result is the same. Never more threads
  // than the processors the calling thread may run on (see below). The last
  // 4 * thread_count indices are claimed one at a time.
  void run(int count, int thread_count, ParallelBody body, void* context);

  // Learning the processors a thread may run on costs a system call, too
  // much for every loop of a network run, which makes hundreds of small
  // ones. Each calling thread keeps what it last learned (affinity belongs
  // to a thread: the caller's, not the workers') and asks again
  //  - on its first loop, and on its first after any pool is made;
  //  - on a loop that asks for another thread count than the loop that
  //    last looked: a program that moves its inference onto other
  //    processors usually sets the thread count to match, and is then
  //    served from that very loop;
  //  - otherwise every kLoopsPerProcessorCheck-th loop, so that a change
  //    made from outside (taskset, a container's processor set) or one that
  //    keeps the thread count is seen within a network run or so.
  // Until then a loop may use more or fewer threads than the new set
  // allows; that changes only how fast it runs, never a result.
  static constexpr int kLoopsPerProcessorCheck = 64;

  // Workers started so far (they are started on first need and kept).
  int worker_count();

 private:
  struct Job;

  void ensure_workers(int wanted);
  void worker_loop();
  static void work_on(Job& job);

  std::mutex owner_;  // held by the one caller whose job the workers serve
  std::mutex state_;
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  std::shared_ptr<Job> job_;
  std::atomic<std::uint64_t> generation_{0};
  bool stopping_ = false;
};

}  // namespace vorn
