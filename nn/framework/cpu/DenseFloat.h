// The tensor tests the float kernels share before they touch any data.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Tensor.h"

namespace drav::cpu {

// Allocated, float32 and densely strided.
inline bool IsDenseFloat32(const CpuBufferTensor& t) {
  return t.IsAllocated() && t.mDataKind == StorageDataKind::Fp32 && t.IsFullyPacked();
}

// The product of the dims (1 for rank 0), in 64 bits.
inline int64_t ElementCount(const TensorShape& shape) {
  int64_t count = 1;
  for (int32_t i = 0; i < shape.Dim(); ++i) count *= shape[i];
  return count;
}

}  // namespace drav::cpu
