// The activation a kernel applies to its output: prepared once from the
// operator's record (and, for PReLU, its slope weight), applied element by
// element in float32 with exp, log and tanh taken in double.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::cpu {

class FusedActivation {
 public:
  // Copies the record; PReLU also takes weight `weightIndex` of `weights` as
  // its float32 slopes (shared, or converted from fp16). False keeps the
  // previous record.
  bool Prepare(const ActivationParams& params, const std::vector<DnnROOperand>& readOnlyOperands,
               const std::vector<int32_t>& weights, int32_t weightIndex);
  // dst = f(src) over every element (dst may be src). Both dense, float32,
  // of equal element counts; `layoutKind` (NoLayout, NCS or NSC, or a
  // concrete kind) places PReLU's channel axis.
  bool Apply(CpuBufferTensor& dst, const CpuBufferTensor& src, TensorLayoutKind layoutKind) const;

  uint32_t Kind() const { return mParams.activationKind; }
  bool IsNone() const { return mParams.activationKind == static_cast<uint32_t>(ActivationKind::None); }
  const CpuBufferTensor& Slopes() const { return mSlopes; }

 private:
  bool ApplyPReLU(float* dst, const float* src, const CpuBufferTensor& source, int64_t n,
                  TensorLayoutKind layoutKind) const;
  // Channel blocks [N, blocks, spatial..., B]: lanes past the logical
  // channel count in the last block are left as they are.
  bool ApplyPReLUBlocked(float* dst, const float* src, const CpuBufferTensor& source, int64_t c) const;

  ActivationParams mParams{0, 0.0f, 0.0f};
  CpuBufferTensor mSlopes;
};

// One element of kinds 0-8 and 10-19 (PReLU takes its slopes apart).
float ActivateScalar(uint32_t kind, float x, float a, float b);

// dst becomes float32 with src's shape and values: shared when src is
// float32 (and no copy is forced), else converted.
bool PrepareFloat32Tensor(CpuBufferTensor& dst, const CpuBufferTensor& src, bool forceCopy);
// dst dim i = src dim perm[i], the float32 elements moved accordingly.
bool PermuteToFloat32Tensor(CpuBufferTensor& dst, const CpuBufferTensor& src, const int32_t* perm, IDevice* device);

}  // namespace drav::cpu
