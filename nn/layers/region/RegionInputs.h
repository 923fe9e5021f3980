// What the region layers read of their inputs: float32 maps taken as plain
// arrays, and one box (x1, y1, x2, y2) as the first four values of input 1.
// The checks run before any value is read and name the layer in their one
// diagnostic line.
#pragma once

#include <cstddef>
#include <vector>

#include "nn/layers/core/Mat.h"

namespace vorn {

struct RegionBox {
  float x1;
  float y1;
  float x2;
  float y2;
};

// True for an unpacked float32 tensor; otherwise one line naming `layer`
// and the input's `index`.
bool region_input_is_float32(const char* layer, int index, const Mat& m);

// The values that can be read from the data of an unpacked float32 tensor
// as one plain array: all of them when no padding separates its channels,
// else those of its first channel; 0 for an empty tensor.
size_t region_plain_value_count(const Mat& m);

// A pooling layer's inputs: a non-empty unpacked float32 feature map
// (input 0), a box of at least four plain values (input 1) and an output to
// write. Reads the box; false with one line otherwise.
bool region_map_and_box(const char* layer, const std::vector<Mat>& bottoms, const std::vector<Mat>& tops,
                        RegionBox& box);

// round() with halves away from zero, as a 64-bit count: NaN gives 0 and
// values past +-2^62 stop there, so that no conversion is undefined and the
// box arithmetic that follows cannot overflow.
long long region_round(float v);

// v clamped to 0..limit as min(max(v, 0), limit), then truncated; NaN
// gives 0.
int region_clamp_cell(float v, int limit);

}  // namespace vorn
