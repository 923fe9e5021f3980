// Checks the image normalisation kernels share on their per-channel weights.
#pragma once

#include <cstdint>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Tensor.h"

namespace drav::cpu {

// A gamma or beta vector usable for c channels: data present, float32,
// packed, exactly c values.
inline bool IsChannelVector(const CpuBufferTensor& v, int64_t c) {
  return v.Data() != nullptr && v.mDataKind == StorageDataKind::Fp32 && v.IsFullyPacked() &&
         ElementCount(v.mShape) == c;
}

// Input and output as the image kernels need them: dense float32 with data,
// rank 3 or more, the output of the input's rank.
inline bool AreImageTensors(const CpuBufferTensor& output, const CpuBufferTensor& input) {
  if (!IsDenseFloat32(input) || !IsDenseFloat32(output)) return false;
  if (input.Data() == nullptr || output.Data() == nullptr) return false;
  return input.mShape.Dim() >= 3 && output.mShape.Dim() == input.mShape.Dim();
}

}  // namespace drav::cpu
