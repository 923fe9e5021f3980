/*
 * Drives the registry's 30-minute pruning with a hand-set clock and counts the values the clean-up
 * frees. The tick source is shared by the whole process, so the test puts the earlier one back.
 */
#include "base/thread/ThreadLocalRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using halden::comm::ThreadLocalSlot;

namespace {

std::atomic<int> g_freed{0};
void countAndFree(void* p) {
  ++g_freed;
  std::free(p);
}

uint64_t g_tick = 0;
uint64_t fakeTick() { return g_tick; }

constexpr uint64_t kMinute = 60 * 1000;

}  // namespace

TEST(BaseThreadLocalRegistryTest, ValuesOfEndedThreadsAreFreedAtTheFirstStoreAfter30Minutes) {
  auto previous = halden::comm::setRegistryTickSource(fakeTick);
  ThreadLocalSlot slot(countAndFree);
  g_tick = 1000000000000ull;  // far after any pruning so far
  g_freed = 0;

  void* mine = std::malloc(8);
  slot.set(mine);  // starts the 30-minute period
  // The store above may itself have pruned leftovers, so counting starts anew.
  g_freed = 0;

  std::thread([&] { slot.set(std::malloc(8)); }).join();  // stored and left behind
  std::thread([&] {
    void* p = std::malloc(8);
    slot.set(p);
    // Storing null erases this thread's entry, so pruning cannot free p again.
    slot.set(nullptr);  // taken back and freed by its owner
    std::free(p);
  }).join();

  // 29 minutes are 1740000 ms, below the limit of 1800000; the minute added later reaches it
  // exactly, which is enough to prune.
  g_tick += 29 * kMinute;
  slot.set(mine);
  EXPECT_EQ(g_freed.load(), 0);

  g_tick += 1 * kMinute;
  slot.set(mine);
  EXPECT_EQ(g_freed.load(), 1);  // only the ended thread's value; ours stays
  EXPECT_EQ(slot.get(), mine);

  g_tick += 31 * kMinute;
  slot.set(mine);
  EXPECT_EQ(g_freed.load(), 1);

  slot.set(nullptr);
  std::free(mine);
  halden::comm::setRegistryTickSource(previous);
}

TEST(BaseThreadLocalRegistryTest, NullSlotOrCleanupIsIgnored) {
  halden::comm::registryStore(nullptr, countAndFree, nullptr);
  int local = 0;
  halden::comm::registryStore(&local, nullptr, &local);
  ThreadLocalSlot slot(countAndFree);
  EXPECT_EQ(slot.get(), nullptr);
}
