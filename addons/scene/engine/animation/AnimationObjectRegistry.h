// The engine context's store of the seven kinds of animation objects that
// JavaScript creates, one handler allocator per kind (so the first object of
// each kind gets 0x1000). It creates, finds, updates and destroys them by
// handler; lookups, updates and destroys ignore a handler's sub-index.
//
// Block sizes of the kinds JavaScript writes through a buffer:
//   animator component             12 n + 4 m
//   animator controller model      12 n + 4
//   animator controller state      20 n + 12
//   skinning component             72 n + 4
// A clip binding has no block; bones inverse and clip models have no buffer.
//
// Creates and destroys run on the JavaScript thread. The updates, and the
// lookups they make, also run on workers of a parallel update while that
// thread waits: nothing is created or destroyed then, and lookups take no
// lock. The updates that write entities hold the lock of the entity tree
// they write or refresh (treeLocks), so that two objects of one list that
// drive one tree take turns.
#pragma once

#include <cstdint>
#include <vector>

#include "addons/scene/engine/CreationResult.h"
#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/HandlerAllocator.h"
#include "addons/scene/engine/animation/AnimationRecords.h"
#include "addons/scene/engine/animation/TreeLocks.h"

namespace tarvo::engine {

class EngineContext;
class Entity;

namespace testing {
class AnimationObjectRegistryPeer;
}

class AnimationObjectRegistry {
 public:
  // `owner` owns the registry and every record's reference.
  explicit AnimationObjectRegistry(EngineContext& owner);
  // Destroys what the allocators still hold, clip models first and animator
  // components last.
  virtual ~AnimationObjectRegistry();
  AnimationObjectRegistry(const AnimationObjectRegistry&) = delete;
  AnimationObjectRegistry& operator=(const AnimationObjectRegistry&) = delete;

  // Each create gives handler 0 or the all-zero result, and keeps nothing,
  // for a zero count, a block too large for 32 bits, an exhausted allocator
  // or memory that is not to be had.
  CreationResult createAnimatorComponent(uint32_t clipEntryCount, uint32_t entityCount);
  // Refused also without target data. `data` must hold the words that
  // offset, clipCount and listLength describe.
  Handler createAnimationClipBinding(const void* data, uint32_t offset, uint32_t clipCount, uint32_t listLength,
                                     uint32_t captureMode);
  CreationResult createAnimatorControllerModel(uint32_t layerCount);
  CreationResult createAnimatorControllerStateModel(uint32_t entryCount);
  CreationResult createSkinningComponent(uint32_t jointCount);
  // The data is not validated here: a model whose data is unusable still
  // gets its handler.
  Handler createSkeletonBonesInverseModel(const void* data, uint32_t length);
  Handler createAnimationClipModel(const void* data, uint32_t length);

  // The object under the handler, or null.
  AnimationClipBinding* getAnimationClipBinding(Handler handler) const;
  AnimatorControllerModel* getAnimatorControllerModel(Handler handler) const;
  AnimatorControllerStateModel* getAnimatorControllerStateModel(Handler handler) const;
  SkeletonBonesInverseModel* getSkeletonBonesInverseModel(Handler handler) const;
  AnimationClipModel* getAnimationClipModel(Handler handler) const;

  // Append the entities the update of that animator (its entity handlers)
  // or controller (its binding's targets) writes; nothing for an unknown one.
  void animatorEntities(Handler handler, std::vector<Entity*>& out) const;
  void controllerEntities(Handler handler, std::vector<Entity*>& out) const;

  // Runs the animator's update, then brings the world transforms of the
  // tree it touched up to date at once, unless the tree hangs from a root
  // entity (the world refresh covers those). An unknown handler does nothing.
  void updateAnimatorComponent(Handler handler);
  // Runs the controller's update, then refreshes the tree of its binding's
  // root entity in the same way.
  void updateAnimatorControllerModel(Handler handler);
  void updateSkinningComponent(Handler handler);

  void destroyAnimatorComponent(Handler handler) { animators_.destroy(handler); }
  void destroyAnimationClipBinding(Handler handler) { bindings_.destroy(handler); }
  void destroyAnimatorControllerModel(Handler handler) { controllers_.destroy(handler); }
  void destroyAnimatorControllerStateModel(Handler handler) { states_.destroy(handler); }
  void destroySkinningComponent(Handler handler) { skinning_.destroy(handler); }
  void destroySkeletonBonesInverseModel(Handler handler) { bonesInverse_.destroy(handler); }
  void destroyAnimationClipModel(Handler handler) { clips_.destroy(handler); }

  // The number of live objects of all kinds.
  size_t objectCount() const;

  TreeLocks& treeLocks() { return treeLocks_; }

 private:
  friend class testing::AnimationObjectRegistryPeer;

  // Allocates a record of the kind and its block of `size` bytes; null,
  // with nothing kept, when either is refused.
  template <class Record>
  Record* allocateWithBlock(HandlerAllocator<Record>& allocator, uint64_t size);
  // Refreshes the subtree below `top` unless `top` is a root entity.
  void refreshUnlessRoot(Entity& top);

  EngineContext* owner_;
  TreeLocks treeLocks_;
  // In this order: they are destroyed in the reverse one.
  HandlerAllocator<AnimatorComponentRecord> animators_;
  HandlerAllocator<AnimationClipBindingRecord> bindings_;
  HandlerAllocator<AnimatorControllerModelRecord> controllers_;
  HandlerAllocator<AnimatorControllerStateModelRecord> states_;
  HandlerAllocator<SkinningComponentRecord> skinning_;
  HandlerAllocator<SkeletonBonesInverseModelRecord> bonesInverse_;
  HandlerAllocator<AnimationClipModelRecord> clips_;
};

}  // namespace tarvo::engine
