#include "addons/scene/engine/EngineCore.h"

#include <utility>

namespace tarvo::engine {

EngineCore::EngineCore(std::shared_ptr<MemoryAllocator> memory, WorkerPool::ThreadStarter startThread)
    : EngineOwner(*memory), memory_(std::move(memory)), startThread_(std::move(startThread)), nativeValues_(this) {}

EngineCore::~EngineCore() {
  // Members go in reverse order of declaration: the native values, then the
  // pool (its destructor stops and joins it), then the allocator.
}

WorkerPool& EngineCore::workerPool() {
  if (workerPool_ == nullptr) workerPool_ = std::make_unique<WorkerPool>(kWorkerCount, startThread_);
  return *workerPool_;
}

void EngineCore::countLiveObject(const std::string& name) { ++liveObjects_[name]; }

void EngineCore::uncountLiveObject(const std::string& name) {
  const auto it = liveObjects_.find(name);
  if (it != liveObjects_.end() && it->second >= 1) --it->second;
}

int32_t EngineCore::liveObjectCount(const std::string& name) const {
  const auto it = liveObjects_.find(name);
  return it == liveObjects_.end() ? -1 : it->second;
}

}  // namespace tarvo::engine
