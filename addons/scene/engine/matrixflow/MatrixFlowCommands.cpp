/*
 * Sizes a command from its code alone, so that the executor can check its operands before reading
 * them.
 */
#include "addons/scene/engine/matrixflow/MatrixFlowCommands.h"

namespace tarvo::engine::matrixflow {

namespace {

// Two memory references, and three.
constexpr uint32_t kTwoReferences = 16;
constexpr uint32_t kThreeReferences = 24;

}  // namespace

uint32_t elementFloats(int32_t code) {
  switch (code / 1000) {
    case 1: return code >= kScalarCopy && code <= kScalarDivide ? 1 : 0;
    case 2: return code >= kVec2Copy && code <= kVec2Divide ? 2 : 0;
    case 3: return code >= kVec3Copy && code <= kVec3Divide ? 3 : 0;
    case 4: return code >= kVec4Copy && code <= kVec4Divide ? 4 : 0;
    case 5: return code >= kMat3Copy && code <= kMat3Product ? 9 : 0;
    case 6: return code >= kMat4Copy && code <= kMat4Inverse ? 16 : 0;
    default: return 0;
  }
}

uint32_t operandBytes(int32_t code) {
  if (code == kRunBuffer) return 4;
  // 9000 belongs to no element kind, so it must be answered before the next test turns it into 0.
  if (code == kWordCopy) return 20;
  if (elementFloats(code) == 0) return 0;
  // Copies end in 000: 3000 takes 16 bytes, while 3001 takes 24.
  if (code % 1000 == 0 || code == kMat4Inverse) return kTwoReferences;
  return kThreeReferences;
}

}  // namespace tarvo::engine::matrixflow
