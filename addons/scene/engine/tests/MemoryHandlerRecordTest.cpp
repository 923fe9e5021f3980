#include "addons/scene/engine/MemoryHandlerRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/NativeValue.h"

using tarvo::engine::EngineOwner;
using tarvo::engine::Handler;
using tarvo::engine::HandlerAllocator;
using tarvo::engine::MemoryAllocator;
using tarvo::engine::MemoryBlock;
using tarvo::engine::MemoryHandlerRecord;

namespace {

// A kind that builds its object from an entry count, as several engine kinds
// do: allocate takes the count and asks for 12 bytes per entry.
class CountedKind : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;
  void* allocate(uint32_t entries) override { return MemoryHandlerRecord::allocate(entries * 12); }
};

class MemoryRecordFixture : public testing::Test {
 protected:
  ~MemoryRecordFixture() override { owner_->releaseReference(); }

  MemoryAllocator memory_;
  EngineOwner* owner_ = new EngineOwner(memory_);
};

}  // namespace

using SceneMemoryHandlerRecordTest = MemoryRecordFixture;

// A record's block comes from the owner's memory with an id JavaScript can
// name, and goes back when the record is destroyed.
TEST_F(SceneMemoryHandlerRecordTest, ARecordOwnsItsBlockUntilItIsDestroyed) {
  HandlerAllocator<CountedKind> kinds(owner_);
  CountedKind* record = kinds.allocate();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->memoryBlock().empty());
  void* data = record->allocate(5);  // through the kind's own override: 60 bytes
  ASSERT_NE(data, nullptr);
  const MemoryBlock block = record->memoryBlock();
  EXPECT_EQ(block.size, 60u);
  EXPECT_EQ(block.data, data);
  EXPECT_EQ(memory_.find(block.memoryId), block);
  EXPECT_FALSE(record->adopted());

  kinds.destroy(record->handler());
  EXPECT_TRUE(memory_.find(block.memoryId).empty());
  EXPECT_EQ(owner_->referenceCount(), 1);
}

// A record that adopts a region of a block it has retained releases that
// reference by the block's start. The block lives on with its first holder,
// and when the adopter's release is the last one the block's own id goes
// with it, not the id 0 the adopted descriptor carries.
TEST_F(SceneMemoryHandlerRecordTest, AnAdoptedRegionReleasesItsBlockByItsStart) {
  HandlerAllocator<MemoryHandlerRecord> records(owner_);
  const MemoryBlock zero = memory_.allocate(16);  // id 0 belongs to another block
  const MemoryBlock block = memory_.allocate(256);
  auto* base = static_cast<uint8_t*>(block.data);
  std::memset(base, 0x42, block.size);

  for (bool firstHolderLeavesFirst : {false, true}) {
    SCOPED_TRACE(firstHolderLeavesFirst ? "first holder leaves first" : "adopter leaves first");
    const MemoryBlock mine = firstHolderLeavesFirst ? memory_.allocate(256) : block;
    auto* mineBase = static_cast<uint8_t*>(mine.data);
    ASSERT_TRUE(memory_.retain(mineBase));
    MemoryHandlerRecord* record = records.allocate();
    record->adopt(mineBase, 32, 64);
    EXPECT_TRUE(record->adopted());
    EXPECT_EQ(record->memoryBlock(), (MemoryBlock{64, 0, mineBase + 32}));

    if (firstHolderLeavesFirst) memory_.release(mine);
    records.destroy(record->handler());
    if (firstHolderLeavesFirst) {
      EXPECT_TRUE(memory_.find(mine.memoryId).empty());
    } else {
      EXPECT_EQ(memory_.find(mine.memoryId), mine);
      EXPECT_TRUE(std::all_of(mineBase, mineBase + mine.size, [](uint8_t b) { return b == 0x42; }));
      memory_.release(mine);
      EXPECT_TRUE(memory_.find(mine.memoryId).empty());
    }
    EXPECT_EQ(memory_.find(0), zero);
  }
  memory_.release(zero);
}

// Destroying the allocator releases every block its records still hold.
TEST_F(SceneMemoryHandlerRecordTest, TheAllocatorsDestructionReleasesEveryBlock) {
  std::vector<uint32_t> ids;
  {
    HandlerAllocator<MemoryHandlerRecord> records(owner_);
    for (uint32_t size : {8u, 600u, 5000u}) {
      MemoryHandlerRecord* record = records.allocate();
      record->allocate(size);
      ids.push_back(record->memoryBlock().memoryId);
    }
    EXPECT_EQ(owner_->referenceCount(), 4);
  }
  for (uint32_t id : ids) EXPECT_TRUE(memory_.find(id).empty());
  EXPECT_EQ(owner_->referenceCount(), 1);
}

// A native value keeps its value's address, logs its end and then releases
// its block (or its adopted block's reference) like any memory record.
TEST_F(SceneMemoryHandlerRecordTest, ANativeValueLogsItsEndAndReleasesItsMemory) {
  using tarvo::engine::NativeValue;
  HandlerAllocator<NativeValue> values(owner_);
  NativeValue* own = values.allocate();
  void* data = own->allocate(40);
  EXPECT_EQ(own->value(), data);
  const uint32_t ownId = own->memoryBlock().memoryId;

  const MemoryBlock shared = memory_.allocate(100);
  ASSERT_TRUE(memory_.retain(shared.data));
  NativeValue* view = values.allocate();
  view->adopt(shared.data, 20, 8);
  EXPECT_EQ(view->value(), static_cast<uint8_t*>(shared.data) + 20);

  testing::internal::CaptureStdout();
  values.destroy(own->handler());
  values.destroy(view->handler());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[TARVO_INFO][ACC]: NativeValue 4096 dealloc\n[TARVO_INFO][ACC]: NativeValue 8192 dealloc\n");
  EXPECT_TRUE(memory_.find(ownId).empty());
  EXPECT_EQ(memory_.find(shared.memoryId), shared);  // its first holder still has it
  memory_.release(shared);
  EXPECT_EQ(owner_->referenceCount(), 1);
}
