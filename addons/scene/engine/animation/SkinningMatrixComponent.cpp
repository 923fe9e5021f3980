/*
 * Computes one skinning matrix per joint from its entity's world matrix and its bone's inverse
 * bind matrix. The inputs and the results share one block: handlers and indices in front, matrices
 * behind. The model is looked up again on every update.
 */
#include "addons/scene/engine/animation/SkinningMatrixComponent.h"

#include <cstring>

#include "addons/scene/common/LogLines.h"
#include "addons/scene/common/Matrix4.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

// Copying the bytes puts no alignment demand on `data`.
uint32_t readSkinningWord(const uint8_t* data, uint64_t offset) {
  uint32_t word;
  std::memcpy(&word, data + offset, sizeof word);
  return word;
}

}  // namespace

void SkinningMatrixComponent::update() {
  const SkeletonBonesInverseModel* model =
      context_->animationObjectRegistry().getSkeletonBonesInverseModel(readSkinningWord(data_, 0));
  if (model == nullptr) {
    logBoneInverseModelNotFound();
    return;
  }
  const auto& inverseBind = model->inverseBindMatrices();
  const EntitySystem& entities = context_->entitySystem();
  const uint64_t n = jointCount_;
  // With n = 2 the bone indices lie at 4 and 8, the entity handlers at 12 and 16, and the output
  // starts at 20.
  uint8_t* output = data_ + 4 + 8 * n;
  for (uint64_t j = 0; j < n; ++j) {
    const Entity* entity = entities.findEntity(readSkinningWord(data_, 4 + 4 * n + 4 * j));
    // Joints before this one keep the matrices just written; later ones keep their old output.
    if (entity == nullptr) {
      logEntityNotFound();
      return;
    }
    const uint32_t bone = readSkinningWord(data_, 4 + 4 * j);
    // A bone the model does not have names no matrix: the joint keeps what
    // its output held.
    if (bone >= inverseBind.size()) continue;
    float joint[16];
    // The inverse bind matrix applies first, taking a vertex into the bone's space, and the world
    // matrix then places it.
    matrix4::product(entity->worldMatrix(), inverseBind[bone].data(), joint);
    // The stride follows each joint's own entity, so a block's joints must be all 3D or all 2D.
    if (entity->is3D()) {
      std::memcpy(output + 64 * j, joint, sizeof joint);
    } else {
      // Rows 0, 1 and 3 of columns 0, 1 and 3: the homogeneous 2D matrix.
      const float flat[9] = {joint[0], joint[1],  joint[3],  joint[4], joint[5],
                             joint[7], joint[12], joint[13], joint[15]};
      std::memcpy(output + 36 * j, flat, sizeof flat);
    }
  }
}

}  // namespace tarvo::engine
