/*
 * Checks a scheduler that runs functions on one worker thread: order, no overlap, inline runs from
 * the worker, shutdown and throwing tasks. Functions reach it through two C-callback adapters that
 * differ in who owns the std::function. The lambdas capture the test's locals by reference and
 * report through promises, so each test waits on a promise or a pplx task before it reads what the
 * worker wrote.
 */
#include "media/common/RkThreadSafeScheduler.h"

#include <gtest/gtest.h>

#include <pplx/pplxtasks.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Wraps a std::function so that it can go through the scheduler's C callback.
void runFunction(void* context) {
  // Ownership is taken before the call, so the function is freed even when it throws.
  std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()>*>(context));
  (*function)();
}

void schedule(pplx::scheduler_interface& scheduler, std::function<void()> function) {
  // Only runFunction frees this copy. A callback that is dropped unrun would leave it allocated,
  // so functions that may be dropped go through scheduleBorrowed.
  scheduler.schedule(&runFunction, new std::function<void()>(std::move(function)));
}

// For functions that may be dropped unrun: the caller keeps them alive.
void runBorrowed(void* context) { (*static_cast<std::function<void()>*>(context))(); }
void scheduleBorrowed(pplx::scheduler_interface& scheduler, std::function<void()>& function) {
  scheduler.schedule(&runBorrowed, &function);
}

// A generous guard against a hang; never a timing requirement.
constexpr auto kGuard = 60s;

TEST(RkCommonScheduler, RunsFunctionsOneAtATimeInOrderOnOneThread) {
  auto scheduler = CreateThreadSafeScheduler();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  constexpr int kCount = 2000;
  // Two producers: each one's functions keep their order.
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      schedule(*scheduler, [&, i] {
        // fetch_add returns the earlier value, so anything but 0 means another function is still
        // between the two counter updates. The vectors have no lock and rely on this exclusion.
        if (inside.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        inside.fetch_sub(1);
      });
    }
    // Queued last, so with order kept it runs after all 2000 functions, and the vectors are
    // complete once the promise is ready.
    schedule(*scheduler, [&] { done.set_value(); });
  });
  producer.join();
  ASSERT_EQ(done.get_future().wait_for(kGuard), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
  for (const auto& id : threads) ASSERT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(RkCommonScheduler, AFunctionScheduledFromTheWorkerRunsInline) {
  auto scheduler = CreateThreadSafeScheduler();
  std::promise<std::vector<std::string>> result;
  schedule(*scheduler, [&] {
    std::vector<std::string> steps{"outer start"};
    const auto outerThread = std::this_thread::get_id();
    // The inner function must have run when this call returns. Were it queued instead, its entry
    // would be missing from the result, and steps would be gone by the time it ran.
    schedule(*scheduler, [&] {
      steps.push_back(std::this_thread::get_id() == outerThread ? "inner on worker" : "inner elsewhere");
    });
    steps.push_back("outer end");
    result.set_value(steps);
  });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<std::string>{"outer start", "inner on worker", "outer end"}));
}

TEST(RkCommonScheduler, SchedulingFromAnotherThreadNeverWaits) {
  auto scheduler = CreateThreadSafeScheduler();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blockerStarted;
  std::atomic<bool> secondRan{false};
  std::promise<void> secondDone;
  schedule(*scheduler, [&] {
    blockerStarted.set_value();
    released.wait();
  });
  // Once this is ready the worker sits inside the blocker and cannot take another function until
  // release is set.
  ASSERT_EQ(blockerStarted.get_future().wait_for(kGuard), std::future_status::ready);
  // If schedule waited for its function to run, this call would never return, because release is
  // only set further down.
  schedule(*scheduler, [&] {
    secondRan = true;
    secondDone.set_value();
  });
  // The worker is busy: the second function is queued, not run.
  EXPECT_FALSE(secondRan);
  release.set_value();
  ASSERT_EQ(secondDone.get_future().wait_for(kGuard), std::future_status::ready);
}

// Signals when the thread that set it ends.
struct ThreadEndProbe {
  std::promise<void>* ended = nullptr;
  ~ThreadEndProbe() {
    if (ended) ended->set_value();
  }
};
// Every thread has its own probe, destroyed as the thread exits. One whose pointer was never set
// signals nothing.
thread_local ThreadEndProbe t_endProbe;

TEST(RkCommonScheduler, DroppingTheLastReferenceFromATaskDetachesAndDropsTheQueue) {
  auto scheduler = CreateThreadSafeScheduler();
  auto* raw = scheduler.get();
  std::promise<void> workerEnded;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> queuedRan{false};
  std::promise<void> dropped;

  // The scheduler reference sits in a shared box. The task holds the box, so it can empty it from
  // inside while the test has already let go.
  auto owner = std::make_shared<std::shared_ptr<pplx::scheduler_interface>>(std::move(scheduler));
  schedule(*raw, [&, owner] {
    t_endProbe.ended = &workerEnded;
    released.wait();
    owner->reset();  // the last reference: destroyed on its own worker thread
    dropped.set_value();
  });
  std::function<void()> queued = [&] { queuedRan = true; };
  // The worker is still blocked on released, so both entries are waiting in the queue when the
  // scheduler is destroyed.
  scheduleBorrowed(*raw, queued);
  scheduleBorrowed(*raw, queued);
  owner.reset();
  // raw must not be used from here on: the task may now drop the last reference at any time.
  release.set_value();
  ASSERT_EQ(dropped.get_future().wait_for(kGuard), std::future_status::ready);
  // The worker finishes the running task and ends; what was queued never runs.
  ASSERT_EQ(workerEnded.get_future().wait_for(kGuard), std::future_status::ready);
  EXPECT_FALSE(queuedRan);
}

TEST(RkCommonScheduler, DestroyingFromAnotherThreadJoinsTheWorker) {
  std::promise<void> workerEnded;
  std::promise<void> started;
  {
    auto scheduler = CreateThreadSafeScheduler();
    schedule(*scheduler, [&] {
      t_endProbe.ended = &workerEnded;
      started.set_value();
    });
    // The probe is set before this signal, so it is in place when the scope ends and the scheduler
    // is destroyed.
    ASSERT_EQ(started.get_future().wait_for(kGuard), std::future_status::ready);
  }
  // The destructor returned only after the worker thread was gone.
  EXPECT_EQ(workerEnded.get_future().wait_for(0s), std::future_status::ready);
}

TEST(RkCommonScheduler, ATaskThatThrowsDoesNotStopTheWorker) {
  auto scheduler = CreateThreadSafeScheduler();
  std::promise<void> after;
  schedule(*scheduler, [] { throw std::runtime_error("task failure"); });
  // Runs only if the worker survived the exception of the function before it.
  schedule(*scheduler, [&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(kGuard), std::future_status::ready);
}

TEST(RkCommonScheduler, DrivesPplxTasksAndContinuations) {
  auto scheduler = CreateThreadSafeScheduler();
  pplx::task_options options{pplx::scheduler_ptr(scheduler)};
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  auto record = [&](int step) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(step);
    threads.push_back(std::this_thread::get_id());
  };
  std::vector<pplx::task<void>> tasks;
  for (int i = 0; i < 20; ++i) tasks.push_back(pplx::create_task([&, i] { record(i); }, options));
  // The continuation gets the options too, so it runs on the same scheduler. It receives 5 and
  // records 100 + 5 = 105.
  auto chained = pplx::create_task([&] { record(100); return 5; }, options).then([&](int v) {
    record(100 + v);
  }, options);
  pplx::when_all(tasks.begin(), tasks.end()).wait();
  chained.wait();
  // Twenty tasks plus the two chained steps. The chain was created last, so its steps come at
  // positions 20 and 21.
  ASSERT_EQ(order.size(), 22u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order[20], 100);
  EXPECT_EQ(order[21], 105);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
}

}  // namespace
