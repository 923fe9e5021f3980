// The records of the animation object registry's seven kinds: each adds one
// owned object to its record base. The object goes before the record's
// block and before its reference on the engine context.
#pragma once

#include <memory>

#include "addons/scene/engine/HandlerRecord.h"
#include "addons/scene/engine/MemoryHandlerRecord.h"
#include "addons/scene/engine/animation/AnimationClipBinding.h"
#include "addons/scene/engine/animation/AnimationClipModel.h"
#include "addons/scene/engine/animation/AnimatorComponent.h"
#include "addons/scene/engine/animation/AnimatorControllerModel.h"
#include "addons/scene/engine/animation/AnimatorControllerStateModel.h"
#include "addons/scene/engine/animation/SkeletonBonesInverseModel.h"
#include "addons/scene/engine/animation/SkinningMatrixComponent.h"

namespace tarvo::engine {

// A kind whose object lives in a memory block JavaScript writes (the kinds
// whose object has no block keep theirs all zero).
template <class Object>
class AnimationMemoryRecord : public MemoryHandlerRecord {
 public:
  using MemoryHandlerRecord::MemoryHandlerRecord;
  std::unique_ptr<Object> object;
};

// A kind without memory block.
template <class Object>
class AnimationRecord : public HandlerRecord {
 public:
  using HandlerRecord::HandlerRecord;
  std::unique_ptr<Object> object;
};

using AnimatorComponentRecord = AnimationMemoryRecord<AnimatorComponent>;
using AnimationClipBindingRecord = AnimationMemoryRecord<AnimationClipBinding>;
using AnimatorControllerModelRecord = AnimationMemoryRecord<AnimatorControllerModel>;
using AnimatorControllerStateModelRecord = AnimationMemoryRecord<AnimatorControllerStateModel>;
using SkinningComponentRecord = AnimationMemoryRecord<SkinningMatrixComponent>;
using SkeletonBonesInverseModelRecord = AnimationRecord<SkeletonBonesInverseModel>;
using AnimationClipModelRecord = AnimationRecord<AnimationClipModel>;

}  // namespace tarvo::engine
