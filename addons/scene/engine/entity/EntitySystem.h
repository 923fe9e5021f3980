// The engine's entity subsystem: the entity batches under their handlers,
// the list of root entities whose subtrees the refresh walks, and the two
// shared blocks through which JavaScript lists changed entities and queues
// hierarchy commands. It takes the engine's worker pool when it is created.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "addons/scene/common/MemoryBlock.h"
#include "addons/scene/common/WorkerPool.h"
#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntityBatch.h"

namespace tarvo::engine {

class EntitySystem {
 public:
  // The size of each shared block: the dirty-entity list and the entity
  // command stream.
  static constexpr uint32_t kSharedBlockSize = 49152;

  // Allocates the two shared blocks from `owner`'s memory (both are empty
  // when no memory is to be had). `owner` (the engine context) owns the
  // batch records; `pool` runs the parallel work.
  EntitySystem(EngineOwner& owner, WorkerPool& pool);
  // Destroys every batch left, then gives back the shared blocks.
  virtual ~EntitySystem();
  EntitySystem(const EntitySystem&) = delete;
  EntitySystem& operator=(const EntitySystem&) = delete;

  // A batch of `count` entities (1..4095: an entity's position must fit in
  // the handler's sub-index bits), 3D or 2D, with its block of transform
  // records. All zero for a count of 0, on handler overflow or when no
  // memory is to be had; no batch is left then.
  CreationResult createBatch(uint32_t count, bool is3D);
  // Destroys the batch and its entities; an unknown handler does nothing.
  void destroyBatch(Handler handler);
  // The batch under the handler's key, or null.
  EntityBatch* findBatch(Handler handler) const { return batches_.find(handler); }
  // The entity at the handler's position in its batch, or null.
  Entity* findEntity(Handler handler) const;
  // Renames the entity, if it exists.
  void setEntityName(Handler handler, std::string_view name);

  // Appends a parentless entity to the root list (no duplicate check: an
  // entity listed twice is walked twice). An entity with a parent is not
  // added.
  void addRoot(Entity* entity);
  bool isRoot(const Entity* entity) const;
  // Takes every occurrence of a parentless entity off the root list; an
  // entity with a parent stays listed.
  void removeRoot(const Entity* entity);
  const std::vector<Entity*>& roots() const { return roots_; }
  // Refreshes the subtree of each root, in list order.
  void refreshRoots();

  MemoryBlock dirtyEntitiesBlock() const { return dirtyEntities_; }
  MemoryBlock entityCommandsBlock() const { return entityCommands_; }
  WorkerPool& workerPool() const { return *pool_; }
  uint32_t workerCount() const { return workerCount_; }
  size_t batchCount() const { return batches_.size(); }

 private:
  EngineOwner* owner_;
  HandlerAllocator<EntityBatch> batches_;
  std::vector<Entity*> roots_;
  MemoryBlock dirtyEntities_;
  MemoryBlock entityCommands_;
  WorkerPool* pool_;
  uint32_t workerCount_;
};

}  // namespace tarvo::engine
