#include "addons/scene/engine/HandlerAllocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addons/scene/engine/HandlerRecord.h"

using tarvo::engine::EngineOwner;
using tarvo::engine::Handler;
using tarvo::engine::HandlerAllocator;
using tarvo::engine::HandlerRecord;
using tarvo::engine::MemoryAllocator;

namespace {

// An owner that reports its own deletion.
class CountedOwner : public EngineOwner {
 public:
  CountedOwner(MemoryAllocator& memory, bool& deleted) : EngineOwner(memory), deleted_(deleted) {}
  ~CountedOwner() override { deleted_ = true; }

 private:
  bool& deleted_;
};

class HandlerAllocatorFixture : public testing::Test {
 protected:
  ~HandlerAllocatorFixture() override {
    if (!ownerDeleted_) owner_->releaseReference();
  }

  MemoryAllocator memory_;
  bool ownerDeleted_ = false;
  CountedOwner* owner_ = new CountedOwner(memory_, ownerDeleted_);
};

std::vector<Handler> create(HandlerAllocator<HandlerRecord>& handlers, int count) {
  std::vector<Handler> out;
  for (int i = 0; i < count; ++i) {
    HandlerRecord* record = handlers.allocate();
    out.push_back(record == nullptr ? 0 : record->handler());
  }
  return out;
}

}  // namespace

using SceneHandlerAllocatorTest = HandlerAllocatorFixture;

TEST_F(SceneHandlerAllocatorTest, FreshHandlersCountUpInTheIndexBits) {
  HandlerAllocator<HandlerRecord> handlers(owner_);
  EXPECT_EQ(create(handlers, 3), (std::vector<Handler>{0x1000, 0x2000, 0x3000}));
  EXPECT_EQ(handlers.find(0x2000)->handler(), 0x2000u);
  EXPECT_EQ(handlers.find(0x2000)->owner(), owner_);
}

// Destroyed handlers come back last in, first out, before any fresh index.
TEST_F(SceneHandlerAllocatorTest, DestroyedHandlersAreReusedLastInFirstOut) {
  struct Row {
    const char* name;
    std::vector<Handler> destroyed;
    std::vector<Handler> recreated;
  };
  const Row rows[] = {
      {"one", {0x2000}, {0x2000, 0x4000}},
      {"two in order", {0x1000, 0x2000}, {0x2000, 0x1000, 0x4000}},
      {"three", {0x3000, 0x1000, 0x2000}, {0x2000, 0x1000, 0x3000, 0x4000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandlerAllocator<HandlerRecord> handlers(owner_);
    create(handlers, 3);
    for (Handler handler : row.destroyed) handlers.destroy(handler);
    EXPECT_EQ(create(handlers, static_cast<int>(row.recreated.size())), row.recreated);
  }
}

// The sub-index bits (an entity's place in its batch) never matter to a lookup
// or a destroy; 0, unknown and already destroyed handlers do nothing.
TEST_F(SceneHandlerAllocatorTest, LookupsIgnoreTheSubIndexAndUnknownHandlersDoNothing) {
  HandlerAllocator<HandlerRecord> handlers(owner_);
  create(handlers, 2);
  EXPECT_EQ(handlers.find(0x2005)->handler(), 0x2000u);
  EXPECT_EQ(handlers.find(0x2FFF)->handler(), 0x2000u);
  EXPECT_EQ(handlers.find(0), nullptr);
  EXPECT_EQ(handlers.find(0x3000), nullptr);
  handlers.destroy(0);
  handlers.destroy(0x9000);
  EXPECT_EQ(handlers.freeCount(), 0u);

  handlers.destroy(0x2005);
  EXPECT_EQ(handlers.find(0x2000), nullptr);
  EXPECT_EQ(handlers.freeCount(), 1u);
  handlers.destroy(0x2000);  // a second time: no effect
  EXPECT_EQ(handlers.freeCount(), 1u);
  EXPECT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers.allocate()->handler(), 0x2000u);
}

// Each record holds one reference on the owner; the owner goes with the last
// reference, whether that is a record's or its creator's.
TEST_F(SceneHandlerAllocatorTest, RecordsKeepTheirOwnerAlive) {
  {
    HandlerAllocator<HandlerRecord> handlers(owner_);
    create(handlers, 3);
    EXPECT_EQ(owner_->referenceCount(), 4);
    handlers.destroy(0x1000);
    EXPECT_EQ(owner_->referenceCount(), 3);
    owner_->releaseReference();  // the creator lets go; the records still hold it
    EXPECT_FALSE(ownerDeleted_);
    EXPECT_EQ(owner_->referenceCount(), 2);
  }  // the allocator destroys the records it still owns
  EXPECT_TRUE(ownerDeleted_);
}

// Every index from 1 to 0xFFFFF is handed out once; the next create writes
// the overflow line and fails without changing anything, and a destroy makes
// room again.
TEST_F(SceneHandlerAllocatorTest, OverflowAtTheLastIndexWritesItsLine) {
  HandlerAllocator<HandlerRecord> handlers(owner_);
  for (uint32_t index = 1; index < tarvo::engine::kHandlerIndexLimit; ++index) {
    const HandlerRecord* record = handlers.allocate();
    // Handing out every index is the only way to the limit; a plain test, as a
    // million assertion macros would cost seconds more unoptimized.
    if (record == nullptr || record->handler() != index << 12) FAIL() << "index " << index;
  }
  EXPECT_EQ(handlers.find(0xFFFFF000)->handler(), 0xFFFFF000u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(handlers.allocate(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TARVO_WARN][HandlerAllocator]: Handler overflow");
  EXPECT_EQ(handlers.size(), 0xFFFFFu);
  EXPECT_EQ(handlers.nextIndex(), 0x100000u);

  handlers.destroy(0x5000);
  EXPECT_EQ(handlers.allocate()->handler(), 0x5000u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(handlers.allocate(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TARVO_WARN][HandlerAllocator]: Handler overflow");
}

// More than 4096 destroyed handlers are all kept for reuse, so a session that
// creates and destroys objects does not use up fresh indexes.
TEST_F(SceneHandlerAllocatorTest, TheFreeListGrowsPastItsFirstCapacity) {
  HandlerAllocator<HandlerRecord> handlers(owner_);
  const std::vector<Handler> first = create(handlers, 5000);
  for (Handler handler : first) handlers.destroy(handler);
  EXPECT_EQ(handlers.freeCount(), 5000u);
  const std::vector<Handler> again = create(handlers, 5000);
  // Reused newest first: the reverse of the destroy order.
  EXPECT_EQ(again, std::vector<Handler>(first.rbegin(), first.rend()));
  EXPECT_EQ(handlers.nextIndex(), 5001u);
  EXPECT_EQ(handlers.freeCount(), 0u);
  EXPECT_EQ(handlers.allocate()->handler(), 5001u << 12);
}
