// The shared machinery of one engine: its memory allocator, the pool of the
// parallel updates, the native value table and the live-object counts. It
// is reference-counted like the engine context (EngineOwner); the engine
// context holds one reference, each native value another.
//
// The allocator is shared: ArrayBuffers that view its blocks keep it alive
// after the core is gone, so a buffer JavaScript kept stays readable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "addons/scene/common/MemoryAllocator.h"
#include "addons/scene/common/WorkerPool.h"
#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/NativeValue.h"

namespace tarvo::engine {

class EngineCore : public EngineOwner {
 public:
  // The worker count of the pool of the parallel updates.
  static constexpr uint32_t kWorkerCount = 4;

  // Starts with one reference, its creator's. `memory` must not be null;
  // `startThread` starts the pool's threads (empty: std::thread).
  explicit EngineCore(std::shared_ptr<MemoryAllocator> memory, WorkerPool::ThreadStarter startThread = {});
  // Drops the native values, stops the pool, then lets go of the allocator.
  ~EngineCore() override;

  const std::shared_ptr<MemoryAllocator>& sharedMemory() const { return memory_; }

  // The pool of the parallel updates, started on the first call (it throws
  // the standard system error when its threads cannot start). Call it on the
  // JavaScript thread, before any task that needs it is submitted.
  WorkerPool& workerPool();
  bool hasWorkerPool() const { return workerPool_ != nullptr; }

  HandlerAllocator<NativeValue>& nativeValues() { return nativeValues_; }

  // Whether the binding classes count their live objects (off at start).
  bool countingLiveObjects() const { return counting_; }
  void setCountingLiveObjects(bool on) { counting_ = on; }
  // One more live object under `name`.
  void countLiveObject(const std::string& name);
  // One fewer; a count never goes below 0, and an absent name stays absent.
  void uncountLiveObject(const std::string& name);
  // The count under `name`, -1 when it was never counted.
  int32_t liveObjectCount(const std::string& name) const;

 private:
  std::shared_ptr<MemoryAllocator> memory_;
  WorkerPool::ThreadStarter startThread_;
  std::unique_ptr<WorkerPool> workerPool_;
  HandlerAllocator<NativeValue> nativeValues_;
  bool counting_ = false;
  std::map<std::string, int32_t> liveObjects_;
};

}  // namespace tarvo::engine
