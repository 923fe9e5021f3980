// Which entity each track of each animation clip drives, for an animator
// controller, and a default transform for every bound entity. Track
// targetIndex k of a clip drives entry k of that clip's list. Clips and
// entities are named by handler only: a destroyed one simply stops
// resolving.
//
// Target data, little-endian u32 words from `offset` of the caller's bytes
// (no alignment needed): clipCount clip model handlers, then listLength
// words holding, clip after clip, a count n and n entity handlers
// (0xFFFFFFFF for none). The caller makes sure all of those words lie inside
// its buffer; nothing outside them is read.
//
// Capture and update modes (the bit of value 2 means "restore the old
// default into the entity"): the removed set keeps its old defaults for 0
// and 2, the kept set recaptures for 1 and 3 and keeps its old defaults for
// 0 and 2, the added set captures for exactly 1; every other value drops
// that set's defaults.
//
// Creation and updateBinding run on the JavaScript thread; workers of a
// parallel update only read the targets, the defaults and the root.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/entity/TransformSnapshot.h"

namespace tarvo::engine {

class EngineContext;
class Entity;
class Entity3D;

class AnimationClipBinding {
 public:
  // The list entry of a target without entity.
  static constexpr uint32_t kNoEntity = 0xFFFFFFFF;
  // The mode bit that restores the old default into the entity.
  static constexpr uint32_t kRestoreBit = 2;
  using TargetList = std::vector<uint32_t>;

  // Parses the target data; when that succeeds and `captureMode` is 1,
  // captures every bound entity's transform as its default. A failed parse
  // leaves a binding without targets or defaults.
  AnimationClipBinding(EngineContext& context, const void* bytes, uint32_t offset, uint32_t clipCount,
                       uint32_t listLength, uint32_t captureMode);
  AnimationClipBinding(const AnimationClipBinding&) = delete;
  AnimationClipBinding& operator=(const AnimationClipBinding&) = delete;

  // Replaces the targets from new target data and rebuilds the defaults of
  // the removed, kept and added entities by their modes. False, with nothing
  // changed, when the data names a clip model that does not exist or a list
  // runs past `listLength`.
  bool updateBinding(const void* bytes, uint32_t offset, uint32_t clipCount, uint32_t listLength, uint32_t removedMode,
                     uint32_t keptMode, uint32_t addedMode);
  // Restores every stored default into its entity, in ascending handler.
  void writeDefaultValues();

  // The 3D entity that track `targetIndex` of the clip drives, or null.
  Entity3D* getTarget(Handler clipModelHandler, uint32_t targetIndex) const;
  // The stored default of the entity, or null.
  const TransformSnapshot* defaultValue(Handler entityHandler) const;
  // The top of the bound entities' 3D hierarchy as of the last successful
  // parse, or null.
  Entity* rootEntity() const;
  Handler rootEntityHandler() const { return rootEntity_; }

  const std::map<Handler, TargetList>& targets() const { return targets_; }
  const std::map<Handler, TransformSnapshot>& defaultValues() const { return defaultValues_; }

 private:
  using BoundEntities = std::map<Handler, Entity3D*>;

  // Reads the target data into a new target map; on success it becomes the
  // binding's and the root is recomputed. Bound entities go into `bound`
  // (the first of a handler wins), also on failure.
  bool parseTargets(const void* bytes, uint32_t offset, uint32_t clipCount, uint32_t listLength, BoundEntities& bound);
  Handler findRootEntity() const;
  // The entity, only when it exists and is 3D.
  Entity3D* find3D(Handler handler) const;

  EngineContext* context_;
  std::map<Handler, TargetList> targets_;
  std::map<Handler, TransformSnapshot> defaultValues_;
  Handler rootEntity_ = kNoHandler;
};

}  // namespace tarvo::engine
