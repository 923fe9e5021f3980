/*
 * Fronts the engine's subsystems: a call checks its counts where a limit applies, fetches its
 * subsystem through an accessor that builds it when missing, and forwards the arguments. Even a
 * destroy, an update or a getter therefore creates the subsystem if it is the first call to reach
 * it. A create call refused for its count returns before the accessor runs, so it builds nothing.
 * Building is tied to the thread that ran the constructor, while fetching a subsystem that already
 * exists is not checked. The context keeps its core alive by one counted reference, taken in the
 * constructor and given back last in the destructor.
 */
#include "addons/scene/engine/EngineContext.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"

namespace tarvo::engine {

// The allocator pointer handed to the base is a plain one. It stays valid because the core shares
// ownership of the allocator and this context holds a reference on the core.
EngineContext::EngineContext(EngineCore& core)
    : EngineOwner(core.memory()), core_(&core), ownThread_(std::this_thread::get_id()) {
  core_->addReference();
}

EngineContext::~EngineContext() {
  // Records that give back their blocks while they go still find the
  // allocator: the core is released last.
  entities_.reset();
  bounds_.reset();
  animation_.reset();
  commandBuffers_.reset();
  // If this was the core's last reference, the core deletes itself here and lets go of the
  // allocator, so nothing after this line may use either.
  core_->releaseReference();
}

// Needs no lock, since ownThread_ is set in the constructor and not changed afterwards.
void EngineContext::requireOwnThread(const char* subsystem) const {
  if (std::this_thread::get_id() == ownThread_) return;
  std::fprintf(stderr, "scene engine: the %s was first used off the engine's own thread\n", subsystem);
  std::abort();
}

EntitySystem& EngineContext::entitySystem() {
  // The thread check sits inside this branch, so workers may call the accessor once the system
  // exists. The unique_ptr itself is unguarded, which is why it must be filled before work is
  // submitted.
  if (entities_ == nullptr) {
    requireOwnThread("entity system");
    // The first call also starts the core's worker pool. If its threads cannot start, the
    // exception leaves entities_ null and a later call tries again.
    entities_ = std::make_unique<EntitySystem>(*this, core_->workerPool());
  }
  return *entities_;
}

CreationResult EngineContext::createEntityBatch(uint32_t count, bool is3D) {
  // count - 1 wraps for 0, so one unsigned test refuses 0 and 4096 up.
  if (count - 1 >= kMaxEntityBatchCount) return {};
  return entitySystem().createBatch(count, is3D);
}

// A handler names an object within one kind only: the same number may name an entity batch and a
// bounds batch, so each kind has its own destroy call.
void EngineContext::destroyEntityBatch(Handler handler) { entitySystem().destroyBatch(handler); }

void EngineContext::setEntityName(Handler handler, std::string_view name) {
  entitySystem().setEntityName(handler, name);
}

MemoryBlock EngineContext::dirtyEntitiesBlock() { return entitySystem().dirtyEntitiesBlock(); }

MemoryBlock EngineContext::entityCommandsBlock() { return entitySystem().entityCommandsBlock(); }

void EngineContext::refreshWorldTransform() { entitySystem().refreshWorldTransform(); }

BoundsComponentSystem& EngineContext::boundsComponentSystem() {
  if (bounds_ == nullptr) {
    // Fetched first because the bounds system is built on a reference to it. With neither in
    // place, a call off the own thread ends the process with the message for the entity system.
    EntitySystem& entities = entitySystem();
    requireOwnThread("bounds component system");
    bounds_ = std::make_unique<BoundsComponentSystem>(*this, entities);
  }
  return *bounds_;
}

CreationResult EngineContext::createBoundsComponents(uint32_t count) {
  // The same wrapping test as for entities: 0 becomes 0xFFFFFFFF and is refused, 4095 becomes 4094
  // and passes, 4096 becomes 4095 and is refused.
  if (count - 1 >= kMaxBoundsBatchCount) return {};
  return boundsComponentSystem().create(count);
}

void EngineContext::destroyBoundsComponents(Handler handler) { boundsComponentSystem().destroy(handler); }

// The caller owns the result object; the reference returned is the one passed in, not a new
// object.
CullingResult& EngineContext::frustumCulling(CullingResult& result, uint32_t mask, Vector3 eye, Vector3 target,
                                             Vector3 up, float fov, float aspect, float near, float far,
                                             CandidateList candidates) {
  boundsComponentSystem().frustumCulling(result, mask, eye, target, up, fov, aspect, near, far, candidates);
  return result;
}

CullingResult& EngineContext::orthoCulling(CullingResult& result, uint32_t mask, Vector3 eye, Vector3 target,
                                           Vector3 up, float left, float right, float bottom, float top, float near,
                                           float far, CandidateList candidates) {
  boundsComponentSystem().orthoCulling(result, mask, eye, target, up, left, right, bottom, top, near, far, candidates);
  return result;
}

AnimationObjectRegistry& EngineContext::animationObjectRegistry() {
  if (animation_ == nullptr) {
    requireOwnThread("animation object registry");
    animation_ = std::make_unique<AnimationObjectRegistry>(*this);
  }
  return *animation_;
}

CreationResult EngineContext::createAnimatorComponent(uint32_t clipEntryCount, uint32_t entityCount) {
  // One count past its limit refuses the whole call: 4096 clip entries with 65536 entities pass,
  // 4097 entries with 1 entity do not. A count of 0 goes on to the registry.
  if (clipEntryCount > kMaxAnimatorClipEntries || entityCount > kMaxAnimatorEntities) return {};
  return animationObjectRegistry().createAnimatorComponent(clipEntryCount, entityCount);
}

Handler EngineContext::createAnimationClipBinding(const void* data, uint32_t offset, uint32_t clipCount,
                                                  uint32_t listLength, uint32_t captureMode) {
  return animationObjectRegistry().createAnimationClipBinding(data, offset, clipCount, listLength, captureMode);
}

CreationResult EngineContext::createAnimatorControllerModel(uint32_t layerCount) {
  if (layerCount > kMaxControllerLayers) return {};
  return animationObjectRegistry().createAnimatorControllerModel(layerCount);
}

CreationResult EngineContext::createAnimatorControllerStateModel(uint32_t entryCount) {
  if (entryCount > kMaxControllerStateEntries) return {};
  return animationObjectRegistry().createAnimatorControllerStateModel(entryCount);
}

CreationResult EngineContext::createSkinningComponent(uint32_t jointCount) {
  if (jointCount > kMaxSkinningJoints) return {};
  return animationObjectRegistry().createSkinningComponent(jointCount);
}

Handler EngineContext::createSkeletonBonesInverseModel(const void* data, uint32_t length) {
  return animationObjectRegistry().createSkeletonBonesInverseModel(data, length);
}

Handler EngineContext::createAnimationClipModel(const void* data, uint32_t length) {
  return animationObjectRegistry().createAnimationClipModel(data, length);
}

void EngineContext::destroyAnimatorComponent(Handler handler) {
  animationObjectRegistry().destroyAnimatorComponent(handler);
}

void EngineContext::destroyAnimationClipBinding(Handler handler) {
  animationObjectRegistry().destroyAnimationClipBinding(handler);
}

void EngineContext::destroyAnimatorControllerModel(Handler handler) {
  animationObjectRegistry().destroyAnimatorControllerModel(handler);
}

void EngineContext::destroyAnimatorControllerStateModel(Handler handler) {
  animationObjectRegistry().destroyAnimatorControllerStateModel(handler);
}

void EngineContext::destroySkinningComponent(Handler handler) {
  animationObjectRegistry().destroySkinningComponent(handler);
}

void EngineContext::destroySkeletonBonesInverseModel(Handler handler) {
  animationObjectRegistry().destroySkeletonBonesInverseModel(handler);
}

void EngineContext::destroyAnimationClipModel(Handler handler) {
  animationObjectRegistry().destroyAnimationClipModel(handler);
}

void EngineContext::updateAnimatorComponent(Handler handler) {
  animationObjectRegistry().updateAnimatorComponent(handler);
}

void EngineContext::updateAnimatorControllerModel(Handler handler) {
  animationObjectRegistry().updateAnimatorControllerModel(handler);
}

void EngineContext::updateSkinningComponent(Handler handler) {
  animationObjectRegistry().updateSkinningComponent(handler);
}

MatrixFlowCommandBufferManager& EngineContext::matrixFlowCommandBuffers() {
  if (commandBuffers_ == nullptr) {
    requireOwnThread("MatrixFlow command buffer manager");
    commandBuffers_ = std::make_unique<MatrixFlowCommandBufferManager>(*this);
  }
  return *commandBuffers_;
}

CreationResult EngineContext::createMatrixFlowCommandBuffer(uint32_t size) {
  // The limit is 64 << 20, or 67108864 bytes; exactly that size still passes, and a size of 0 is
  // left to the manager.
  if (size > kMaxCommandBufferBytes) return {};
  return matrixFlowCommandBuffers().createMatrixFlowCommandBuffer(size);
}

void EngineContext::destroyMatrixFlowCommandBuffer(Handler handler) {
  matrixFlowCommandBuffers().destroyMatrixFlowCommandBuffer(handler);
}

MatrixFlowResult EngineContext::executeMatrixFlow(Handler handler) {
  return matrixFlowCommandBuffers().executeMatrixFlow(handler);
}

// The core's count goes from 1 at construction to 2 when the context takes its reference, and back
// to 1 after the release below, so releasing the context's last reference ends the core too.
EngineContext* startEngine(WorkerPool::ThreadStarter startThread) {
  auto* core = new EngineCore(std::make_shared<MemoryAllocator>(), std::move(startThread));
  auto* context = new EngineContext(*core);
  // The context holds the core now; the core's first reference was only for
  // its construction.
  core->releaseReference();
  return context;
}

}  // namespace tarvo::engine
