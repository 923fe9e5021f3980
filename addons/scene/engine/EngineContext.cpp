#include "addons/scene/engine/EngineContext.h"

#include <cstdio>
#include <cstdlib>

#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

EngineContext::EngineContext(EngineCore& core)
    : EngineOwner(core.memory()), core_(&core), ownThread_(std::this_thread::get_id()) {
  core_->addReference();
}

EngineContext::~EngineContext() {
  // Records that give back their blocks while they go still find the
  // allocator: the core is released last.
  entities_.reset();
  core_->releaseReference();
}

void EngineContext::requireOwnThread(const char* subsystem) const {
  if (std::this_thread::get_id() == ownThread_) return;
  std::fprintf(stderr, "scene engine: the %s was first used off the engine's own thread\n", subsystem);
  std::abort();
}

EntitySystem& EngineContext::entitySystem() {
  if (entities_ == nullptr) {
    requireOwnThread("entity system");
    entities_ = std::make_unique<EntitySystem>(*this, core_->workerPool());
  }
  return *entities_;
}

CreationResult EngineContext::createEntityBatch(uint32_t count, bool is3D) {
  // count - 1 wraps for 0, so one unsigned test refuses 0 and 4096 up.
  if (count - 1 >= kMaxEntityBatchCount) return {};
  return entitySystem().createBatch(count, is3D);
}

void EngineContext::destroyEntityBatch(Handler handler) { entitySystem().destroyBatch(handler); }

void EngineContext::setEntityName(Handler handler, std::string_view name) {
  entitySystem().setEntityName(handler, name);
}

MemoryBlock EngineContext::dirtyEntitiesBlock() { return entitySystem().dirtyEntitiesBlock(); }

MemoryBlock EngineContext::entityCommandsBlock() { return entitySystem().entityCommandsBlock(); }

EngineContext* startEngine() {
  auto* core = new EngineCore(std::make_shared<MemoryAllocator>());
  auto* context = new EngineContext(*core);
  // The context holds the core now; the core's first reference was only for
  // its construction.
  core->releaseReference();
  return context;
}

}  // namespace tarvo::engine
