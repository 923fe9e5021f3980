// What the detection layers read and write: inputs read as plain float32
// arrays, and output 0, one row of six floats per detection (label, score,
// xmin, ymin, xmax, ymax) in descending score order. An output without rows
// is released to empty, which callers read as "nothing detected"; a tensor
// left from an earlier call never passes for this call's detections.
#pragma once

#include <cstddef>

#include "nn/layers/core/Mat.h"

namespace vorn {

class RunOptions;

constexpr int kDetectionRowWidth = 6;

// True for an unpacked float32 tensor; otherwise one diagnostic line naming
// `layer` and the input's `index`.
bool detection_input_is_float32(const char* layer, int index, const Mat& m);

// The values that can be read from the data of an unpacked float32 tensor
// as one plain array: all of them when no padding separates its channels,
// else those of its first channel.
size_t plain_value_count(const Mat& m);

// A w 6 x h n float32 tensor from the options' tensor allocator; false,
// `rows` empty, when it cannot be made.
bool make_detection_rows(Mat& rows, int n, const RunOptions& opt);

inline float* detection_row(const Mat& rows, int k) {
  return static_cast<float*>(rows.data) + static_cast<size_t>(k) * kDetectionRowWidth;
}

}  // namespace vorn
