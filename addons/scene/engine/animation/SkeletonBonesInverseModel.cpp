/*
 * Copies whole 64-byte matrices into storage the model owns.
 */
#include "addons/scene/engine/animation/SkeletonBonesInverseModel.h"

#include <cstring>

#include "addons/scene/common/LogLines.h"

namespace tarvo::engine {

SkeletonBonesInverseModel::SkeletonBonesInverseModel(const void* data, uint32_t length) {
  if (length % kMatrixSize != 0) {
    logBoneInverseDataError();
    return;
  }
  // Zero passes the remainder test above, so empty input ends here without a log line.
  if (length == 0 || data == nullptr) return;
  matrices_.resize(length / kMatrixSize);
  std::memcpy(matrices_.data(), data, length);
}

}  // namespace tarvo::engine
