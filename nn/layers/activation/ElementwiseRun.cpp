/*
 * Checks a blob's extents and scalar width for the walks, and sizes one channel's run.
 */
#include "nn/layers/activation/ElementwiseRun.h"

#include "nn/layers/core/Diagnostics.h"

namespace vorn {

bool has_values(const Mat& blob) {
  return blob.data != nullptr && blob.w > 0 && blob.h > 0 && blob.d > 0 && blob.c > 0 && blob.pack_count > 0;
}

long run_scalars(const Mat& blob) { return static_cast<long>(blob.w) * blob.h * blob.d * blob.pack_count; }

bool float32_scalars(const Mat& blob, const char* layer) {
  // Needs pack_count above 0, which the walks establish first through has_values; 16 bytes over 4
  // lanes give 32.
  const int bits = static_cast<int>(blob.elem_bytes * 8 / static_cast<size_t>(blob.pack_count));
  if (bits == 32) return true;
  diagnostic("%s takes float32 values, not %d-bit scalars", layer, bits);
  return false;
}

}  // namespace vorn
