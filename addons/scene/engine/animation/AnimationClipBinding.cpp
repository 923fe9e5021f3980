/*
 * Turns target words from the caller into one list of entity handlers per clip and keeps default
 * transforms for bound entities. Construction and updateBinding both go through parseTargets,
 * which builds the new map aside, moves it in only when the whole list was read, and then derives
 * the root from it. The binding stores handlers and no entity pointers, so lookups resolve them
 * afresh. The defaults are rebuilt from the set of entities that the parse found.
 */
#include "addons/scene/engine/animation/AnimationClipBinding.h"

#include <algorithm>
#include <cstring>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

uint32_t readTargetWord(const void* bytes, uint64_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(bytes) + offset, sizeof value);
  return value;
}

}  // namespace

AnimationClipBinding::AnimationClipBinding(EngineContext& context, const void* bytes, uint32_t offset,
                                           uint32_t clipCount, uint32_t listLength, uint32_t captureMode)
    : context_(&context) {
  BoundEntities bound;
  if (!parseTargets(bytes, offset, clipCount, listLength, bound) || captureMode != 1) return;
  for (const auto& [handler, entity] : bound) defaultValues_.emplace(handler, TransformSnapshot::capture(*entity));
}

Entity3D* AnimationClipBinding::find3D(Handler handler) const {
  // No entity exists before the entity system does; asking would create it.
  if (handler == kNoEntity || !context_->hasEntitySystem()) return nullptr;
  Entity* entity = context_->entitySystem().findEntity(handler);
  return entity != nullptr && entity->is3D() ? static_cast<Entity3D*>(entity) : nullptr;
}

bool AnimationClipBinding::parseTargets(const void* bytes, uint32_t offset, uint32_t clipCount, uint32_t listLength,
                                        BoundEntities& bound) {
  // Computed in 64 bits so that a large clipCount cannot wrap. With offset 8 and clipCount 2, the
  // clip handlers sit at 8 and 12 and the list starts at 16.
  const uint64_t listStart = uint64_t{offset} + 4 * uint64_t{clipCount};
  AnimationObjectRegistry& registry = context_->animationObjectRegistry();
  std::map<Handler, TargetList> targets;
  // p runs over the list words of all clips. For the words 2, 5, 0xFFFFFFFF, 0 the first clip gets
  // entity 5 and a target without entity, and the second clip reads its count 0 at p = 3.
  uint32_t p = 0;
  for (uint32_t c = 0; c < clipCount; ++c) {
    const Handler clip = readTargetWord(bytes, uint64_t{offset} + 4 * uint64_t{c});
    if (registry.getAnimationClipModel(clip) == nullptr) return false;
    if (p >= listLength) return false;
    const uint32_t count = readTargetWord(bytes, listStart + 4 * uint64_t{p});
    ++p;
    TargetList list;
    // A count larger than the words left fails in the loop below; reserving by the smaller number
    // keeps such a count from asking for huge memory first.
    list.reserve(std::min(count, listLength - p));
    for (uint32_t k = 0; k < count; ++k) {
      if (p >= listLength) return false;
      const Handler handler = readTargetWord(bytes, listStart + 4 * uint64_t{p});
      ++p;
      Entity3D* entity = find3D(handler);
      if (entity == nullptr) {
        // The placeholder keeps later entries at their track index, which getTarget uses directly.
        list.push_back(kNoEntity);
        continue;
      }
      list.push_back(handler);
      bound.emplace(handler, entity);
    }
    // A clip named twice keeps its first list; the second list's entities
    // still count as bound.
    targets.emplace(clip, std::move(list));
  }
  targets_ = std::move(targets);
  // Reads the new targets_, so it has to follow the move.
  rootEntity_ = findRootEntity();
  return true;
}

// Starts from the first entry of the first non-empty list, in ascending clip handler, and climbs
// while the parent is 3D. If that entry is kNoEntity there is no root, even when later entries
// name entities.
Handler AnimationClipBinding::findRootEntity() const {
  const auto firstList =
      std::find_if(targets_.begin(), targets_.end(), [](const auto& entry) { return !entry.second.empty(); });
  if (firstList == targets_.end()) return kNoHandler;
  Entity* root = find3D(firstList->second.front());
  if (root == nullptr) return kNoHandler;
  while (root->parent() != nullptr && root->parent()->is3D()) root = root->parent();
  return root->handler();
}

Entity* AnimationClipBinding::rootEntity() const {
  if (rootEntity_ == kNoHandler || !context_->hasEntitySystem()) return nullptr;
  return context_->entitySystem().findEntity(rootEntity_);
}

Entity3D* AnimationClipBinding::getTarget(Handler clipModelHandler, uint32_t targetIndex) const {
  if (context_->animationObjectRegistry().getAnimationClipModel(clipModelHandler) == nullptr) return nullptr;
  const auto found = targets_.find(clipModelHandler);
  if (found == targets_.end() || targetIndex >= found->second.size()) return nullptr;
  return find3D(found->second[targetIndex]);
}

const TransformSnapshot* AnimationClipBinding::defaultValue(Handler entityHandler) const {
  const auto found = defaultValues_.find(entityHandler);
  return found == defaultValues_.end() ? nullptr : &found->second;
}

void AnimationClipBinding::writeDefaultValues() {
  for (const auto& [handler, snapshot] : defaultValues_) {
    if (Entity3D* entity = find3D(handler)) snapshot.restore(*entity);
  }
}

bool AnimationClipBinding::updateBinding(const void* bytes, uint32_t offset, uint32_t clipCount, uint32_t listLength,
                                         uint32_t removedMode, uint32_t keptMode, uint32_t addedMode) {
  BoundEntities bound;
  if (!parseTargets(bytes, offset, clipCount, listLength, bound)) return false;
  // Moved out before anything is stored, so old holds the previous defaults while defaultValues_
  // is refilled from empty.
  std::map<Handler, TransformSnapshot> old = std::move(defaultValues_);
  defaultValues_.clear();

  // Clearing the restore bit leaves the keep part: modes 0 and 2 give 0, modes 1 and 3 give 1.
  const uint32_t removedKeep = removedMode & ~kRestoreBit;
  const uint32_t keptKeep = keptMode & ~kRestoreBit;
  for (const auto& [handler, snapshot] : old) {
    if (bound.count(handler) != 0) continue;
    Entity3D* entity = find3D(handler);
    // An entity that no longer resolves is in no set: its default goes.
    if (entity == nullptr) continue;
    if ((removedMode & kRestoreBit) != 0) snapshot.restore(*entity);
    if (removedKeep == 0) defaultValues_.emplace(handler, snapshot);
  }
  for (const auto& [handler, entity] : bound) {
    const auto previous = old.find(handler);
    if (previous == old.end()) {
      if (addedMode == 1) defaultValues_.emplace(handler, TransformSnapshot::capture(*entity));
      continue;
    }
    // Capture has to precede the restore: in mode 3 the new default is the transform the entity
    // has now, while the entity itself goes back to its old default.
    if (keptKeep == 1) defaultValues_.emplace(handler, TransformSnapshot::capture(*entity));
    if ((keptMode & kRestoreBit) != 0) previous->second.restore(*entity);
    if (keptKeep == 0) defaultValues_.emplace(handler, previous->second);
  }
  return true;
}

}  // namespace tarvo::engine
