/*
 * Builds and tears down a batch: a block of transform records, one raw allocation for the entity
 * objects, and a pointer array through which both entity kinds are reached. build sets the count
 * only after all of this succeeds, so after a failure the teardown finds no entity to destroy.
 */
#include "addons/scene/engine/entity/EntityBatch.h"

#include <new>

#include "addons/scene/engine/entity/Entity2D.h"
#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

template <class Kind>
void* makeEntities(EntitySystem& system, Handler batch, uint8_t* records, uint32_t recordSize, uint32_t count,
                   Entity** entities) {
  auto* storage = static_cast<Kind*>(::operator new (sizeof(Kind) * count, std::align_val_t{alignof(Kind)}));
  for (uint32_t i = 0; i < count; ++i) {
    // The position is or-ed into the handler, which needs the batch handler's sub-index bits to be
    // zero. Entity 2 of a 2D batch gets the record at byte 112.
    entities[i] = new (storage + i) Kind(batch | i, system, records + i * recordSize);
  }
  return storage;
}

// The alignment must match the one given to operator new, so the caller has to name the kind that
// built the storage.
template <class Kind>
void freeEntities(void* storage) {
  ::operator delete (storage, std::align_val_t{alignof(Kind)});
}

}  // namespace

EntityBatch::~EntityBatch() { destroyEntities(); }

bool EntityBatch::build(EntitySystem& system, uint32_t count, bool is3D) {
  const uint32_t recordSize = is3D ? entity3d_record::kSize : entity2d_record::kSize;
  auto* records = static_cast<uint8_t*>(allocate(count * recordSize));
  if (records == nullptr) return false;
  try {
    entities_ = new Entity*[count];
    storage_ = is3D ? makeEntities<Entity3D>(system, handler(), records, recordSize, count, entities_)
                    : makeEntities<Entity2D>(system, handler(), records, recordSize, count, entities_);
  } catch (const std::bad_alloc&) {
    delete[] entities_;
    entities_ = nullptr;
    return false;
  }
  is3D_ = is3D ? 1 : 0;
  count_ = count;
  return true;
}

void EntityBatch::destroyEntities() {
  for (uint32_t i = 0; i < count_; ++i) entities_[i]->~Entity();
  if (storage_ != nullptr) {
    if (is3D_ != 0) {
      freeEntities<Entity3D>(storage_);
    } else {
      freeEntities<Entity2D>(storage_);
    }
  }
  delete[] entities_;
  storage_ = nullptr;
  entities_ = nullptr;
  count_ = 0;
}

}  // namespace tarvo::engine
