/*
 * Gives the printable name of a kind and tells which kinds carry a fused activation.
 */
#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

const char* GetOperatorKindName(int32_t kind) {
  // Indexed by kind number, which works because DRAV_OPERATOR_KINDS lists the numbers in order
  // without gaps.
  static constexpr const char* kNames[OperatorKindCount] = {
#define DRAV_OPERATOR_KIND_NAME(number, name) #name,
      DRAV_OPERATOR_KINDS(DRAV_OPERATOR_KIND_NAME)
#undef DRAV_OPERATOR_KIND_NAME
  };
  return IsOperatorKindValid(kind) ? kNames[kind] : "Invalid";
}

// Has to list the same kinds as FusedActivationOf, whose null answer makes SetFusedActivation
// refuse a kind.
bool IsFusableKind(int32_t kind) {
  switch (static_cast<OperatorKind>(kind)) {
    case OperatorKind::Conv1D:
    case OperatorKind::Conv1DTranspose:
    case OperatorKind::Conv2D:
    case OperatorKind::Conv2DTranspose:
    case OperatorKind::Conv3D:
    case OperatorKind::Conv3DTranspose:
    case OperatorKind::Crop:
    case OperatorKind::ElementWise:
    case OperatorKind::FullyConnected:
    case OperatorKind::GlobalPooling:
    case OperatorKind::MatMul:
    case OperatorKind::Pooling1D:
    case OperatorKind::Pooling2D:
    case OperatorKind::Pooling3D: return true;
    default: return false;
  }
}

}  // namespace drav
