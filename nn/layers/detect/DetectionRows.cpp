/*
 * Checks that a tensor can be read as plain float32, counts the values so readable, and allocates
 * the six-column table a detection layer fills with its results.
 */
#include "nn/layers/detect/DetectionRows.h"

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

bool detection_input_is_float32(const char* layer, int index, const Mat& m) {
  if (m.elem_bytes == 4 && m.pack_count == 1) return true;
  diagnostic("%s takes unpacked float32 values, not %zu-byte elements packed by %d (input %d)", layer, m.elem_bytes,
             m.pack_count, index);
  return false;
}

size_t plain_value_count(const Mat& m) {
  if (m.data == nullptr || m.ndims < 1 || m.w < 0 || m.h < 0 || m.d < 0 || m.c < 0) return 0;
  if (m.ndims == 1) return static_cast<size_t>(m.w);
  if (m.ndims == 2) return static_cast<size_t>(m.w) * m.h;
  const size_t per_channel = static_cast<size_t>(m.w) * m.h * (m.ndims == 4 ? m.d : 1);
  // A 3-channel 5 x 5 map with a channel_step of 28 has gaps, so just its first 25 values count;
  // with a step of 25 all 75 do.
  return m.channel_step == per_channel ? per_channel * m.c : per_channel;
}

bool make_detection_rows(Mat& rows, int n, const RunOptions& opt) {
  rows.create(kDetectionRowWidth, n, 4u, opt.tensor_allocator);
  return !rows.is_empty();
}

}  // namespace vorn
