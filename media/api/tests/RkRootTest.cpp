// Reference counting of every SDK object: atomic counts, one deletion at the
// last release, wherever the holders drop their references.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/RkCountingRoot.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;

TEST(RkRoot, CountsFromOneAndDeletesAtZero) {
  std::atomic<int> destroyed{0};
  IRkRoot* object = new RkCountingRoot(destroyed);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

// 8 threads each take and drop 10,000 references on one object while the
// creator holds its own: the object survives them all and is deleted exactly
// once, by the creator's last release (ASan would see a second deletion or a
// use after it).
TEST(RkRoot, EightThreadsOfPairsLeaveTheCountWhereItWas) {
  constexpr int kThreads = 8;
  constexpr int kPairs = 10000;
  std::atomic<int> destroyed{0};
  auto* object = new RkCountingRoot(destroyed);
  std::atomic<int> lowest{1 << 30};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPairs; ++i) {
        const int32_t raised = object->AddRef();
        const int32_t dropped = object->Release();
        int seen = lowest.load();
        while (std::min(raised, dropped) < seen && !lowest.compare_exchange_weak(seen, std::min(raised, dropped))) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_GE(lowest.load(), 1) << "the count fell to 0 while the creator still held its reference";
  EXPECT_EQ(object->count(), 1);
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

// The last reference may go on any of the threads: whichever drops it
// deletes, once.
TEST(RkRoot, TheLastOfManyThreadsDeletes) {
  constexpr int kThreads = 8;
  std::atomic<int> destroyed{0};
  auto* object = new RkCountingRoot(destroyed);
  for (int t = 1; t < kThreads; ++t) object->AddRef();
  std::atomic<int> zeros{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      if (object->Release() == 0) zeros.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(zeros.load(), 1);
  EXPECT_EQ(destroyed.load(), 1);
}

// The factories are process-wide: every getter hands out one object.
TEST(RkRoot, GettersHandOutOneFactoryEach) {
  EXPECT_EQ(RkGetUtilsFactory(), RkGetUtilsFactory());
  EXPECT_EQ(RkGetAssetFactory(), RkGetAssetFactory());
  EXPECT_EQ(RkGetRkVideoFrameBufferFactory(), RkGetRkVideoFrameBufferFactory());
  EXPECT_EQ(RkGetDownloadProxyFactory(), RkGetDownloadProxyFactory());
  ASSERT_EQ(RkGetPlayerFactory(), RkGetPlayerFactory());
  IRkPlayer* player = RkGetPlayerFactory()->CreatePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Release(), 0) << "the caller's one reference";
}

}  // namespace
