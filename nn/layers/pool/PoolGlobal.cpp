/*
 * Reduces one channel to a single float in one sequential pass.
 */
#include "nn/layers/pool/PoolGlobal.h"

namespace vorn {

float pool_global_max(const float* values, size_t size) {
  // Needs size of at least 1. A NaN here stays, while later NaNs fail the comparison and are
  // skipped.
  float running = values[0];
  for (size_t i = 1; i < size; ++i)
    if (values[i] > running) running = values[i];
  return running;
}

float pool_global_avg(const float* values, size_t size) {
  float sum = 0.f;
  for (size_t i = 0; i < size; ++i) sum += values[i];
  return sum * (1.f / static_cast<float>(size));
}

}  // namespace vorn
