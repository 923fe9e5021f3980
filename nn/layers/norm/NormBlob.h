// What the normalisation layers check before they touch a blob, and the
// views they walk. They were laid out for one to three dimensions: a packed
// blob or scalars that are not float32 get one diagnostic line and kFailed,
// and the blob stays as it was (Softmax and LayerNorm pass an unpacked
// four-dimensional blob through unchanged before they ask).
#pragma once

#include <cstddef>

#include "nn/layers/core/Mat.h"

namespace vorn {

// True for a blob with storage and at least one value.
bool norm_blob_has_values(const Mat& blob);

// True for an unpacked float32 blob of one to three dimensions; otherwise
// reports why `layer` refuses it.
bool norm_blob_accepted(const char* layer, const Mat& blob);

// The values per channel the layers walk: w * h (a one- or two-dimensional
// blob is one channel).
size_t channel_size(const Mat& blob);

// Channel q's first float.
inline float* channel_floats(const Mat& blob, int q) { return reinterpret_cast<float*>(blob.channel_data(q)); }

}  // namespace vorn
