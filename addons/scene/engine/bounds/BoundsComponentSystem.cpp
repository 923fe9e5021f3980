/*
 * Creates and destroys batches of components and culls their spheres against a camera. Both public
 * culling calls build a camera basis and six planes, then share cullSpheres, which filters the
 * candidates, sorts the survivors by an integer key and writes handlers, depths and hash to the
 * result. The visible_ buffer is shared by every culling on this system, so two cullings must not
 * overlap. Culling also updates each tested component's cache and stored depth.
 */
#include "addons/scene/engine/bounds/BoundsComponentSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

// The candidate's sphere lies wholly beyond one of the planes, tested in
// order; the first such plane decides.
bool sphereOutside(const CullingPlanes& planes, const Vector3& center, float radius) {
  for (const CullingPlane& plane : planes) {
    // A negative sum means the centre is on the outer side. A NaN sum fails the comparison, so
    // such a sphere is kept, which is why the sort key has to handle NaN depths.
    if (vector3::dot(plane.normal, center) + plane.d < -radius) return true;
  }
  return false;
}

// The sort key of a visible component: ascending depth, every NaN after
// every number (so that the order stays total whatever JavaScript wrote),
// equal depths (-0 and +0 too) in candidate order. The depth's bits are
// mapped so that unsigned order is float order: one integer comparison
// per step of the sort.
uint64_t depthOrderKey(float depth, uint32_t order) {
  uint32_t bits = 0;
  if (std::isnan(depth)) {
    bits = 0xFFFFFFFF;
  } else if (depth != 0) {
    std::memcpy(&bits, &depth, sizeof bits);
    // Negative floats grow in magnitude as their bits grow, so they are inverted; positive ones
    // get the top bit to land above them. For example -1 (0xBF800000) becomes 0x407FFFFF, zero is
    // 0x80000000 and 1 (0x3F800000) becomes 0xBF800000.
    bits = (bits & 0x80000000) != 0 ? ~bits : bits | 0x80000000;
  } else {
    bits = 0x80000000;
  }
  return (uint64_t{bits} << 32) | order;
}

}  // namespace

BoundsComponentSystem::BoundsComponentSystem(EngineOwner& owner, const EntitySystem& entities)
    : batches_(&owner), entities_(&entities) {}

BoundsComponentSystem::~BoundsComponentSystem() {
  while (!batches_.records().empty()) batches_.destroy(batches_.records().begin()->first);
}

CreationResult BoundsComponentSystem::create(uint32_t count) {
  // The upper limit keeps every position within the handler's sub-index bits, which build ORs into
  // the batch handler.
  if (count == 0 || count > kHandlerSubIndexMask) return {};
  BoundsComponentBatch* batch = batches_.allocate();
  if (batch == nullptr) return {};
  if (!batch->build(count)) {
    // The batch is already registered at this point, so a failed build has to remove it again.
    batches_.destroy(batch->handler());
    return {};
  }
  return {batch->handler(), batch->memoryBlock()};
}

void BoundsComponentSystem::destroy(Handler handler) { batches_.destroy(handler); }

BoundsComponent* BoundsComponentSystem::findComponent(Handler handler) const {
  BoundsComponentBatch* batch = batches_.find(handler);
  return batch == nullptr ? nullptr : batch->component(handlerSubIndex(handler));
}

void BoundsComponentSystem::frustumCulling(CullingResult& result, uint32_t mask, const Vector3& eye,
                                           const Vector3& target, const Vector3& up, float fov, float aspect,
                                           float near, float far, CandidateList candidates) {
  const CameraBasis basis = cameraBasis(eye, target, up);
  cullSpheres(result, mask, eye, basis, perspectivePlanes(eye, basis, fov, aspect, near, far), candidates);
}

void BoundsComponentSystem::orthoCulling(CullingResult& result, uint32_t mask, const Vector3& eye,
                                         const Vector3& target, const Vector3& up, float left, float right,
                                         float bottom, float top, float near, float far, CandidateList candidates) {
  const CameraBasis basis = cameraBasis(eye, target, up);
  cullSpheres(result, mask, eye, basis, orthographicPlanes(eye, basis, left, right, bottom, top, near, far),
              candidates);
}

void BoundsComponentSystem::cullSpheres(CullingResult& result, uint32_t mask, const Vector3& eye,
                                        const CameraBasis& basis, const CullingPlanes& planes,
                                        CandidateList candidates) {
  result.clear();
  visible_.clear();
  const Vector3 forward = vector3::negate(basis.z);
  uint32_t order = 0;
  const auto test = [&](BoundsComponent& component) {
    // isActive has to run before the sphere is read, since it replaces an entity pointer that may
    // have gone stale. Testing enabled first spares disabled components the lookup.
    if (!component.enabled() || !component.isActive(*entities_) || (component.layerMask() & mask) == 0) return;
    const Vector3& center = component.worldCenter();
    if (sphereOutside(planes, center, component.worldRadius())) return;
    // With the eye at z = 5 looking towards the origin, forward is (0, 0, -1) and a centre at z =
    // 2 gets depth 3. A sphere that straddles the eye can have a negative depth.
    const float depth = vector3::dot(vector3::subtract(center, eye), forward);
    component.setDepth(depth);
    // Only visible components use up an order number, so numbers rise in candidate order and no
    // two keys are equal.
    visible_.push_back({depthOrderKey(depth, order++), depth, component.handler()});
  };
  if (candidates.handlers == nullptr) {
    for (const auto& [key, record] : batches_.records()) {
      for (BoundsComponent& component : static_cast<BoundsComponentBatch&>(*record).components()) test(component);
    }
  } else {
    const auto* bytes = static_cast<const uint8_t*>(candidates.handlers);
    for (uint32_t i = 0; i < candidates.count; ++i) {
      Handler handler;
      std::memcpy(&handler, bytes + 4 * static_cast<size_t>(i), sizeof handler);
      if (BoundsComponent* component = findComponent(handler)) test(*component);
    }
  }
  // std::sort is not stable; the unique order in the low half of the key is what keeps equal
  // depths in a fixed sequence.
  std::sort(visible_.begin(), visible_.end(), [](const Visible& a, const Visible& b) { return a.key < b.key; });
  result.objects.reserve(visible_.size());
  result.distances.reserve(visible_.size());
  for (const Visible& entry : visible_) {
    result.objects.push_back(entry.handler);
    result.distances.push_back(entry.depth);
    // The fold depends on sequence as well as content: from 0, handlers 5 then 7 give 162, while 7
    // then 5 give 222.
    result.hash = result.hash * 31 + entry.handler;
  }
}

}  // namespace tarvo::engine
