/*
 * Takes Thread through start, restart, delayed start, cancellation, joins from outside and within,
 * and destruction while the target runs, then checks the bound-call functor and the spin lock.
 * Promises and atomics hold a target back until the main thread has reached the state under test.
 */
#include "base/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/thread/SpinLock.h"

using halden::comm::RunnableFunctor;
using halden::comm::Thread;
using namespace std::chrono_literals;

namespace {

// Generous guard against a hang; never a limit on how fast things are.
constexpr auto kGuard = 30s;

}  // namespace

TEST(BaseThreadTest, StartRunsTheTargetAndAStartWhileRunningDoesNothing) {
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Thread thread(new RunnableFunctor([&] {
    ++runs;
    released.wait();
  }));
  EXPECT_FALSE(thread.isRunning());
  thread.start();
  // Certain even before the target begins: start marks the record as running before it creates the
  // thread.
  EXPECT_TRUE(thread.isRunning());
  thread.start();
  EXPECT_EQ(thread.startAfter(0), -1);
  release.set_value();
  thread.join();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(runs.load(), 1);

  // Ended, it can be started again.
  thread.start();
  thread.join();
  EXPECT_EQ(runs.load(), 2);
}

TEST(BaseThreadTest, JoinWaitsForTheTargetToEnd) {
  std::atomic<bool> done{false};
  std::atomic<bool> go{false};
  Thread thread(new RunnableFunctor([&] {
    while (!go.load()) std::this_thread::yield();
    done = true;
  }));
  thread.start();
  std::thread releaser([&] {
    // Gives the main thread time to enter join while the target spins; the check holds in either
    // order, since done is set before the thread ends.
    std::this_thread::sleep_for(20ms);
    go = true;
  });
  thread.join();
  EXPECT_TRUE(done.load());
  releaser.join();
}

TEST(BaseThreadTest, DelayedWorkRunsAfterItsObjectIsGone) {
  auto ran = std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
  auto future = ran->get_future();
  const auto started = std::chrono::steady_clock::now();
  {
    Thread oneShot(new RunnableFunctor([ran] { ran->set_value(std::chrono::steady_clock::now()); }));
    // The start raises the record's count from 1 to 2, so the destructor leaves 1 and the thread
    // keeps the target alive.
    ASSERT_EQ(oneShot.startAfter(50), 0);
  }
  ASSERT_EQ(future.wait_for(kGuard), std::future_status::ready);
  EXPECT_GE(future.get() - started, 50ms);
}

TEST(BaseThreadTest, ACancelledDelayedStartNeverRuns) {
  std::atomic<bool> ran{false};
  Thread thread(new RunnableFunctor([&] { ran = true; }), true);
  ASSERT_EQ(thread.startAfter(60000), 0);
  // Works before or during the wait: the thread finds the cancel flag set, or the notification
  // ends its wait, so join need not last 60 seconds.
  thread.cancelAfter();
  thread.join();
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(thread.isRunning());
}

TEST(BaseThreadTest, JoinFromTheThreadItselfReturnsAtOnce) {
  std::promise<void> joined;
  Thread* self = nullptr;
  std::promise<void> ready;
  Thread thread(new RunnableFunctor([&] {
    ready.get_future().wait();
    self->join();  // would wait for itself forever
    joined.set_value();
  }));
  self = &thread;
  thread.start();
  ready.set_value();
  auto f = joined.get_future();
  ASSERT_EQ(f.wait_for(kGuard), std::future_status::ready);
  // The inner join returned without marking a join in progress, so this one may still wait for the
  // thread.
  thread.join();
}

TEST(BaseThreadTest, ObjectDestroyedWhileItsThreadRuns) {
  std::promise<void> finished;
  auto done = finished.get_future();
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    Thread thread(new RunnableFunctor([&finished, released] {
      released.wait();
      finished.set_value();
    }));
    thread.start();
  }
  // Set only after the block, so the destructor has run while the target was held back.
  release.set_value();
  ASSERT_EQ(done.wait_for(kGuard), std::future_status::ready);
}

TEST(BaseThreadTest, FunctorFormsCallTheMemberWithTheirCopiedStrings) {
  struct Target {
    std::string seen;
    void none() { seen = "none"; }
    void one(const std::string& a) { seen = a; }
    void three(const std::string& a, const std::string& b, const std::string& c) { seen = a + b + c; }
  } target;
  {
    std::string temp = "copied";
    RunnableFunctor f(&target, &Target::one, temp);
    temp = "changed";
    f.run();
    EXPECT_EQ(target.seen, "copied");
  }
  RunnableFunctor(&target, &Target::three, "a", "b", "c").run();
  EXPECT_EQ(target.seen, "abc");
  RunnableFunctor(&target, &Target::none).run();
  EXPECT_EQ(target.seen, "none");
}

TEST(BaseThreadSpinLockTest, GuardsACounterAcrossThreads) {
  halden::comm::SpinLock lock;
  // Not atomic, so the lock alone keeps increments from being lost: 4 workers of 50000 rounds must
  // give 200000.
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        std::lock_guard<halden::comm::SpinLock> guard(lock);
        ++counter;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 200000);
  EXPECT_FALSE(lock.islocked());
  EXPECT_TRUE(lock.try_lock());
  // The lock is not recursive: its holder's second try fails too.
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
}
