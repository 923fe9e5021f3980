/*
 * Creates animation objects behind handlers, looks them up and runs their updates. Each kind has
 * its own allocator, whose records own the objects; kinds that work on a memory block get the
 * block first and are then built over its data. An animator or controller update lets the object
 * do its work and then refreshes the entity tree it affected, under that tree's lock, unless the
 * world refresh covers it. The two entity collectors serve updateAnimationList, which groups
 * objects by tree before it runs them in parallel.
 */
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimatorComponent.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

// Null for an unknown handler and also for a record whose object has not been built. The record
// keeps ownership, so the pointer is good only as long as the record's object.
template <class Record>
auto* objectOf(const HandlerAllocator<Record>& allocator, Handler handler) {
  const Record* record = allocator.find(handler);
  return record == nullptr ? nullptr : record->object.get();
}

}  // namespace

AnimationObjectRegistry::AnimationObjectRegistry(EngineContext& owner)
    : owner_(&owner),
      animators_(&owner),
      bindings_(&owner),
      controllers_(&owner),
      states_(&owner),
      skinning_(&owner),
      bonesInverse_(&owner),
      clips_(&owner) {}

AnimationObjectRegistry::~AnimationObjectRegistry() = default;

template <class Record>
Record* AnimationObjectRegistry::allocateWithBlock(HandlerAllocator<Record>& allocator, uint64_t size) {
  // A count that JavaScript can pass may ask for more than a block can
  // hold; a wrapped size would give a block shorter than the object reads.
  if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
  Record* record = allocator.allocate();
  if (record == nullptr) return nullptr;
  // The cast is exact after the check above; a size of 2^32 + 8 would otherwise ask for 8 bytes.
  // When the block is refused the record is destroyed again, so no record without an object stays
  // behind.
  if (record->allocate(static_cast<uint32_t>(size)) == nullptr) {
    allocator.destroy(record->handler());
    return nullptr;
  }
  return record;
}

CreationResult AnimationObjectRegistry::createAnimatorComponent(uint32_t clipEntryCount, uint32_t entityCount) {
  if (clipEntryCount == 0 || entityCount == 0) return {};
  // Clip entries come first and entity handlers after them, the layout that animatorEntities reads
  // back. Widening before multiplying lets allocateWithBlock see the true size.
  const uint64_t size = uint64_t{AnimatorComponent::kClipEntrySize} * clipEntryCount +
                        uint64_t{AnimatorComponent::kEntityHandlerSize} * entityCount;
  AnimatorComponentRecord* record = allocateWithBlock(animators_, size);
  if (record == nullptr) return {};
  // The object gets a bare pointer into the block that the record holds, and the result hands the
  // same block to the caller.
  record->object = std::make_unique<AnimatorComponent>(*owner_, static_cast<uint8_t*>(record->memoryBlock().data),
                                                       clipEntryCount, entityCount);
  return {record->handler(), record->memoryBlock()};
}

Handler AnimationObjectRegistry::createAnimationClipBinding(const void* data, uint32_t offset, uint32_t clipCount,
                                                            uint32_t listLength, uint32_t captureMode) {
  if (clipCount == 0 || listLength == 0 || data == nullptr) return kNoHandler;
  AnimationClipBindingRecord* record = bindings_.allocate();
  if (record == nullptr) return kNoHandler;
  // The constructor reads the target data here and keeps no pointer to it. A list it rejects still
  // yields a handler, whose binding has no targets or defaults.
  record->object = std::make_unique<AnimationClipBinding>(*owner_, data, offset, clipCount, listLength, captureMode);
  return record->handler();
}

CreationResult AnimationObjectRegistry::createAnimatorControllerModel(uint32_t layerCount) {
  if (layerCount == 0) return {};
  const uint64_t size =
      AnimatorControllerModel::kHeaderSize + uint64_t{AnimatorControllerModel::kLayerSize} * layerCount;
  AnimatorControllerModelRecord* record = allocateWithBlock(controllers_, size);
  if (record == nullptr) return {};
  record->object =
      std::make_unique<AnimatorControllerModel>(*owner_, static_cast<uint8_t*>(record->memoryBlock().data), layerCount);
  return {record->handler(), record->memoryBlock()};
}

CreationResult AnimationObjectRegistry::createAnimatorControllerStateModel(uint32_t entryCount) {
  if (entryCount == 0) return {};
  const uint64_t size =
      AnimatorControllerStateModel::kHeaderSize + uint64_t{AnimatorControllerStateModel::kEntrySize} * entryCount;
  AnimatorControllerStateModelRecord* record = allocateWithBlock(states_, size);
  if (record == nullptr) return {};
  record->object = std::make_unique<AnimatorControllerStateModel>(
      *owner_, static_cast<uint8_t*>(record->memoryBlock().data), entryCount);
  return {record->handler(), record->memoryBlock()};
}

CreationResult AnimationObjectRegistry::createSkinningComponent(uint32_t jointCount) {
  if (jointCount == 0) return {};
  const uint64_t size = 4 + uint64_t{SkinningMatrixComponent::kJointSize} * jointCount;
  SkinningComponentRecord* record = allocateWithBlock(skinning_, size);
  if (record == nullptr) return {};
  record->object =
      std::make_unique<SkinningMatrixComponent>(*owner_, static_cast<uint8_t*>(record->memoryBlock().data), jointCount);
  return {record->handler(), record->memoryBlock()};
}

Handler AnimationObjectRegistry::createSkeletonBonesInverseModel(const void* data, uint32_t length) {
  SkeletonBonesInverseModelRecord* record = bonesInverse_.allocate();
  if (record == nullptr) return kNoHandler;
  record->object = std::make_unique<SkeletonBonesInverseModel>(data, length);
  return record->handler();
}

Handler AnimationObjectRegistry::createAnimationClipModel(const void* data, uint32_t length) {
  AnimationClipModelRecord* record = clips_.allocate();
  if (record == nullptr) return kNoHandler;
  // The model copies the bytes and parses them on first sampling, so a malformed clip still gets a
  // handler here. Null data, or 16 bytes or fewer, gives an empty clip.
  record->object = std::make_unique<AnimationClipModel>(data, length);
  return record->handler();
}

AnimationClipBinding* AnimationObjectRegistry::getAnimationClipBinding(Handler handler) const {
  return objectOf(bindings_, handler);
}

AnimatorControllerModel* AnimationObjectRegistry::getAnimatorControllerModel(Handler handler) const {
  return objectOf(controllers_, handler);
}

AnimatorControllerStateModel* AnimationObjectRegistry::getAnimatorControllerStateModel(Handler handler) const {
  return objectOf(states_, handler);
}

SkeletonBonesInverseModel* AnimationObjectRegistry::getSkeletonBonesInverseModel(Handler handler) const {
  return objectOf(bonesInverse_, handler);
}

AnimationClipModel* AnimationObjectRegistry::getAnimationClipModel(Handler handler) const {
  return objectOf(clips_, handler);
}

void AnimationObjectRegistry::refreshUnlessRoot(Entity& top) {
  // The world refresh walks the root entities' trees; only a tree that it
  // does not reach is brought up to date here.
  if (owner_->entitySystem().isRoot(&top)) return;
  // The lock is chosen by the tree's top because the entity passed in may sit lower: a binding's
  // root stops below a parent that is not 3D. Refreshes within one tree thus share a lock.
  std::lock_guard<std::mutex> lock(treeLocks_.lockOf(TreeLocks::topOf(&top)));
  top.refreshSubtree();
}

void AnimationObjectRegistry::updateAnimatorComponent(Handler handler) {
  AnimatorComponent* animator = objectOf(animators_, handler);
  if (animator == nullptr) return;
  animator->update();
  // Asked after update; null means there is no tree to refresh.
  Entity* affected = animator->affectedEntity();
  if (affected == nullptr) return;
  refreshUnlessRoot(*TreeLocks::topOf(affected));
}

void AnimationObjectRegistry::updateAnimatorControllerModel(Handler handler) {
  AnimatorControllerModel* controller = objectOf(controllers_, handler);
  if (controller == nullptr) return;
  controller->update();
  const Handler bindingHandler = controller->clipBindingHandler();
  if (bindingHandler == AnimatorControllerModel::kNoBinding) return;
  const AnimationClipBinding* binding = getAnimationClipBinding(bindingHandler);
  if (binding == nullptr) return;
  // Resolved from the handler stored at the last successful parse; if that entity has gone since,
  // nothing is refreshed.
  Entity* root = binding->rootEntity();
  if (root == nullptr) return;
  refreshUnlessRoot(*root);
}

// Appends the entities named in the animator's block to out without clearing it;
// updateAnimationList uses them to keep animators of linked trees in one task. Handlers that find
// no entity are skipped, and repeated ones are appended again.
void AnimationObjectRegistry::animatorEntities(Handler handler, std::vector<Entity*>& out) const {
  const AnimatorComponent* animator = objectOf(animators_, handler);
  if (animator == nullptr) return;
  const EntitySystem& entities = owner_->entitySystem();
  // With C clip entries, entity handler i lies kClipEntrySize * C + kEntityHandlerSize * i bytes
  // into the block.
  const uint8_t* handlers = animator->data() + uint64_t{AnimatorComponent::kClipEntrySize} * animator->clipEntryCount();
  for (uint32_t i = 0; i < animator->entityCount(); ++i) {
    Handler entity;
    std::memcpy(&entity, handlers + uint64_t{AnimatorComponent::kEntityHandlerSize} * i, sizeof entity);
    if (Entity* found = entities.findEntity(entity)) out.push_back(found);
  }
}

void AnimationObjectRegistry::controllerEntities(Handler handler, std::vector<Entity*>& out) const {
  const AnimatorControllerModel* controller = objectOf(controllers_, handler);
  if (controller == nullptr) return;
  const AnimationClipBinding* binding = getAnimationClipBinding(controller->clipBindingHandler());
  if (binding == nullptr) return;
  const EntitySystem& entities = owner_->entitySystem();
  for (const auto& [clip, targets] : binding->targets()) {
    for (Handler entity : targets) {
      if (Entity* found = entities.findEntity(entity)) out.push_back(found);
    }
  }
  // updateAnimatorControllerModel refreshes from the root, which need not be a target itself, so
  // it has to count in the grouping too.
  if (Entity* root = binding->rootEntity()) out.push_back(root);
}

// Starts no tree refresh, and updateAnimationList gives each distinct skinning handler its own
// task.
void AnimationObjectRegistry::updateSkinningComponent(Handler handler) {
  if (SkinningMatrixComponent* skinning = objectOf(skinning_, handler)) skinning->update();
}

// Counts records, so a binding whose target data was rejected is included.
size_t AnimationObjectRegistry::objectCount() const {
  return animators_.size() + bindings_.size() + controllers_.size() + states_.size() + skinning_.size() +
         bonesInverse_.size() + clips_.size();
}

}  // namespace tarvo::engine
