/*
 * Runs submitted tasks on a fixed set of threads that share one heap-allocated state: a queue, a
 * semaphore signalled once per queued entry, and a count of unfinished tasks. A worker waits,
 * takes a task, runs it and lowers the count. An empty task tells a worker to end, which is why
 * submitting one is refused. The process-wide pool may be null, and the concurrency is then 1.
 */
#include "nn/framework/runtime/ThreadPool.h"

#include <concurrentqueue/concurrentqueue.h>
#include <immintrin.h>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <vector>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/SpinSemaphore.h"

namespace drav {

namespace {
constexpr size_t kInitialQueueCapacity = 192;
constexpr size_t kStateAlignment = 64;
}  // namespace

struct ThreadPool::State {
  moodycamel::ConcurrentQueue<Task> mTaskQueue{kInitialQueueCapacity};
  SpinSemaphore mSemaphore;
  std::atomic<int32_t> mIncompleteTaskCount{0};
  std::vector<std::thread> mWorkers;
};

void ThreadPool::WorkerLoop(State* state) {
  for (;;) {
    state->mSemaphore.Wait();
    Task task;
    // The semaphore's unit stands for a task that is queued.
    while (!state->mTaskQueue.try_dequeue(task)) _mm_pause();
    // Stop entries were never counted, so the worker returns before the decrement.
    if (!task) return;
    task();
    // The release half publishes the task's writes to a thread that reads the lowered count
    // through IncompleteTaskCount's acquire load.
    state->mIncompleteTaskCount.fetch_sub(1, std::memory_order_acq_rel);
  }
}

ThreadPool::ThreadPool(int32_t threadCount, const ThreadStart& start) {
  void* memory = AlignedMalloc(sizeof(State), kStateAlignment);
  if (memory == nullptr) throw std::bad_alloc();
  try {
    mPtr = new (memory) State();
  } catch (...) {
    AlignedFree(memory);
    throw;
  }
  DRAV_CHECK(threadCount > 0);
  try {
    // Reserved up front so that push_back cannot run out of memory while holding a thread that is
    // already running.
    mPtr->mWorkers.reserve(static_cast<size_t>(threadCount));
    for (int32_t i = 0; i < threadCount; ++i) {
      State* state = mPtr;
      std::function<void()> body = [state] { WorkerLoop(state); };
      mPtr->mWorkers.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the cleanup has to happen here.
    Stop();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  if (mPtr != nullptr) Stop();
}

void ThreadPool::Stop() {
  for (size_t i = 0; i < mPtr->mWorkers.size(); ++i) {
    mPtr->mTaskQueue.enqueue(Task());
    mPtr->mSemaphore.Signal();
  }
  // Workers use State through a raw pointer, so they must be joined before it is destroyed.
  for (std::thread& worker : mPtr->mWorkers) {
    if (worker.joinable()) worker.join();
  }
  DRAV_CHECK(mPtr->mSemaphore.Count() <= 0);
  DRAV_CHECK(mPtr->mIncompleteTaskCount.load() == 0);
  mPtr->~State();
  AlignedFree(mPtr);
  mPtr = nullptr;
}

int32_t ThreadPool::WorkerCount() const {
  DRAV_CHECK(mPtr != nullptr);
  return static_cast<int32_t>(mPtr->mWorkers.size());
}

void ThreadPool::Submit(Task task) {
  DRAV_CHECK(mPtr != nullptr);
  DRAV_CHECK(task != nullptr);
  // Counted before it is queued: a worker could otherwise finish the task first and take the count
  // below 0.
  mPtr->mIncompleteTaskCount.fetch_add(1, std::memory_order_acq_rel);
  if (!mPtr->mTaskQueue.enqueue(std::move(task))) throw std::bad_alloc();
  mPtr->mSemaphore.Signal();
}

int32_t ThreadPool::IncompleteTaskCount() const {
  DRAV_CHECK(mPtr != nullptr);
  return mPtr->mIncompleteTaskCount.load(std::memory_order_acquire);
}

int32_t PoolWorkerCountFor(uint32_t hardwareThreads) {
  // 8 hardware threads give 7 workers; 0, which hardware_concurrency returns when it cannot tell,
  // gives none.
  return hardwareThreads < 2 ? 0 : static_cast<int32_t>(hardwareThreads - 1);
}

std::unique_ptr<ThreadPool> CreateThreadPool(uint32_t hardwareThreads, const ThreadPool::ThreadStart& start) {
  const int32_t workers = PoolWorkerCountFor(hardwareThreads);
  if (workers == 0) return nullptr;
  // Without a pool the loops run on the calling thread alone; a machine that
  // cannot start threads still computes.
  try {
    return std::make_unique<ThreadPool>(workers, start);
  } catch (const std::system_error& e) {
    DRAV_LOG(Error) << "Thread pool not created, running on one thread: " << e.what();
  } catch (const std::bad_alloc& e) {
    DRAV_LOG(Error) << "Thread pool not created, running on one thread: " << e.what();
  }
  return nullptr;
}

ThreadPool* GetThreadPool() {
  static const uint32_t hardwareThreads = std::thread::hardware_concurrency();
  // A null result is kept as well: a failed start is not tried again.
  static const std::unique_ptr<ThreadPool> pool = CreateThreadPool(hardwareThreads);
  return pool.get();
}

int32_t ConcurrencyOf(const ThreadPool* pool) { return pool == nullptr ? 1 : pool->WorkerCount() + 1; }

int32_t GetConcurrency() { return ConcurrencyOf(GetThreadPool()); }

int32_t* GetWorkerIndexSlot() {
  // Each thread has its own slot, starting at 0; the pointer must not outlive the thread that
  // asked for it.
  thread_local int32_t workerIndex = 0;
  return &workerIndex;
}

}  // namespace drav
