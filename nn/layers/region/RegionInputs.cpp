/*
 * Checks the input tensors of the region layers and turns float coordinates into whole cells.
 * region_map_and_box tests the number of tensors first, then their element type, then their
 * contents, so nothing is indexed or read before it is known to exist. The box is written only
 * when every check has passed.
 */
#include "nn/layers/region/RegionInputs.h"

#include <cmath>

#include "nn/layers/core/Diagnostics.h"

namespace vorn {

bool region_input_is_float32(const char* layer, int index, const Mat& m) {
  if (m.elem_bytes == 4 && m.pack_count == 1) return true;
  diagnostic("%s takes unpacked float32 values, not %zu-byte elements packed by %d (input %d)", layer, m.elem_bytes,
             m.pack_count, index);
  return false;
}

size_t region_plain_value_count(const Mat& m) {
  // Negative sizes must stop here, since the casts to size_t below would turn them into huge
  // counts.
  if (m.data == nullptr || m.ndims < 1 || m.w < 0 || m.h < 0 || m.d < 0 || m.c < 0) return 0;
  if (m.ndims == 1) return static_cast<size_t>(m.w);
  if (m.ndims == 2) return static_cast<size_t>(m.w) * m.h;
  const size_t per_channel = static_cast<size_t>(m.w) * m.h * (m.ndims == 4 ? m.d : 1);
  // With w 3, h 2 and c 4, a channel_step of 6 gives 24 values; a step of 8 leaves gaps, so only
  // the first 6 count.
  return m.channel_step == per_channel ? per_channel * m.c : per_channel;
}

bool region_map_and_box(const char* layer, const std::vector<Mat>& bottoms, const std::vector<Mat>& tops,
                        RegionBox& box) {
  if (bottoms.size() < 2 || tops.empty()) {
    diagnostic("%s needs 2 inputs (feature map, box) and an output, not %zu and %zu", layer, bottoms.size(),
               tops.size());
    return false;
  }
  for (int k = 0; k < 2; ++k)
    if (!region_input_is_float32(layer, k, bottoms[k])) return false;
  if (bottoms[0].is_empty()) {
    diagnostic("%s has an empty feature map", layer);
    return false;
  }
  const size_t values = region_plain_value_count(bottoms[1]);
  if (values < 4) {
    diagnostic("%s needs a box of 4 values (x1, y1, x2, y2) in input 1, not %zu", layer, values);
    return false;
  }
  const float* corners = static_cast<const float*>(bottoms[1].data);
  box = {corners[0], corners[1], corners[2], corners[3]};
  return true;
}

long long region_round(float v) {
  constexpr float kLimit = 4611686018427387904.f;  // 2^62
  // NaN fails both limit comparisons below, so it has to be caught before the conversion.
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return static_cast<long long>(kLimit);
  if (v <= -kLimit) return -static_cast<long long>(kLimit);
  return static_cast<long long>(std::round(v));
}

int region_clamp_cell(float v, int limit) {
  // The negated test sends NaN to 0 along with negative values.
  if (!(v > 0.f)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<int>(v);
}

}  // namespace vorn
