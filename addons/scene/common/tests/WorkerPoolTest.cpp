#include "addons/scene/common/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using tarvo::engine::WorkerPool;

namespace {

// A gate that tasks wait at until the test opens it, counting who arrived.
class Gate {
 public:
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void waitForArrivals(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

}  // namespace

// Each task writes its own slot; waitAll is what orders those writes before
// the sum (ThreadSanitizer checks that it does).
TEST(SceneWorkerPoolTest, TenThousandTasksAllRunBeforeWaitAllReturns) {
  WorkerPool pool(4);
  EXPECT_EQ(pool.workerCount(), 4u);
  constexpr int kTasks = 10000;
  std::vector<uint64_t> slots(kTasks, 0);
  std::vector<WorkerPool::Task> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back([&slots, i] { slots[i] = static_cast<uint64_t>(i) + 1; });
  for (int round = 0; round < 3; ++round) {
    std::fill(slots.begin(), slots.end(), 0);
    ASSERT_TRUE(pool.submit(tasks));
    pool.waitAll();
    EXPECT_EQ(std::accumulate(slots.begin(), slots.end(), uint64_t{0}), uint64_t{kTasks} * (kTasks + 1) / 2);
    // Every worker that ran stays listed, none of them busy.
    EXPECT_EQ(pool.busyWorkers(), 0u);
    EXPECT_GE(pool.knownWorkers(), 1u);
    EXPECT_LE(pool.knownWorkers(), 4u);
  }
}

TEST(SceneWorkerPoolTest, WaitAllWithNothingSubmittedReturns) {
  WorkerPool pool(4);
  pool.waitAll();  // at once, even before any worker has looked at the queue
  ASSERT_TRUE(pool.submit({}));
  pool.waitAll();
  EXPECT_EQ(pool.busyWorkers(), 0u);
}

TEST(SceneWorkerPoolTest, WaitAllWaitsForARunningTask) {
  WorkerPool pool(2);
  Gate gate;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(pool.submit({[&] {
    gate.arriveAndWait();
    finished = true;
  }}));
  gate.waitForArrivals(1);
  std::thread opener([&] { gate.open(); });
  pool.waitAll();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(pool.busyWorkers(), 0u);
  opener.join();
}

// Four tasks hold the four workers at a gate with more tasks queued behind
// them. stop (on another thread, as it joins the held workers) sets the flag
// and wakes the waiter; only then does the gate open. The held tasks finish,
// the queued ones never run, and the stopped pool refuses new work.
TEST(SceneWorkerPoolTest, StopWithTasksQueuedDropsThemAndRefusesLaterSubmits) {
  WorkerPool pool(4);
  Gate gate;
  std::atomic<int> heldFinished{0};
  std::atomic<int> queuedRan{0};
  std::vector<WorkerPool::Task> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back([&] {
      gate.arriveAndWait();
      ++heldFinished;
    });
  }
  for (int i = 0; i < 100; ++i) tasks.push_back([&] { ++queuedRan; });
  ASSERT_TRUE(pool.submit(tasks));
  gate.waitForArrivals(4);

  std::thread stopper([&] { pool.stop(); });
  pool.waitAll();  // returns only once the pool is stopped: the queue is not empty
  gate.open();
  stopper.join();

  EXPECT_EQ(heldFinished.load(), 4);
  EXPECT_EQ(queuedRan.load(), 0);
  EXPECT_FALSE(pool.submit({[&] { ++queuedRan; }}));
  pool.waitAll();
  pool.stop();  // a second stop does nothing
  EXPECT_EQ(queuedRan.load(), 0);
}

// Destroyed with a batch in flight: the threads end, the tasks not taken are
// dropped with what they hold (LeakSanitizer would see a lost capture).
TEST(SceneWorkerPoolTest, DestroyingABusyPoolEndsItsThreadsAndDropsTheQueue) {
  std::atomic<int> ran{0};
  auto held = std::make_shared<int>(7);
  {
    WorkerPool pool(4);
    std::vector<WorkerPool::Task> tasks(64, [&ran, held] { ++ran; });
    ASSERT_TRUE(pool.submit(tasks));
  }
  EXPECT_LE(ran.load(), 64);
  EXPECT_EQ(held.use_count(), 1);
}
