// One bounds component: a bounding sphere, given in its entity's local space
// by the component's shared record, and the cache of its world-space sphere.
//
// The cache changes only inside culling: the entity is looked up again when
// the record names another entity, or when entity batches were created or
// destroyed since the last lookup (the entity may be gone, or its handler
// may name a new one; a fresh lookup starts the sphere over: no world
// version seen, centre 0, radius 0); the sphere is recomputed when the
// entity's world version moves. So the record's centre and radius take
// effect at the entity's next world update.
#pragma once

#include <cstdint>
#include <cstring>

#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/bounds/BoundsRecord.h"
#include "addons/scene/engine/bounds/Vector3.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

class BoundsComponent {
 public:
  BoundsComponent(Handler handler, const uint8_t* record) : handler_(handler), record_(record) {}

  Handler handler() const { return handler_; }
  const uint8_t* record() const { return record_; }
  bool enabled() const { return record_[bounds_record::kEnabled] != 0; }
  uint32_t layerMask() const { return recordWord(bounds_record::kLayerMask); }

  // Whether the component's entity exists and is 3D, looked up through
  // `entities` as described above. Components of 2D entities are never
  // visible. (Culling asks this of every candidate: the common case, nothing
  // changed, stays inline.)
  bool isActive(const EntitySystem& entities) {
    if (recordWord(bounds_record::kEntity) != seenEntityHandler_ ||
        entities.batchGeneration() != seenBatchGeneration_) {
      lookUpEntity(entities);
    }
    return entity_ != nullptr && entity_->is3D();
  }
  // The world sphere of an active component.
  const Vector3& worldCenter() {
    if (entity_->worldVersion() != seenWorldVersion_) updateSphere();
    return worldCenter_;
  }
  float worldRadius() {
    if (entity_->worldVersion() != seenWorldVersion_) updateSphere();
    return worldRadius_;
  }

  float depth() const { return depth_; }
  void setDepth(float depth) { depth_ = depth; }

 private:
  uint32_t recordWord(uint32_t offset) const {
    uint32_t word;
    std::memcpy(&word, record_ + offset, sizeof word);
    return word;
  }
  void lookUpEntity(const EntitySystem& entities);
  void updateSphere();

  Handler handler_;
  const uint8_t* record_;
  Entity* entity_ = nullptr;
  float depth_ = 0;
  Vector3 worldCenter_{0, 0, 0};
  float worldRadius_ = 0;
  uint32_t seenWorldVersion_ = 0;
  Handler seenEntityHandler_ = kNoHandler;
  uint64_t seenBatchGeneration_ = 0;
};

}  // namespace tarvo::engine
