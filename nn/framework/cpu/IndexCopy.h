// Small pieces the index-mapping and rearranging kernels share: element
// counts in 64 bits and the test that a tensor is ready to be read or
// written densely.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Tensor.h"

namespace drav::cpu {

// The product of dims first..rank-1 (1 when none), in 64 bits.
inline int64_t CountFrom(const TensorShape& shape, int32_t first) {
  int64_t count = 1;
  for (int32_t i = first; i < shape.Dim(); ++i) count *= shape[i];
  return count;
}

// The product of dims 0..end-1.
inline int64_t CountTo(const TensorShape& shape, int32_t end) {
  int64_t count = 1;
  for (int32_t i = 0; i < end; ++i) count *= shape[i];
  return count;
}

// Allocated and densely strided.
inline bool IsDenseData(const CpuBufferTensor& t) { return t.IsAllocated() && t.IsFullyPacked(); }

// The element size of a stored kind (1..12), 0 for any other.
inline uint32_t StoredElementSize(StorageDataKind kind) {
  return static_cast<uint32_t>(kind) <= static_cast<uint32_t>(StorageDataKind::Fp64) ? GetDataKindSize(kind) : 0;
}

}  // namespace drav::cpu
