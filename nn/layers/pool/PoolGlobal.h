// The generic global kernels, one channel's `size` contiguous values to one
// value: shared by the two- and three-dimensional poolings.
#pragma once

#include <cstddef>

namespace vorn {

// The first value, then the greater of it and each next one.
float pool_global_max(const float* values, size_t size);

// The sum from 0 in order, times the float32 reciprocal of `size`.
float pool_global_avg(const float* values, size_t size);

}  // namespace vorn
