// The one object through which the bindings reach an engine's subsystems.
// It holds a counted reference on its engine core (and through it the memory
// allocator), owns each subsystem from its first use on, and takes them down
// in order when its last reference goes: every record of every subsystem
// holds a reference on it, so by then no engine object is left.
//
// Subsystems are created on first use, and only on the thread that created
// the context (the JavaScript thread): a call that hands work to the worker
// pool creates every subsystem the work needs before it submits anything, so
// a worker only ever finds a subsystem in place. A creation on another
// thread is a programming error and ends the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "addons/scene/common/MemoryBlock.h"
#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/bounds/BoundsComponentSystem.h"
#include "addons/scene/engine/EngineCore.h"
#include "addons/scene/engine/EngineOwner.h"
#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/matrixflow/MatrixFlowResult.h"

namespace tarvo::engine {

class EntitySystem;
class AnimationObjectRegistry;
class MatrixFlowCommandBufferManager;

class EngineContext : public EngineOwner {
 public:
  // The most entities one batch may hold: an entity's position in its batch
  // must fit in the handler's 12 sub-index bits.
  static constexpr uint32_t kMaxEntityBatchCount = 4095;
  // The same bound holds for a batch of bounds components.
  static constexpr uint32_t kMaxBoundsBatchCount = 4095;
  // The sizes scripts give the animation objects and command buffers are
  // bounded far past what any real model, skin or frame needs, so that one
  // call cannot make the engine allocate and clear gigabytes at once. A
  // count past its bound gives the all-zero result, as a count of 0 does.
  static constexpr uint32_t kMaxAnimatorClipEntries = 4096;
  static constexpr uint32_t kMaxAnimatorEntities = 65536;
  static constexpr uint32_t kMaxControllerLayers = 1024;
  static constexpr uint32_t kMaxControllerStateEntries = 4096;
  static constexpr uint32_t kMaxSkinningJoints = 65536;
  static constexpr uint32_t kMaxCommandBufferBytes = 64u << 20;

  // Takes a counted reference on `core`; starts with one reference, its
  // creator's. Runs on the thread that may create subsystems.
  explicit EngineContext(EngineCore& core);
  // Deletes the subsystems that exist, then releases the core.
  ~EngineContext() override;

  EngineCore& core() const { return *core_; }

  // The entity system, created on first use (with the core's worker pool).
  EntitySystem& entitySystem();
  bool hasEntitySystem() const { return entities_ != nullptr; }

  // A batch of `count` entities, 3D or 2D. A count outside 1..4095 gives the
  // all-zero result without reaching (or creating) the entity system.
  CreationResult createEntityBatch(uint32_t count, bool is3D);
  void destroyEntityBatch(Handler handler);
  void setEntityName(Handler handler, std::string_view name);
  // The descriptors of the entity system's two shared blocks.
  MemoryBlock dirtyEntitiesBlock();
  MemoryBlock entityCommandsBlock();
  // One frame's commands, composes and world matrices (EntitySystem).
  void refreshWorldTransform();

  // The bounds component system, created on first use (with the entity
  // system, through which its components find their entities).
  BoundsComponentSystem& boundsComponentSystem();
  bool hasBoundsComponentSystem() const { return bounds_ != nullptr; }
  // A batch of `count` bounds components; a count outside 1..4095 gives the
  // all-zero result.
  CreationResult createBoundsComponents(uint32_t count);
  void destroyBoundsComponents(Handler handler);
  // Culling of the bounds components into `result` (BoundsComponentSystem).
  CullingResult& frustumCulling(CullingResult& result, uint32_t mask, Vector3 eye, Vector3 target, Vector3 up,
                                float fov, float aspect, float near, float far, CandidateList candidates);
  CullingResult& orthoCulling(CullingResult& result, uint32_t mask, Vector3 eye, Vector3 target, Vector3 up, float left,
                              float right, float bottom, float top, float near, float far, CandidateList candidates);

  // The animation object registry, created on first use. The operations
  // below forward to it, the create operations once their counts are within
  // the bounds above.
  AnimationObjectRegistry& animationObjectRegistry();
  bool hasAnimationObjectRegistry() const { return animation_ != nullptr; }
  CreationResult createAnimatorComponent(uint32_t clipEntryCount, uint32_t entityCount);
  Handler createAnimationClipBinding(const void* data, uint32_t offset, uint32_t clipCount, uint32_t listLength,
                                     uint32_t captureMode);
  CreationResult createAnimatorControllerModel(uint32_t layerCount);
  CreationResult createAnimatorControllerStateModel(uint32_t entryCount);
  CreationResult createSkinningComponent(uint32_t jointCount);
  Handler createSkeletonBonesInverseModel(const void* data, uint32_t length);
  Handler createAnimationClipModel(const void* data, uint32_t length);
  void destroyAnimatorComponent(Handler handler);
  void destroyAnimationClipBinding(Handler handler);
  void destroyAnimatorControllerModel(Handler handler);
  void destroyAnimatorControllerStateModel(Handler handler);
  void destroySkinningComponent(Handler handler);
  void destroySkeletonBonesInverseModel(Handler handler);
  void destroyAnimationClipModel(Handler handler);
  void updateAnimatorComponent(Handler handler);
  void updateAnimatorControllerModel(Handler handler);
  void updateSkinningComponent(Handler handler);

  // The MatrixFlow command buffers, created on first use, and the three
  // operations that forward to them (a size past kMaxCommandBufferBytes
  // gives the all-zero result).
  MatrixFlowCommandBufferManager& matrixFlowCommandBuffers();
  bool hasMatrixFlowCommandBuffers() const { return commandBuffers_ != nullptr; }
  CreationResult createMatrixFlowCommandBuffer(uint32_t size);
  void destroyMatrixFlowCommandBuffer(Handler handler);
  MatrixFlowResult executeMatrixFlow(Handler handler);

 private:
  // Ends the process unless called on the context's own thread.
  void requireOwnThread(const char* subsystem) const;

  EngineCore* core_;
  std::thread::id ownThread_;
  std::unique_ptr<EntitySystem> entities_;
  std::unique_ptr<BoundsComponentSystem> bounds_;
  std::unique_ptr<AnimationObjectRegistry> animation_;
  std::unique_ptr<MatrixFlowCommandBufferManager> commandBuffers_;
};

// A fresh engine: its own memory allocator and engine core, held by a new
// engine context, which the caller owns with the one reference it starts
// with. The core lives exactly as long as the context. `startThread` starts
// the worker pool's threads (empty: std::thread).
EngineContext* startEngine(WorkerPool::ThreadStarter startThread = {});

}  // namespace tarvo::engine
