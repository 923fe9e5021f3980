#include "addons/scene/common/MemoryAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using tarvo::engine::kMemoryBlockSizes;
using tarvo::engine::MemoryAllocator;
using tarvo::engine::MemoryBlock;

namespace {

bool allZero(const MemoryBlock& block) {
  const auto* bytes = static_cast<const uint8_t*>(block.data);
  return std::all_of(bytes, bytes + block.size, [](uint8_t b) { return b == 0; });
}

uint8_t* bytesOf(const MemoryBlock& block) { return static_cast<uint8_t*>(block.data); }

struct SizeRow {
  uint32_t size;
  uint32_t classSize;  // 0: a heap block
};

}  // namespace

// Each row on a fresh allocator: two blocks of the size, then a release and a
// reuse. Class blocks are cut from one chunk in address order, so the second
// lies exactly one class size after the first; heap blocks open no chunk.
TEST(SceneMemoryAllocatorTest, SizesTakeTheirClassOrTheHeapWithIdsZeroFillAndFind) {
  const SizeRow rows[] = {
      {1, 16},    {16, 16},   {17, 32},   {32, 32},   {33, 64},   {64, 64},   {65, 96},      {96, 96},
      {97, 128},  {128, 128}, {129, 160}, {160, 160}, {161, 192}, {192, 192}, {193, 224},    {224, 224},
      {225, 256}, {256, 256}, {257, 320}, {320, 320}, {321, 384}, {384, 384}, {385, 448},    {448, 448},
      {449, 512}, {512, 512}, {513, 640}, {640, 640}, {641, 0},   {642, 0},   {1u << 20, 0},
  };
  for (const SizeRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "size " << row.size);
    MemoryAllocator memory;
    const MemoryBlock first = memory.allocate(row.size);
    const MemoryBlock second = memory.allocate(row.size);
    ASSERT_NE(first.data, nullptr);
    ASSERT_NE(second.data, nullptr);
    EXPECT_EQ(first.size, row.size);
    EXPECT_EQ(first.memoryId, 0u);
    EXPECT_EQ(second.memoryId, 1u);
    EXPECT_TRUE(allZero(first));
    EXPECT_TRUE(allZero(second));
    if (row.classSize != 0) {
      EXPECT_EQ(memory.chunkCount(), 1u);
      EXPECT_EQ(bytesOf(second), bytesOf(first) + row.classSize);
    } else {
      EXPECT_EQ(memory.chunkCount(), 0u);
    }
    EXPECT_EQ(memory.find(0), first);
    EXPECT_EQ(memory.find(1), second);

    // Dirty the block, release it: the next block of the size is zero-filled
    // again (at the same address for a class block), under a new id.
    std::memset(first.data, 0xAB, first.size);
    memory.release(first);
    EXPECT_TRUE(memory.find(0).empty());
    const MemoryBlock reused = memory.allocate(row.size);
    ASSERT_NE(reused.data, nullptr);
    EXPECT_EQ(reused.memoryId, 2u);
    EXPECT_TRUE(allZero(reused));
    if (row.classSize != 0) {
      EXPECT_EQ(reused.data, first.data);
    }
    EXPECT_EQ(memory.find(2), reused);
    EXPECT_TRUE(memory.find(0).empty());
    memory.release(second);
    memory.release(reused);
  }
}

TEST(SceneMemoryAllocatorTest, SizeZeroIsNoBlockAndUsesNoId) {
  MemoryAllocator memory;
  EXPECT_TRUE(memory.allocate(0).empty());
  const MemoryBlock block = memory.allocate(8);
  EXPECT_EQ(block.memoryId, 0u);
  memory.release(block);
}

TEST(SceneMemoryAllocatorTest, ABlockLivesUntilItsLastReference) {
  MemoryAllocator memory;
  const MemoryBlock block = memory.allocate(100);
  EXPECT_TRUE(memory.retain(block.data));
  memory.release(block);
  EXPECT_EQ(memory.find(block.memoryId), block);  // one reference left
  // Still live, so another block of its class lies elsewhere.
  const MemoryBlock other = memory.allocate(100);
  EXPECT_NE(other.data, block.data);
  memory.release(block);
  EXPECT_TRUE(memory.find(block.memoryId).empty());
  EXPECT_FALSE(memory.retain(block.data));  // no live block starts there now
  // A release of a freed or unknown block changes nothing.
  memory.release(block);
  int outside = 0;
  memory.release(MemoryBlock{4, 0, &outside});
  memory.release(MemoryBlock{});
  EXPECT_EQ(memory.find(other.memoryId), other);
  const MemoryBlock again = memory.allocate(100);
  EXPECT_EQ(again.data, block.data);
  memory.release(again);
  memory.release(other);
}

// An id is never handed out twice, even when the address comes back every time.
TEST(SceneMemoryAllocatorTest, ReuseAlwaysGivesANewIdAndForgetsTheOld) {
  MemoryAllocator memory;
  const MemoryBlock first = memory.allocate(48);
  memory.release(first);
  for (uint32_t round = 1; round <= 100; ++round) {
    const MemoryBlock block = memory.allocate(48);
    ASSERT_EQ(block.data, first.data);
    ASSERT_EQ(block.memoryId, round);
    ASSERT_TRUE(memory.find(round - 1).empty());
    memory.release(block);
  }
}

// The 26th 640-byte block opens a second chunk (25 fit in one), and the chunk
// table grows past its first 128 entries without losing a chunk.
TEST(SceneMemoryAllocatorTest, ChunksOpenWhenAClassRunsOutAndTheTableGrows) {
  MemoryAllocator memory;
  std::vector<MemoryBlock> blocks;
  for (int i = 0; i < 25; ++i) blocks.push_back(memory.allocate(640));
  EXPECT_EQ(memory.chunkCount(), 1u);
  blocks.push_back(memory.allocate(640));
  EXPECT_EQ(memory.chunkCount(), 2u);
  while (blocks.size() < 25 * 130) blocks.push_back(memory.allocate(640));
  EXPECT_EQ(memory.chunkCount(), 130u);
  std::set<uint8_t*> starts;
  for (const MemoryBlock& block : blocks) {
    ASSERT_TRUE(allZero(block));
    std::memset(block.data, 0x5A, block.size);  // overlapping blocks would show in ASan or below
    starts.insert(bytesOf(block));
  }
  ASSERT_EQ(starts.size(), blocks.size());
  for (auto it = starts.begin(); std::next(it) != starts.end(); ++it) ASSERT_GE(*std::next(it) - *it, 640);
  for (const MemoryBlock& block : blocks) memory.release(block);
}

// A descriptor that views a block from its start carries memory id 0; its
// release must drop the block's own id entry, never that of block 0.
TEST(SceneMemoryAllocatorTest, AViewDescriptorReleasesTheBlockItStartsAt) {
  MemoryAllocator memory;
  const MemoryBlock zero = memory.allocate(32);
  const MemoryBlock block = memory.allocate(200);
  ASSERT_TRUE(memory.retain(block.data));
  memory.release(block);  // its first holder goes; the view keeps it
  EXPECT_EQ(memory.find(block.memoryId), block);
  memory.release(MemoryBlock{64, 0, block.data});
  EXPECT_TRUE(memory.find(block.memoryId).empty());
  EXPECT_EQ(memory.find(0), zero);
  memory.release(zero);
}

TEST(SceneMemoryAllocatorTest, ResetForgetsTheClassBlocksItFreesAndKeepsHeapBlocks) {
  MemoryAllocator memory;
  const MemoryBlock small = memory.allocate(10);
  const MemoryBlock large = memory.allocate(1000);
  std::memset(large.data, 0x11, large.size);
  memory.reset();
  EXPECT_EQ(memory.chunkCount(), 0u);
  EXPECT_TRUE(memory.find(small.memoryId).empty());
  EXPECT_FALSE(memory.retain(small.data));
  memory.release(small);  // its chunk is gone: ignored, never put on a free list
  EXPECT_EQ(memory.find(large.memoryId), large);
  EXPECT_EQ(static_cast<uint8_t*>(large.data)[999], 0x11);
  const MemoryBlock fresh = memory.allocate(10);
  EXPECT_EQ(fresh.memoryId, 2u);
  EXPECT_TRUE(allZero(fresh));
  memory.release(fresh);
  memory.release(large);
}

// Heap blocks that are still referenced when the allocator goes are freed
// with it (LeakSanitizer would report them otherwise).
TEST(SceneMemoryAllocatorTest, DestructionFreesWhatIsStillLive) {
  MemoryAllocator memory;
  memory.allocate(5000);
  memory.allocate(20);
}

// Four threads allocate, fill, check and release 10,000 blocks each, a few
// dozen live at a time, across classes and the heap. Live blocks never
// overlap, each keeps what its thread wrote, ids are all distinct, and find
// sees each live block.
TEST(SceneMemoryAllocatorTest, FourThreadsShareOneAllocator) {
  constexpr int kThreads = 4;
  constexpr int kBlocksPerThread = 10000;
  constexpr size_t kLivePerThread = 40;
  const uint32_t sizes[] = {1, 16, 17, 100, 256, 320, 511, 640, 641, 3000};
  MemoryAllocator memory;
  std::mutex liveMutex;
  std::map<uintptr_t, uintptr_t> liveRanges;  // start -> end, across threads
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::string> faults(kThreads);

  auto worker = [&](int t) {
    std::vector<MemoryBlock> live;
    const uint8_t tag = static_cast<uint8_t>(0x10 + t);
    auto drop = [&](size_t index) {
      const MemoryBlock block = live[index];
      const auto* bytes = bytesOf(block);
      if (!std::all_of(bytes, bytes + block.size, [&](uint8_t b) { return b == tag; })) {
        faults[t] = "a live block lost its bytes";
      }
      {
        std::lock_guard lock(liveMutex);
        liveRanges.erase(reinterpret_cast<uintptr_t>(block.data));
      }
      memory.release(block);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
    };
    for (int i = 0; i < kBlocksPerThread; ++i) {
      const MemoryBlock block = memory.allocate(sizes[(i * 7 + t) % std::size(sizes)]);
      if (block.data == nullptr || !allZero(block)) {
        faults[t] = "a block came back null or dirty";
        return;
      }
      const uintptr_t start = reinterpret_cast<uintptr_t>(block.data);
      {
        std::lock_guard lock(liveMutex);
        const auto next = liveRanges.lower_bound(start);
        const bool overlapsNext = next != liveRanges.end() && next->first < start + block.size;
        const bool overlapsPrevious = next != liveRanges.begin() && std::prev(next)->second > start;
        if (overlapsNext || overlapsPrevious) faults[t] = "two live blocks overlap";
        liveRanges[start] = start + block.size;
      }
      std::memset(block.data, tag, block.size);
      ids[t].push_back(block.memoryId);
      live.push_back(block);
      if (memory.find(block.memoryId) != block) faults[t] = "find missed a live block";
      if (live.size() > kLivePerThread) drop((static_cast<size_t>(i) * 13) % live.size());
    }
    while (!live.empty()) drop(live.size() - 1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread& thread : threads) thread.join();

  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
  std::set<uint32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t{kThreads} * kBlocksPerThread);
  EXPECT_EQ(*all.rbegin(), uint32_t{kThreads * kBlocksPerThread - 1});
}

// A block viewed by several holders (an owner and buffers whose deleters run
// on other threads) returns to its class only when the last one lets go.
TEST(SceneMemoryAllocatorTest, ReferencesDroppedOnOtherThreadsFreeTheBlockOnlyAtTheLast) {
  MemoryAllocator memory;
  const MemoryBlock block = memory.allocate(64);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(memory.retain(block.data));
  memory.release(block);
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) holders.emplace_back([&] { memory.release(block); });
  for (std::thread& holder : holders) holder.join();
  EXPECT_EQ(memory.find(block.memoryId), block);
  std::thread last([&] { memory.release(block); });
  last.join();
  EXPECT_TRUE(memory.find(block.memoryId).empty());
  const MemoryBlock next = memory.allocate(64);
  EXPECT_EQ(next.data, block.data);
  memory.release(next);
}
