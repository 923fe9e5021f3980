// The record of one entity batch: up to 4095 entities of one kind, built in
// one allocation, and the memory block of their transform records (one
// record per entity, in position order), which JavaScript sees as the
// batch's buffer.
#pragma once

#include <cstdint>

#include "addons/scene/engine/MemoryHandlerRecord.h"
#include "addons/scene/engine/entity/Entity.h"

namespace tarvo::engine {

class EntityBatch : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;
  // Destroys the entities in position order, then (as a memory record)
  // gives back the block.
  ~EntityBatch() override;

  // Gives the fresh batch its block (zero-filled by the allocator) and its
  // `count` entities, each changed, enabled and parentless, under the
  // batch's handler with its position as sub-index. False when no memory is
  // to be had; the batch is then empty.
  bool build(EntitySystem& system, uint32_t count, bool is3D);

  bool is3D() const { return is3D_ != 0; }
  uint32_t count() const { return count_; }
  // The entity at `position`, or null past the batch's end.
  Entity* entity(uint32_t position) const { return position < count_ ? entities_[position] : nullptr; }

 private:
  void destroyEntities();

  uint8_t is3D_ = 0;
  uint32_t count_ = 0;
  void* storage_ = nullptr;  // the entity objects, one allocation
  Entity** entities_ = nullptr;
};

}  // namespace tarvo::engine
