/*
 * Drives the worker pool through its public calls: several threads submit tasks at once, worker
 * start is swapped for callbacks that count or throw, and shutdown is seen through counters bumped
 * after a worker's body returns. Tests that wait for tasks first see the last body finish under a
 * mutex, then spin until the unfinished count is 0, because that count drops a little later. The
 * check that aborts runs in a child process. The last two tests use the semaphore and the
 * per-thread worker index directly, without a pool.
 */
#include "nn/framework/runtime/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "nn/framework/runtime/SpinSemaphore.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

// Waits for the pool's unfinished count to come back to 0; it drops right
// after the last task's body, which the caller has already seen end.
void waitUntilNoTaskIsUnfinished(const ThreadPool& pool) {
  while (pool.IncompleteTaskCount() != 0) std::this_thread::yield();
}

TEST(ThreadPoolTest, TasksFromFourThreadsEachRunOnce) {
  constexpr int kSubmitters = 4;
  constexpr int kPerSubmitter = 2500;
  constexpr int kTasks = kSubmitters * kPerSubmitter;
  ThreadPool pool(3);
  ASSERT_EQ(pool.WorkerCount(), 3);
  // One counter per task id, sized up front because atomics can be neither copied nor moved, so
  // the vector could not grow later.
  std::vector<std::atomic<int>> runs(kTasks);
  std::mutex lock;
  std::condition_variable allDone;
  int done = 0;
  std::vector<std::thread> submitters;
  for (int s = 0; s < kSubmitters; ++s) {
    submitters.emplace_back([&, s] {
      for (int i = 0; i < kPerSubmitter; ++i) {
        // Ids never overlap between submitters: s = 2, i = 5 gives 2 * 2500 + 5 = 5005. A counter
        // other than 1 at the end therefore means a lost or repeated task.
        const int id = s * kPerSubmitter + i;
        pool.Submit([&, id] {
          runs[static_cast<size_t>(id)].fetch_add(1);
          // The lock guards the plain int done, and makes sure the waiter cannot miss the last
          // increment between testing its condition and going to sleep.
          std::lock_guard<std::mutex> hold(lock);
          if (++done == kTasks) allDone.notify_one();
        });
      }
    });
  }
  // Joining proves only that every Submit call returned; the tasks themselves may still be queued,
  // hence the wait below.
  for (std::thread& t : submitters) t.join();
  {
    std::unique_lock<std::mutex> hold(lock);
    allDone.wait(hold, [&] { return done == kTasks; });
  }
  // The pool is declared before the counters, the mutex and the condition variable, so it is
  // destroyed after them. No task may still be releasing the mutex when they go away.
  waitUntilNoTaskIsUnfinished(pool);
  EXPECT_EQ(pool.IncompleteTaskCount(), 0);
  for (int id = 0; id < kTasks; ++id) ASSERT_EQ(runs[static_cast<size_t>(id)].load(), 1) << id;
}

// Workers that never ran a task, and workers that did, all end through their
// stop tasks; the destruction checks pass.
TEST(ThreadPoolTest, DestructionEndsEveryWorker) {
  std::atomic<int> ended{0};
  // The counter moves only after the worker body has returned, so it counts workers that really
  // left their loop, not threads that were merely started.
  const ThreadPool::ThreadStart countingStart = [&ended](std::function<void()> body) {
    return std::thread([&ended, body = std::move(body)] {
      body();
      ended.fetch_add(1);
    });
  };
  { ThreadPool idle(5, countingStart); }
  EXPECT_EQ(ended.load(), 5);
  {
    ThreadPool used(2, countingStart);
    std::atomic<int> ran{0};
    std::mutex lock;
    std::condition_variable cv;
    for (int i = 0; i < 10; ++i) {
      used.Submit([&] {
        std::lock_guard<std::mutex> hold(lock);
        ran.fetch_add(1);
        cv.notify_one();
      });
    }
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return ran.load() == 10; });
    hold.unlock();
    waitUntilNoTaskIsUnfinished(used);
  }
  // 5 from the idle pool plus 2 from this one; the counter is not reset in between.
  EXPECT_EQ(ended.load(), 7);
}

TEST(ThreadPoolTest, EmptyTaskIsAFailedCheck) {
  // A failed check aborts its whole process, so it has to happen in a child for the signal and the
  // output to be examined here.
  const auto result = test::runRuntimeChild({"empty-task"});
  ASSERT_TRUE(result.started) << result.describe();
  EXPECT_EQ(result.signal, SIGABRT) << result.describe();
  EXPECT_NE(result.out.find("Drav check failed!"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n\nExpression: task != nullptr\n"), std::string::npos) << result.out;
}

// The pool's size follows the hardware threads alone; one hardware thread
// gets no pool.
TEST(ThreadPoolTest, SizesForTheHardwareThreads) {
  struct Case {
    uint32_t hardware;
    int32_t workers;
    int32_t concurrency;
  };
  // hardware_concurrency may return 0 when the count is unknown, and 0 is treated like 1. From 2
  // on there is one worker fewer than hardware threads, and the concurrency counts that one back
  // in: 8 gives 7 workers and 8.
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {8, 7, 8}};
  for (const Case& k : cases) {
    EXPECT_EQ(PoolWorkerCountFor(k.hardware), k.workers);
    int started = 0;
    const ThreadPool::ThreadStart start = [&started](std::function<void()> body) {
      ++started;
      return std::thread(std::move(body));
    };
    const std::unique_ptr<ThreadPool> pool = CreateThreadPool(k.hardware, start);
    EXPECT_EQ(pool != nullptr, k.workers > 0);
    EXPECT_EQ(started, k.workers);
    // For 0 and 1 hardware threads the pointer is null, and ConcurrencyOf has to answer 1 for it.
    EXPECT_EQ(ConcurrencyOf(pool.get()), k.concurrency);
  }
  const uint32_t hardware = std::thread::hardware_concurrency();
  EXPECT_EQ(GetConcurrency(), hardware < 2 ? 1 : static_cast<int32_t>(hardware));
  EXPECT_EQ(GetThreadPool() == nullptr, hardware < 2);
}

// A thread that cannot start, or memory that runs out, leaves no pool, one
// ERROR line and a concurrency of 1; the threads already started end.
TEST(ThreadPoolTest, CreationFailuresLeaveNoPool) {
  std::atomic<int> ended{0};
  int calls = 0;
  const ThreadPool::ThreadStart fourthFails = [&](std::function<void()> body) {
    // Eight hardware threads ask for 7 workers. Calls 1 to 3 start real threads and call 4 throws,
    // so creation has to end three running workers before it gives up.
    if (++calls == 4) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread([&ended, body = std::move(body)] {
      body();
      ended.fetch_add(1);
    });
  };
  const ThreadPool::ThreadStart outOfMemory = [](std::function<void()>) -> std::thread { throw std::bad_alloc(); };
  for (const auto& start : {fourthFails, outOfMemory}) {
    testing::ScopedLogCapture capture;
    const std::unique_ptr<ThreadPool> pool = CreateThreadPool(8, start);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(ConcurrencyOf(pool.get()), 1);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, logging::LogLevel::Error);
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the colon is left open.
    EXPECT_EQ(capture.lines()[0].text.rfind("Thread pool not created, running on one thread: ", 0), 0u)
        << capture.lines()[0].text;
  }
  EXPECT_EQ(ended.load(), 3);
}

TEST(ThreadPoolTest, SemaphoreWakesABlockedWaiter) {
  SpinSemaphore semaphore;
  // Signals sent before anyone waits are counted, not merged, so both waits below return at once.
  semaphore.Signal();
  semaphore.Signal();
  EXPECT_EQ(semaphore.Count(), 2);
  semaphore.Wait();
  semaphore.Wait();
  EXPECT_EQ(semaphore.Count(), 0);
  // A waiter that finds nothing spins, then blocks (the count goes
  // negative), and the next signal wakes it.
  std::thread waiter([&] { semaphore.Wait(); });
  while (semaphore.Count() >= 0) std::this_thread::yield();
  semaphore.Signal();
  waiter.join();
  EXPECT_EQ(semaphore.Count(), 0);
}

TEST(ThreadPoolTest, WorkerIndexIsPerThread) {
  int32_t* mine = GetWorkerIndexSlot();
  *mine = 3;
  int32_t* theirs = nullptr;
  int32_t theirValue = -1;
  // The value is copied inside the thread because its slot ends with it; afterwards only the
  // address is compared.
  std::thread([&] {
    theirs = GetWorkerIndexSlot();
    theirValue = *theirs;
  }).join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirValue, 0);
  EXPECT_EQ(*GetWorkerIndexSlot(), 3);
  *mine = 0;
}

}  // namespace
}  // namespace drav
