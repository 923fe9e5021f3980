#include "addons/scene/engine/entity/EntitySystem.h"

#include <algorithm>

namespace tarvo::engine {

EntitySystem::EntitySystem(EngineOwner& owner, WorkerPool& pool)
    : owner_(&owner),
      batches_(&owner),
      dirtyEntities_(owner.allocateMemory(kSharedBlockSize)),
      entityCommands_(owner.allocateMemory(kSharedBlockSize)),
      pool_(&pool),
      workerCount_(pool.workerCount()) {}

EntitySystem::~EntitySystem() {
  // The batches go first: their entities take themselves off the root list.
  while (!batches_.records().empty()) batches_.destroy(batches_.records().begin()->first);
  owner_->releaseMemory(dirtyEntities_);
  owner_->releaseMemory(entityCommands_);
}

CreationResult EntitySystem::createBatch(uint32_t count, bool is3D) {
  if (count == 0 || count > kHandlerSubIndexMask) return {};
  EntityBatch* batch = batches_.allocate();
  if (batch == nullptr) return {};
  if (!batch->build(*this, count, is3D)) {
    batches_.destroy(batch->handler());
    return {};
  }
  return {batch->handler(), batch->memoryBlock()};
}

void EntitySystem::destroyBatch(Handler handler) { batches_.destroy(handler); }

Entity* EntitySystem::findEntity(Handler handler) const {
  const EntityBatch* batch = batches_.find(handler);
  return batch == nullptr ? nullptr : batch->entity(handlerSubIndex(handler));
}

void EntitySystem::setEntityName(Handler handler, std::string_view name) {
  if (Entity* entity = findEntity(handler)) entity->setName(name);
}

void EntitySystem::addRoot(Entity* entity) {
  if (entity->parent() == nullptr) roots_.push_back(entity);
}

bool EntitySystem::isRoot(const Entity* entity) const {
  return std::find(roots_.begin(), roots_.end(), entity) != roots_.end();
}

void EntitySystem::removeRoot(const Entity* entity) {
  if (entity->parent() != nullptr) return;
  roots_.erase(std::remove(roots_.begin(), roots_.end(), entity), roots_.end());
}

void EntitySystem::refreshRoots() {
  for (Entity* root : roots_) root->refreshSubtree();
}

}  // namespace tarvo::engine
