// Reading and writing float32 NumPy .npy files (format 1.0 to 3.0 on
// reading, 1.0 on writing; little-endian, C order) as tensors.
//
// Shapes: (w), (h, w), (c, h, w) and (d, c, h, w): in a four-dimensional
// array, index [z, q, y, x] is element (x, y, z) of channel q.
#pragma once

#include <string>

#include "nn/layers/core/Mat.h"

namespace vorn_run {

// A float32 tensor of 1 to 4 dimensions from `path`, or false with `error`.
bool read_npy(const std::string& path, vorn::Mat& out, std::string& error);

// Writes an unpacked float32 tensor (channel padding left out); an empty
// tensor as a float32 array of shape (0,).
bool write_npy(const std::string& path, const vorn::Mat& tensor, std::string& error);

}  // namespace vorn_run
