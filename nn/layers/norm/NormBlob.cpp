#include "nn/layers/norm/NormBlob.h"

#include "nn/layers/core/Diagnostics.h"

namespace vorn {

bool norm_blob_has_values(const Mat& blob) { return blob.ndims >= 1 && !blob.is_empty(); }

bool norm_blob_accepted(const char* layer, const Mat& blob) {
  if (blob.pack_count != 1 || blob.elem_bytes != 4) {
    diagnostic("%s takes unpacked float32 values, not %zu-byte elements packed by %d", layer, blob.elem_bytes,
               blob.pack_count);
    return false;
  }
  // Their loops walk w * h values per channel: the other depth planes would
  // keep their values while the first changed.
  if (blob.ndims > 3) {
    diagnostic("%s takes 1- to 3-dimensional blobs, not %d-dimensional ones", layer, blob.ndims);
    return false;
  }
  return true;
}

size_t channel_size(const Mat& blob) {
  if (blob.ndims == 1) return static_cast<size_t>(blob.w);
  return static_cast<size_t>(blob.w) * blob.h;
}

}  // namespace vorn
