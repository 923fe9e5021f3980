// The batch x channel x spatial view that the image normalisation kernels
// take of a tensor of rank 3 or more: channels first (N, C, spatial...) or
// channels last (N, spatial..., C).
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

struct ImageNormShape {
  int64_t n = 0;
  int64_t c = 0;
  int64_t s = 1;
};

inline ImageNormShape ImageNormShapeOf(const TensorShape& shape, bool channelsLast) {
  const int32_t rank = shape.Dim();
  ImageNormShape v;
  v.n = shape[0];
  v.c = channelsLast ? shape[rank - 1] : shape[1];
  const int32_t first = channelsLast ? 1 : 2;
  const int32_t last = channelsLast ? rank - 2 : rank - 1;
  for (int32_t i = first; i <= last; ++i) v.s *= shape[i];
  return v;
}

}  // namespace drav::cpu
