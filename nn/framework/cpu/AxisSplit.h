// The outer x n x inner split of a tensor at one axis, as the reducing
// kernels walk it: element (o, k, i) lies at (o * n + k) * inner + i.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

struct AxisSplit {
  int64_t outer = 1;
  int64_t n = 1;
  int64_t inner = 1;
};

// a = (axis + rank) % rank with the dividend's sign. The record admits axes
// down to -8 whatever the rank, so an axis below -rank comes from the model:
// false rather than an end of the process.
inline bool SplitAtAxis(AxisSplit& split, const TensorShape& shape, int32_t axis) {
  const int32_t rank = shape.Dim();
  if (rank < 1) return false;
  const int32_t a = (axis + rank) % rank;
  if (a < 0) return false;
  split = AxisSplit{};
  for (int32_t i = 0; i < a; ++i) split.outer *= shape[i];
  split.n = shape[a];
  for (int32_t i = a + 1; i < rank; ++i) split.inner *= shape[i];
  return true;
}

}  // namespace drav::cpu
