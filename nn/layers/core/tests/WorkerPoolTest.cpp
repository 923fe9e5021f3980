#include "nn/layers/core/WorkerPool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <limits>
#include <mutex>
#include <set>

#include <atomic>
#include <thread>
#include <vector>

#include "nn/layers/core/ParallelFor.h"
#include "support/testing/ScopedCores.h"

namespace vorn {
namespace {

struct Tally {
  std::vector<std::atomic<int>> hits;
  explicit Tally(int n) : hits(n) {}
  static void body(int index, void* context) {
    static_cast<Tally*>(context)->hits[index].fetch_add(1, std::memory_order_relaxed);
  }
  bool each_once() const {
    for (const auto& h : hits)
      if (h.load() != 1) return false;
    return true;
  }
};

// Which threads ran a loop's bodies, beside its tally.
struct Seen {
  std::mutex lock;
  std::set<std::thread::id> threads;
  Tally tally;
  explicit Seen(int n) : tally(n) {}
  static void body(int index, void* context) {
    auto* s = static_cast<Seen*>(context);
    Tally::body(index, &s->tally);
    std::lock_guard<std::mutex> hold(s->lock);
    s->threads.insert(std::this_thread::get_id());
  }
  bool caller_only() const { return threads == std::set<std::thread::id>{std::this_thread::get_id()}; }
};

TEST(WorkerPoolTest, EveryIndexRunsExactlyOnce) {
  WorkerPool pool;
  struct Case {
    int count;
    int threads;
  };
  for (const Case c : {Case{1, 4}, Case{3, 8}, Case{7, 2}, Case{64, 4}, Case{1000, 3}, Case{12544, 8}, Case{5, 1}}) {
    Tally tally(c.count);
    pool.run(c.count, c.threads, Tally::body, &tally);
    EXPECT_TRUE(tally.each_once()) << c.count << " on " << c.threads;
  }
  // Fewer threads after more: the extra workers stay out of the job.
  Tally tally(100);
  pool.run(100, 2, Tally::body, &tally);
  EXPECT_TRUE(tally.each_once());
  pool.run(0, 4, Tally::body, nullptr);
}

TEST(WorkerPoolTest, CallFromInsideABodyRunsWholeOnItsThread) {
  WorkerPool pool;
  struct Outer {
    WorkerPool* pool;
    std::vector<Tally> inner;
  };
  Outer outer{&pool, {}};
  outer.inner.reserve(8);
  for (int i = 0; i < 8; ++i) outer.inner.emplace_back(50);
  pool.run(
      8, 4,
      [](int index, void* context) {
        auto* o = static_cast<Outer*>(context);
        o->pool->run(50, 4, Tally::body, &o->inner[index]);
      },
      &outer);
  for (const Tally& t : outer.inner) EXPECT_TRUE(t.each_once());
}

TEST(WorkerPoolTest, CallersOnSeveralThreadsAllFinish) {
  WorkerPool pool;
  constexpr int kCallers = 6;
  std::vector<Tally> tallies;
  tallies.reserve(kCallers * 20);
  for (int i = 0; i < kCallers * 20; ++i) tallies.emplace_back(300);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int k = 0; k < 20; ++k) pool.run(300, 4, Tally::body, &tallies[c * 20 + k]);
    });
  for (std::thread& t : callers) t.join();
  for (const Tally& t : tallies) EXPECT_TRUE(t.each_once());
  EXPECT_LE(pool.worker_count(), 3);
}

// A thread held up inside one of a loop's last indices (descheduled, on a
// busy machine) holds back no other index: the tail is claimed one index
// at a time, so the other threads finish everything else while it waits.
// Here the held index waits for all the others to finish; a claim that also
// took indices after it would never end.
TEST(WorkerPoolTest, AThreadHeldInTheTailHoldsBackNoOtherIndex) {
  struct Held {
    int count;
    int held_index;
    std::atomic<int> finished{0};
    static void body(int index, void* context) {
      auto* h = static_cast<Held*>(context);
      if (index == h->held_index) {
        for (int seen = h->finished.load(); seen != h->count - 1; seen = h->finished.load()) h->finished.wait(seen);
        return;
      }
      h->finished.fetch_add(1);
      h->finished.notify_all();
    }
  };
  // The held index needs a second thread to finish the others.
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
  if (CPU_COUNT(&usable) < 2) GTEST_SKIP() << "one usable processor";
  WorkerPool pool;
  struct Case {
    int count;
    int threads;
    int held_index;  // among the last five: single claims on two threads or more
  };
  for (const Case c : {Case{1000, 4, 995}, Case{64, 2, 60}, Case{12544, 8, 12540}, Case{40, 3, 37}}) {
    Held held;
    held.count = c.count;
    held.held_index = c.held_index;
    pool.run(c.count, c.threads, Held::body, &held);
    EXPECT_EQ(held.finished.load(), c.count - 1) << c.count << " on " << c.threads;
  }
}

// A process kept to one processor runs every loop on the calling thread,
// whatever thread count it asks for: more threads would only take turns.
TEST(WorkerPoolTest, OneUsableProcessorKeepsLoopsOnTheCallingThread) {
  vantel::testing::ScopedCores one(1);
  ASSERT_TRUE(one.ok());
  WorkerPool pool;
  Seen seen(500);
  pool.run(500, 4, Seen::body, &seen);
  EXPECT_TRUE(seen.tally.each_once());
  EXPECT_TRUE(seen.caller_only());
}

// A caller that narrows its processors while a pool lives is kept to them
// without a new pool: from its next loop when that asks for another thread
// count, and by the check every few loops when it keeps the same one.
TEST(WorkerPoolTest, ACallerNarrowedLaterIsKeptToItsProcessors) {
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
  if (CPU_COUNT(&usable) < 2) GTEST_SKIP() << "one usable processor";
  WorkerPool pool;
  for (const bool same_thread_count : {false, true}) {
    SCOPED_TRACE(same_thread_count ? "same thread count" : "another thread count");
    // Learned while every processor was usable.
    Tally before(500);
    pool.run(500, 4, Tally::body, &before);
    ASSERT_TRUE(before.each_once());
    vantel::testing::ScopedCores one(1);
    ASSERT_TRUE(one.ok());
    if (same_thread_count)
      for (int k = 1; k < WorkerPool::kLoopsPerProcessorCheck; ++k) {
        Tally meanwhile(8);
        pool.run(8, 4, Tally::body, &meanwhile);
        ASSERT_TRUE(meanwhile.each_once());
      }
    Seen seen(500);
    pool.run(500, same_thread_count ? 4 : 3, Seen::body, &seen);
    EXPECT_TRUE(seen.tally.each_once());
    EXPECT_TRUE(seen.caller_only());
  }
}

// parallel_for told the work of an iteration: a loop below the inline bound
// never leaves the calling thread, whatever thread count it asks for, and
// counts and works whose product overflows a long are not taken as small.
TEST(WorkerPoolTest, LoopsOfLittleWorkStayOnTheCallingThread) {
  struct Case {
    int count;
    long work;
  };
  for (const Case c : {Case{64, kInlineWork / 64 - 1}, Case{1, kInlineWork - 1}, Case{5000, 0}}) {
    Seen seen(c.count);
    parallel_for(c.count, 8, c.work, Seen::body, &seen);
    EXPECT_TRUE(seen.tally.each_once()) << c.count;
    EXPECT_TRUE(seen.caller_only()) << c.count << " x " << c.work;
  }
  for (const Case c : {Case{64, kInlineWork / 64}, Case{3, std::numeric_limits<long>::max()}}) {
    Seen seen(c.count);
    parallel_for(c.count, 8, c.work, Seen::body, &seen);
    EXPECT_TRUE(seen.tally.each_once()) << c.count;
  }
}

}  // namespace
}  // namespace vorn
