#include "addons/scene/engine/EngineContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addons/scene/engine/EngineCore.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::CreationResult;
using tarvo::engine::EngineContext;
using tarvo::engine::EngineCore;
using tarvo::engine::EntitySystem;
using tarvo::engine::MemoryAllocator;
using tarvo::engine::testing::TestEngine;

namespace {

using Engine = std::unique_ptr<TestEngine>;

Engine newEngine() { return std::make_unique<TestEngine>(); }

int processThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

}  // namespace

// Each engine numbers its handlers and memory ids from its own start: the
// two shared blocks of the entity system are the first blocks, and the first
// batch the third, under the first handler.
TEST(SceneEngineContextTest, EachEngineNumbersFromItsOwnStart) {
  Engine first = newEngine();
  Engine second = newEngine();
  for (TestEngine* engine : {first.get(), second.get()}) {
    EXPECT_EQ((*engine)->dirtyEntitiesBlock().memoryId, 0u);
    EXPECT_EQ((*engine)->entityCommandsBlock().memoryId, 1u);
    const CreationResult batch = engine->batch(2, true);
    EXPECT_EQ(batch.handler, 0x1000u);
    EXPECT_EQ(batch.block.memoryId, 2u);
  }
  // Destroying through one engine leaves the other's objects alone.
  (*first)->destroyEntityBatch(0x1000);
  EXPECT_EQ(first->entities().findEntity(0x1000), nullptr);
  EXPECT_NE(second->entities().findEntity(0x1001), nullptr);
  EXPECT_EQ(first->batch(1, false).handler, 0x1000u);
}

// The shared blocks hold 49152 zero bytes each and never move.
TEST(SceneEngineContextTest, SharedBlocksAreZeroFilledAndStay) {
  Engine engine = newEngine();
  const auto dirty = (*engine)->dirtyEntitiesBlock();
  const auto commands = (*engine)->entityCommandsBlock();
  for (const auto& block : {dirty, commands}) {
    ASSERT_EQ(block.size, 49152u);
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    EXPECT_EQ(std::count(bytes, bytes + block.size, 0), 49152);
  }
  engine->batch(100, true);
  EXPECT_EQ((*engine)->dirtyEntitiesBlock(), dirty);
  EXPECT_EQ((*engine)->entityCommandsBlock(), commands);
}

// A batch holds 1 to 4095 entities; other counts are refused without the
// entity system coming into being.
TEST(SceneEngineContextTest, BatchCountsOutsideOneTo4095AreRefused) {
  struct Row {
    uint32_t count;
    bool is3D;
    bool made;
  };
  const Row rows[] = {
      {0, false, false},  {0, true, false},    {1, false, true},     {1, true, true},           {4095, false, true},
      {4095, true, true}, {4096, true, false}, {4096, false, false}, {0xFFFFFFFF, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "count " << row.count << (row.is3D ? " 3D" : " 2D"));
    Engine engine = newEngine();
    const CreationResult result = engine->batch(row.count, row.is3D);
    if (!row.made) {
      EXPECT_TRUE(result.empty());
      EXPECT_FALSE((*engine)->hasEntitySystem());
      EXPECT_FALSE((*engine)->core().hasWorkerPool());
      continue;
    }
    EXPECT_EQ(result.handler, 0x1000u);
    EXPECT_EQ(result.block.size, row.count * (row.is3D ? 108u : 56u));
    EXPECT_NE(result.block.data, nullptr);
  }
}

// The core lives exactly as long as its context: releasing the context's
// last reference stops the worker pool and lets the allocator go. 200
// engines made and dropped leave the thread count as it was.
TEST(SceneEngineContextTest, ADroppedEngineTakesItsCoreThreadsAndMemory) {
  // Warm-up: a sanitizer's run-time starts a thread of its own with the
  // process's first thread.
  TestEngine().batch(1, true);
  const int threadsBefore = processThreads();
  std::weak_ptr<MemoryAllocator> memory;
  {
    Engine engine = newEngine();
    EXPECT_EQ((*engine)->referenceCount(), 1);
    EXPECT_EQ((*engine)->core().referenceCount(), 1) << "the context holds the only reference on the core";
    memory = (*engine)->core().sharedMemory();
    engine->batch(10, true);
    EXPECT_TRUE((*engine)->core().hasWorkerPool());
    EXPECT_EQ(engine->entities().workerCount(), EngineCore::kWorkerCount);
    EXPECT_EQ(processThreads(), threadsBefore + 4);
    EXPECT_EQ((*engine)->referenceCount(), 2) << "the batch's record holds the context";
  }
  EXPECT_TRUE(memory.expired());
  for (int i = 0; i < 200; ++i) {
    TestEngine engine;
    engine.batch(1 + i % 7, i % 2 == 0);
  }
  EXPECT_EQ(processThreads(), threadsBefore);
}

// Live-object counts never go below 0, and an uncount of an absent name adds
// nothing.
TEST(SceneEngineContextTest, LiveObjectCountsStayAtOrAboveZero) {
  auto* core = new EngineCore(std::make_shared<MemoryAllocator>());
  struct Step {
    bool count;
    const char* name;
    int32_t expected;  // -1: never counted
  };
  const Step steps[] = {
      {false, "\"EngineEntity\"", -1}, {true, "\"EngineEntity\"", 1},  {true, "\"EngineEntity\"", 2},
      {false, "\"EngineEntity\"", 1},  {false, "\"EngineEntity\"", 0}, {false, "\"EngineEntity\"", 0},
      {true, "\"EngineEntity\"", 1},   {false, "unknown", -1},
  };
  EXPECT_FALSE(core->countingLiveObjects());
  for (const Step& step : steps) {
    if (step.count) {
      core->countLiveObject(step.name);
    } else {
      core->uncountLiveObject(step.name);
    }
    EXPECT_EQ(core->liveObjectCount(step.name), step.expected) << (step.count ? "count " : "uncount ") << step.name;
  }
  core->releaseReference();
}

// A subsystem comes into being on the engine's own thread only: a worker
// that would be its first user ends the process instead of racing.
TEST(SceneEngineContextDeathTest, ASubsystemIsNeverFirstMadeOffTheEnginesThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestEngine engine;
        std::thread worker([&] { engine->entitySystem(); });
        worker.join();
      },
      "entity system was first used off the engine's own thread");
  // Once made on its own thread, any thread may use it.
  TestEngine engine;
  EntitySystem* made = &engine->entitySystem();
  EntitySystem* seen = nullptr;
  std::thread([&] { seen = &engine->entitySystem(); }).join();
  EXPECT_EQ(seen, made);
}
