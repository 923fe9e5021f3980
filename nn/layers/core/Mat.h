// The library's tensor: one to four dimensions of elements in shared,
// reference-counted storage. Copies share the storage; `clone` copies it.
//
// Layout: channel q starts at data + q * channel_step * elem_bytes; inside a
// channel element (x, y, z) is at (z * h + y) * w + x. Three- and
// four-dimensional tensors pad each channel to a multiple of 16 bytes. A
// packed tensor (pack_count p > 1) interleaves p scalars of consecutive outer
// positions (w, h or c by ndims) in one element.
//
// A tensor that cannot get its storage (allocation failure, a negative extent,
// a size past size_t) is left without it: callers test `is_empty` and fail
// with kEmptyTensor (Results.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/layers/core/Allocator.h"

namespace vorn {

class Mat {
 public:
  Mat();
  Mat(int w, size_t elem_bytes, Allocator* allocator);
  Mat(int w, int h, size_t elem_bytes, Allocator* allocator);
  Mat(int w, int h, int c, size_t elem_bytes, Allocator* allocator);
  Mat(int w, int h, size_t elem_bytes, int pack_count, Allocator* allocator);
  // Over outside memory: holds no reference; the caller keeps `data` alive.
  Mat(int w, void* data, size_t elem_bytes, Allocator* allocator);
  Mat(const Mat& other);
  Mat& operator=(const Mat& other);
  ~Mat();

  // Gives the storage back when this was its last owner; clears every field
  // except `allocator`.
  void release();

  // Each create keeps the tensor as it is when ndims, extents, elem_bytes,
  // pack_count and allocator already match (shared storage stays shared).
  void create(int w, size_t elem_bytes, Allocator* allocator);
  void create(int w, int h, size_t elem_bytes, Allocator* allocator);
  void create(int w, int h, int c, size_t elem_bytes, Allocator* allocator);
  void create(int w, int h, int d, int c, size_t elem_bytes, Allocator* allocator);
  void create(int w, size_t elem_bytes, int pack_count, Allocator* allocator);
  void create(int w, int h, size_t elem_bytes, int pack_count, Allocator* allocator);
  void create(int w, int h, int c, size_t elem_bytes, int pack_count, Allocator* allocator);
  void create(int w, int h, int d, int c, size_t elem_bytes, int pack_count, Allocator* allocator);
  void create_like(const Mat& other, Allocator* allocator);

  Mat clone(Allocator* allocator) const;

  // Shares the storage where the layout allows, copies where it does not; a
  // different element count gives an all-zero tensor.
  Mat reshape(int w, Allocator* allocator) const;
  Mat reshape(int w, int h, Allocator* allocator) const;
  Mat reshape(int w, int h, int c, Allocator* allocator) const;
  Mat reshape(int w, int h, int d, int c, Allocator* allocator) const;

  // Non-owning views, valid while an owner holds the storage.
  Mat channel_view(int q) const;
  Mat channels_view(int first, int count) const;
  // `rows` rows of a two-dimensional tensor from row y on, as a
  // two-dimensional tensor (one row per direction of a recurrent state).
  Mat rows_view(int y, int rows) const;

  bool is_empty() const { return data == nullptr || static_cast<size_t>(c) * channel_step == 0; }

  // Address of channel q's first element.
  unsigned char* channel_data(int q) const {
    return static_cast<unsigned char*>(data) + static_cast<size_t>(q) * channel_step * elem_bytes;
  }

  // A float32 tensor of n elements converted from n float16 patterns.
  static Mat from_half_array(const uint16_t* halves, int n);

  // 8-bit images (PixelFormat.h) to w x h x c float32 planes and back. An
  // unsupported code gives an empty tensor (or writes nothing).
  static Mat from_pixel_image(const unsigned char* pixels, int code, int w, int h, int stride, Allocator* allocator);
  static Mat from_pixel_image(const unsigned char* pixels, int code, int w, int h, Allocator* allocator = nullptr);
  // Resizes bilinearly (fixed point) first when the target size differs;
  // sources below 2 x 2 and targets below 1 x 1 give an empty tensor.
  static Mat from_pixel_image_resized(const unsigned char* pixels, int code, int w, int h, int stride, int target_w,
                                      int target_h, Allocator* allocator);
  static Mat from_pixel_image_resized(const unsigned char* pixels, int code, int w, int h, int target_w,
                                      int target_h, Allocator* allocator = nullptr);
  // Values are truncated and clamped to 0..255 (NaN gives 0). A tensor that
  // is not unpacked float32 with the channels the code reads gets nothing
  // written.
  void to_pixel_image(unsigned char* pixels, int code, int stride) const;
  void to_pixel_image(unsigned char* pixels, int code) const;

  // In place, channel q: (x - mean_values[q]) * norm_values[q], through a
  // one-off Scale (norm given) or Bias (mean only) layer run with one
  // thread. Each argument is null or holds c floats; both null changes
  // nothing. A tensor the layer refuses (for Scale: four dimensions, or an
  // outer extent other than c, as in a packed tensor) stays as it was, with
  // the layer's message.
  void subtract_mean_and_scale(const float* mean_values, const float* norm_values);

  void* data;
  int* refcount;
  size_t elem_bytes;
  int pack_count;
  Allocator* allocator;
  int ndims;
  int w;
  int h;
  int d;
  int c;
  size_t channel_step;

 private:
  void create_shape(int ndims, int w, int h, int d, int c, size_t elem_bytes, int pack_count,
                    Allocator* allocator);
};

}  // namespace vorn
