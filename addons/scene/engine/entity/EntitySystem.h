// The engine's entity subsystem: the entity batches under their handlers,
// the list of root entities whose subtrees the refresh walks, and the two
// shared blocks through which JavaScript lists changed entities and queues
// hierarchy commands. It takes the engine's worker pool when it is created.
//
// The shared blocks, both little-endian 32-bit words:
//   dirty entities: a count (0..12287), then that many entity handlers, in
//     the order they were appended; an entity listed twice is composed,
//     counted and marked twice;
//   entity commands: a length L in bytes (0: none), then L bytes of
//     commands (EntityCommand.h).
// JavaScript owns both between refreshes; a refresh consumes them. Counts
// and lengths are JavaScript's word, so they are read defensively: a count
// above 12287 counts as 12287, the stream ends at the block's end, and a
// command whose operands (or handler arrays) pass the stream's end ends the
// stream unread. Nothing outside a block is ever read or written.
#pragma once

#include <cstdint>
#include <mutex>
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
  // The most handlers the dirty-entity list holds.
  static constexpr uint32_t kDirtyListCapacity = kSharedBlockSize / 4 - 1;
  // Listed entities per worker from which the compose is spread over the
  // worker pool.
  static constexpr uint32_t kComposePerWorker = 8;

  // One task's share of the dirty-entity list: positions [begin, end).
  struct ComposeRange {
    uint32_t begin;
    uint32_t end;
    bool operator==(const ComposeRange&) const = default;
  };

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

  // One frame: runs the queued commands (enabling marks the entity alone),
  // composes the listed entities and bumps their subtree-change counters,
  // marks them changed (without their descendants), empties the list, and
  // refreshes every root's subtree. Afterwards L and the count read 0;
  // entities that bone propagation lists during the root pass wait for the
  // next refresh.
  void refreshWorldTransform();
  // Runs the command stream and sets L to 0. `recursive` is the flag that
  // enabling passes on to the entity's marking.
  void executeEntityCommands(bool recursive);
  // Composes every listed entity that exists, on the worker pool when the
  // list is long (composeSplit), then bumps each one's subtree-change
  // counter, in list order, on the calling thread.
  void syncLocalTransform();
  // Marks every listed entity that exists changed.
  void markListedEntities(bool withDescendants);
  // Appends the entity's handler to the dirty-entity list, unless the list
  // is full; safe from several worker threads at once.
  void pushDirtyEntity(const Entity* entity);
  // The handlers listed now, the stated count clamped to the capacity.
  uint32_t listedCount() const;
  Handler listedHandler(uint32_t position) const;

  // How the compose of `count` listed entities is split among `workers`
  // tasks: none (the calling thread composes them) below 8 per worker;
  // otherwise `workers` equal ranges in list order, the last one taking the
  // remainder too.
  static std::vector<ComposeRange> composeSplit(uint32_t count, uint32_t workers);

  // Moves on whenever a batch is created or destroyed: an entity pointer
  // looked up under an earlier generation may be gone, or its handler may
  // name a new entity now.
  uint64_t batchGeneration() const { return batchGeneration_; }

  MemoryBlock dirtyEntitiesBlock() const { return dirtyEntities_; }
  MemoryBlock entityCommandsBlock() const { return entityCommands_; }
  WorkerPool& workerPool() const { return *pool_; }
  uint32_t workerCount() const { return workerCount_; }
  size_t batchCount() const { return batches_.size(); }

 private:
  EngineOwner* owner_;
  HandlerAllocator<EntityBatch> batches_;
  // The entities of the dirty-entity list, in list order (null for a
  // handler that names none), looked up once per refresh.
  void resolveListed();
  void composeResolved();
  void markResolved(bool withDescendants);
  // One command whose operand words (all inside the stream) start at
  // `operands`.
  void runEntityCommand(uint32_t opcode, const uint8_t* operands, bool recursive);
  void setListedCount(uint32_t count);
  void composeListed(uint32_t begin, uint32_t end, uint64_t pass) const;
  std::vector<Entity*> listed_;

  std::vector<Entity*> roots_;
  MemoryBlock dirtyEntities_;
  std::mutex dirtyMutex_;  // orders the appends of pushDirtyEntity
  MemoryBlock entityCommands_;
  WorkerPool* pool_;
  uint32_t workerCount_;
  uint64_t batchGeneration_ = 0;
  uint64_t composePass_ = 0;
};

}  // namespace tarvo::engine
