// The engine's bounds components, in batches under their handlers, and the
// culling that tests their world spheres against a camera's view volume.
//
// Culling takes as candidates every component of every batch, or the
// components a handler list names (a handler selects the component at its
// position in its batch; one listed twice is tested twice), keeping those
// whose record is enabled, whose entity exists and is 3D, and whose layer
// mask meets the caller's. A candidate is outside when its sphere lies
// wholly beyond one of the six planes (by more than its radius; exactly at
// its radius is visible). The visible ones come back sorted by depth, the
// distance of the centre in front of the eye along the view direction (ties
// keep candidate order; a non-finite depth from non-finite input sorts
// last), with hash = the fold hash · 31 + handler over the sorted list, in
// unsigned 32-bit arithmetic. Culling refreshes no world transform and does
// not look at the entities' enabled flags.
#pragma once

#include <cstdint>

#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/bounds/BoundsComponentBatch.h"
#include "addons/scene/engine/bounds/CullingPlanes.h"
#include "addons/scene/engine/bounds/CullingResult.h"

namespace tarvo::engine {

class EntitySystem;

// The candidates of one culling: `count` handlers at `handlers` (any
// alignment, little-endian words), or every component when `handlers` is
// null.
struct CandidateList {
  const void* handlers = nullptr;
  uint32_t count = 0;
};

class BoundsComponentSystem {
 public:
  // `owner` (the engine context) owns the batch records; `entities` resolves
  // the components' entities.
  BoundsComponentSystem(EngineOwner& owner, const EntitySystem& entities);
  // Destroys every batch left.
  virtual ~BoundsComponentSystem();
  BoundsComponentSystem(const BoundsComponentSystem&) = delete;
  BoundsComponentSystem& operator=(const BoundsComponentSystem&) = delete;

  // A batch of `count` components (1..4095) with its block of records. All
  // zero for a count of 0, on handler overflow or when no memory is to be
  // had; no batch is left then.
  CreationResult create(uint32_t count);
  void destroy(Handler handler);
  // The component at the handler's position in its batch, or null.
  BoundsComponent* findComponent(Handler handler) const;
  size_t batchCount() const { return batches_.size(); }

  void frustumCulling(CullingResult& result, uint32_t mask, const Vector3& eye, const Vector3& target,
                      const Vector3& up, float fov, float aspect, float near, float far, CandidateList candidates);
  void orthoCulling(CullingResult& result, uint32_t mask, const Vector3& eye, const Vector3& target, const Vector3& up,
                    float left, float right, float bottom, float top, float near, float far, CandidateList candidates);

 private:
  void cullSpheres(CullingResult& result, uint32_t mask, const Vector3& eye, const CameraBasis& basis,
                   const CullingPlanes& planes, CandidateList candidates);

  HandlerAllocator<BoundsComponentBatch> batches_;
  const EntitySystem* entities_;
  // The visible components of the current culling, before sorting; kept so
  // that a frame's culling allocates nothing once it has grown.
  struct Visible {
    uint64_t key;  // depth, then candidate order
    float depth;
    uint32_t handler;
  };
  std::vector<Visible> visible_;
};

}  // namespace tarvo::engine
