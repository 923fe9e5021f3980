/*
 * Turns the different ways of describing a crop into one CropBox, then copies that box. Each
 * forward call goes through run_crop: resolve_any builds the box on the input's scalar shape,
 * check_box bounds it, and only then crop_generic or crop_packed copies. Because boxes count
 * scalars, crop_packed has to divide the outer axis by the pack count or unpack first. copy_box
 * moves the data, and its shortcuts rely on the box having been checked.
 */
#include "nn/layers/movement/Crop.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

// As a size it takes the rest of the axis, as a range begin or end the axis's own start or end. As
// offset_w in the two-input form it says that the box is read from the second input's values.
constexpr int kCropNotGiven = -233;

int range_count(const Mat& m) { return m.is_empty() ? 0 : m.w; }
const int* ints(const Mat& m) { return static_cast<const int*>(m.data); }

// Checks a resolved box against the input's unpacked shape.
int check_box(const Mat& shape, const CropBox& b) {
  const int n = shape.ndims;
  // Added as long long, since two large ints could wrap to a negative sum and pass. With an extent
  // of 10, offset 8 and size 3 give 11 and fail; size 0 passes.
  bool ok = b.offset_w >= 0 && b.size_w >= 0 && static_cast<long long>(b.offset_w) + b.size_w <= shape.w;
  if (n >= 2) ok = ok && b.offset_h >= 0 && b.size_h >= 0 && static_cast<long long>(b.offset_h) + b.size_h <= shape.h;
  if (n >= 3) ok = ok && b.offset_c >= 0 && b.size_c >= 0 && static_cast<long long>(b.offset_c) + b.size_c <= shape.c;
  if (n == 4) ok = ok && b.offset_d >= 0 && b.size_d >= 0 && static_cast<long long>(b.offset_d) + b.size_d <= shape.d;
  if (!ok) {
    diagnostic("Crop box leaves the input");
    return kFailed;
  }
  return 0;
}

// Copies the dst.w x dst.h elements of a plane, e bytes each, from the
// source plane of width src_w at (top, left).
void crop_copy_2d(const unsigned char* src, int src_w, unsigned char* dst, int dst_w, int dst_h, int top, int left,
                  size_t e) {
  for (int r = 0; r < dst_h; ++r)
    std::memcpy(dst + static_cast<size_t>(r) * dst_w * e,
                src + (static_cast<size_t>(top + r) * src_w + static_cast<size_t>(left)) * e,
                static_cast<size_t>(dst_w) * e);
}

// Copies box `b` of `in` (counted in elements of `in`) into a new output.
// `shared_ok`: a box covering the whole input shares it.
int copy_box(const Mat& in, const CropBox& b, Mat& out, const RunOptions& opt) {
  const int n = in.ndims;
  // A packed input's elem_bytes covers a whole pack, so the same code copies packed data once the
  // box is counted in packs.
  const size_t e = in.elem_bytes;
  const int p = in.pack_count;
  if (n == 1) {
    // A checked box as wide as the input must have offset 0, so comparing sizes is enough to know
    // it covers everything.
    if (b.size_w == in.w) {
      out = in;
      return 0;
    }
    out.create(b.size_w, e, p, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    crop_copy_2d(static_cast<const unsigned char*>(in.data), in.w, static_cast<unsigned char*>(out.data), b.size_w, 1,
                 0, b.offset_w, e);
    return 0;
  }
  if (n == 2) {
    if (b.size_w == in.w && b.size_h == in.h) {
      out = in;
      return 0;
    }
    out.create(b.size_w, b.size_h, e, p, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    crop_copy_2d(static_cast<const unsigned char*>(in.data), in.w, static_cast<unsigned char*>(out.data), b.size_w,
                 b.size_h, b.offset_h, b.offset_w, e);
    return 0;
  }
  if (n != 3 && n != 4) return kFailed;
  const bool same_plane = b.size_w == in.w && b.size_h == in.h && (n == 3 || b.size_d == in.d);
  if (same_plane && b.size_c == in.c) {
    out = in;
    return 0;
  }
  if (b.size_c == 0) return kEmptyTensor;
  // The view starts at the box's first channel, so its channel q matches channel q of the output.
  const Mat view = in.channels_view(b.offset_c, b.size_c);
  if (same_plane) {
    out = view.clone(nullptr);
    return out.is_empty() ? kEmptyTensor : 0;
  }
  if (n == 3)
    out.create(b.size_w, b.size_h, b.size_c, e, p, opt.tensor_allocator);
  else
    out.create(b.size_w, b.size_h, b.size_d, b.size_c, e, p, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;
  // Depth slices follow each other without padding inside a channel; padding sits only between
  // channels. For w 4, h 3 and 4-byte elements a slice is 48 bytes, so offset_d 2 starts 96 bytes
  // in.
  const size_t in_plane = static_cast<size_t>(in.w) * in.h * e;
  const size_t out_plane = static_cast<size_t>(b.size_w) * b.size_h * e;
  const int depth = n == 4 ? b.size_d : 1;
  auto channel = [&](int q) {
    for (int z = 0; z < depth; ++z)
      crop_copy_2d(view.channel_data(q) + (n == 4 ? static_cast<size_t>(b.offset_d + z) * in_plane : 0), in.w,
                   out.channel_data(q) + static_cast<size_t>(z) * out_plane, b.size_w, b.size_h, b.offset_h,
                   b.offset_w, e);
  };
  parallel_run(b.size_c, opt.thread_count, channel);
  return 0;
}

int crop_generic(const Mat& in, const CropBox& b, Mat& out, const RunOptions& opt) {
  if (in.ndims < 1 || in.ndims > 4) return kFailed;
  return copy_box(in, b, out, opt);
}

// The packed forms' copy of an already resolved box: whole packs where the
// box keeps them, else unpacked. `max_pack` 4 (SSE2) or 8 (AVX, AVX2).
int crop_packed(const Mat& in, const CropBox& b, Mat& out, const RunOptions& opt, int max_pack) {
  const int n = in.ndims;
  const int p = in.pack_count;
  // Only packs of 4-byte scalars qualify, so a pack of 8 needs elem_bytes 32. Eight 8-bit scalars
  // have elem_bytes 8 and are unpacked, as is a pack of 8 when max_pack is 4.
  const bool float_packs = (p == 4 || (p == 8 && max_pack == 8)) && in.elem_bytes == static_cast<size_t>(p) * 4;
  if (float_packs && n >= 1 && n <= 4) {
    int offset = 0, size = 0;
    if (n == 1) offset = b.offset_w, size = b.size_w;
    if (n == 2) offset = b.offset_h, size = b.size_h;
    if (n >= 3) offset = b.offset_c, size = b.size_c;
    const int out_pack = choose_out_pack(size, max_pack, RunOptions());
    // The outermost axis is the packed one, so only its offset and size matter. An offset inside a
    // pack would mix scalars of two packs in one output pack and takes the unpacked route. With p
    // and out_pack 4, offset_c 8 and size_c 12 become 2 and 3 packs; offset_c 6 cannot be kept.
    if (out_pack == p && offset % p == 0) {
      CropBox packed = b;
      if (n == 1) packed.offset_w /= p, packed.size_w /= p;
      if (n == 2) packed.offset_h /= p, packed.size_h /= p;
      if (n >= 3) packed.offset_c /= p, packed.size_c /= p;
      return copy_box(in, packed, out, opt);
    }
  }
  // From here the box is used as it stands, in scalars, which fits only a source with pack count
  // 1. The result is unpacked too.
  Mat source = in;
  if (p != 1) {
    RunOptions local = opt;
    local.tensor_allocator = opt.scratch_allocator;
    Mat unpacked;
    repack_tensor(in, unpacked, 1, local);
    if (unpacked.is_empty()) return kEmptyTensor;
    source = unpacked;
  }
  return crop_generic(source, b, out, opt);
}

}  // namespace

Mat unpacked_shape(const Mat& m) {
  Mat shape;
  if (m.ndims < 1 || m.ndims > 4) return shape;
  shape.elem_bytes = 4;
  shape.pack_count = 1;
  shape.ndims = m.ndims;
  shape.w = m.w;
  shape.h = m.h;
  shape.d = m.d;
  shape.c = m.c;
  if (m.ndims == 1) shape.w = m.w * m.pack_count;
  if (m.ndims == 2) shape.h = m.h * m.pack_count;
  if (m.ndims >= 3) shape.c = m.c * m.pack_count;
  // Up to two dimensions there is no padding. From three on, a channel's bytes are rounded up to a
  // multiple of 16: 3 x 3 floats take 36 bytes, rounded to 48, a step of 12.
  if (m.ndims == 1) shape.channel_step = static_cast<size_t>(shape.w);
  else if (m.ndims == 2) shape.channel_step = static_cast<size_t>(shape.w) * shape.h;
  else shape.channel_step = ((static_cast<size_t>(shape.w) * shape.h * shape.d * 4 + 15) & ~static_cast<size_t>(15)) / 4;
  return shape;
}

Crop::Crop()
    : offset_w(0), offset_h(0), offset_d(0), offset_c(0), size_w(0), size_h(0), size_d(0), size_c(0), trim_w(0),
      trim_h(0), trim_d(0), trim_c(0) {
  single_io = true;
}

int Crop::load_param(const ParamDict& pd) {
  offset_w = pd.get_int(0, 0);
  offset_h = pd.get_int(1, 0);
  offset_d = pd.get_int(13, 0);
  offset_c = pd.get_int(2, 0);
  size_w = pd.get_int(3, 0);
  size_h = pd.get_int(4, 0);
  size_d = pd.get_int(14, 0);
  size_c = pd.get_int(5, 0);
  trim_w = pd.get_int(6, 0);
  trim_h = pd.get_int(7, 0);
  trim_d = pd.get_int(15, 0);
  trim_c = pd.get_int(8, 0);
  range_begins = pd.get_array(9, Mat());
  range_ends = pd.get_array(10, Mat());
  range_axes = pd.get_array(11, Mat());
  const bool ranges = range_count(range_begins) > 0 && range_count(range_ends) > 0;
  // Offsets are left out of the test: with offsets alone the size still has to come from a second
  // input. A size of -233 is non-zero and so keeps the one-input form.
  single_io = !(size_w == 0 && size_h == 0 && size_d == 0 && size_c == 0 && trim_w == 0 && trim_h == 0 &&
                trim_d == 0 && trim_c == 0 && !ranges);
  return 0;
}

// Ranges win: once both lists have entries, offsets, sizes and trims are not read. The arrays
// below share the index order w, h, d, c.
int Crop::resolve_window(const Mat& shape, CropBox& box) const {
  const int n = shape.ndims;
  box = CropBox();
  const int extents[4] = {shape.w, shape.h, shape.d, shape.c};
  int* offsets[4] = {&box.offset_w, &box.offset_h, &box.offset_d, &box.offset_c};
  int* sizes[4] = {&box.size_w, &box.size_h, &box.size_d, &box.size_c};
  auto has = [n](int k) { return k == 0 || (k == 1 && n >= 2) || (k == 3 && n >= 3) || (k == 2 && n == 4); };
  if (range_count(range_begins) > 0 && range_count(range_ends) > 0) {
    // Axes that the list does not name keep offset 0 and their full extent.
    for (int k = 0; k < 4; ++k) *sizes[k] = has(k) ? extents[k] : 1;
    const int axes = range_count(range_axes);
    const int count = axes > 0 ? axes : n;
    if (range_count(range_begins) < count || range_count(range_ends) < count) {
      diagnostic("Crop range lists are shorter than the axis list");
      return kFailed;
    }
    for (int i = 0; i < count; ++i) {
      int a = axes > 0 ? ints(range_axes)[i] : i;
      if (a < 0) a += n;
      int k = -1;  // index into extents: 0 w, 1 h, 2 d, 3 c
      // Axis numbers run from the outermost inwards, the reverse of w, h, d, c. In 3-D, 0 picks c,
      // while -1 has become 2 and picks w. In 1-D each number picks w; elsewhere one out of range
      // is skipped.
      if (n == 1) k = 0;
      if (n == 2) k = a == 0 ? 1 : a == 1 ? 0 : -1;
      if (n == 3) k = a == 0 ? 3 : a == 1 ? 1 : a == 2 ? 0 : -1;
      if (n == 4) k = a == 0 ? 3 : a == 1 ? 2 : a == 2 ? 1 : a == 3 ? 0 : -1;
      if (k < 0) continue;
      const int extent = extents[k];
      const int b = ints(range_begins)[i];
      const int e = ints(range_ends)[i];
      // An end of 0 counts from the far end like a negative one; a begin of 0 does not. For an
      // extent of 10, begin -3 and end 0 give 7 to 10, size 3.
      const long long offset = b == kCropNotGiven ? 0 : (b < 0 ? static_cast<long long>(b) + extent : b);
      long long end = e == kCropNotGiven ? extent : (e <= 0 ? static_cast<long long>(e) + extent : e);
      // A too large end is cut to the extent, but a begin before the start is an error: with
      // extent 10, -12 gives -2 and fails. Equal begin and end pass with size 0.
      if (end > extent) end = extent;
      if (offset < 0 || offset > extent || end < offset) {
        diagnostic("Crop range %d..%d is outside an extent of %d", b, e, extent);
        return kFailed;
      }
      *offsets[k] = static_cast<int>(offset);
      *sizes[k] = static_cast<int>(end - offset);
    }
    return check_box(shape, box);
  }
  const int given_offsets[4] = {offset_w, offset_h, offset_d, offset_c};
  const int given_sizes[4] = {size_w, size_h, size_d, size_c};
  const int trims[4] = {trim_w, trim_h, trim_d, trim_c};
  for (int k = 0; k < 4; ++k) {
    if (!has(k)) continue;
    if (given_sizes[k] < 0 && given_sizes[k] != kCropNotGiven) {
      diagnostic("Crop size %d is negative", given_sizes[k]);
      return kFailed;
    }
    *offsets[k] = given_offsets[k];
    // What is left after offset and trim caps the given size. For extent 10, offset 2 and trim 3
    // that is 5: size 4 stays 4, size 7 becomes 5, and -233 takes all 5.
    long long size = static_cast<long long>(extents[k]) - trims[k] - given_offsets[k];
    if (given_sizes[k] != kCropNotGiven && given_sizes[k] < size) size = given_sizes[k];
    if (size < 0 || size > extents[k]) {
      diagnostic("Crop box leaves the input");
      return kFailed;
    }
    *sizes[k] = static_cast<int>(size);
  }
  return check_box(shape, box);
}

int Crop::resolve_window_from_reference(const Mat& shape, const Mat& reference, CropBox& box) const {
  const int n = shape.ndims;
  box = CropBox();
  box.offset_w = offset_w;
  box.offset_h = offset_h;
  box.offset_d = offset_d;
  box.offset_c = offset_c;
  box.size_w = reference.w;
  if (n >= 2) box.size_h = reference.h;
  if (n == 4) box.size_d = reference.d;
  // The channel count follows the reference only when both have the same number of dimensions. A
  // 2-D reference on a 16-channel input keeps all 16, which check_box accepts only with offset_c
  // 0.
  if (n == 3) box.size_c = reference.ndims == 3 ? reference.c : shape.c;
  if (n == 4) box.size_c = reference.ndims == 4 ? reference.c : shape.c;
  return check_box(shape, box);
}

int Crop::resolve_window_from_values(const Mat& shape, const Mat& values, CropBox& box) const {
  const int n = shape.ndims;
  // Up to 3-D the values are three offsets, then the sizes, so a 1-D input reads entries 0 and 3
  // and needs four of them. A 4-D input has four of each, with d before c.
  const int needed = n == 1 ? 4 : n == 2 ? 5 : n == 3 ? 6 : 8;
  const size_t available =
      values.is_empty() ? 0 : static_cast<size_t>(values.c) * values.channel_step * values.elem_bytes / 4;
  if (available < static_cast<size_t>(needed)) {
    diagnostic("Crop needs %d values for a %d-dimensional input, got %d", needed, n,
               static_cast<int>(available));
    return kFailed;
  }
  const int* v = ints(values);
  box = CropBox();
  if (n == 1) box.offset_w = v[0], box.size_w = v[3];
  if (n == 2) box.offset_w = v[0], box.offset_h = v[1], box.size_w = v[3], box.size_h = v[4];
  if (n == 3)
    box.offset_w = v[0], box.offset_h = v[1], box.offset_c = v[2], box.size_w = v[3], box.size_h = v[4],
    box.size_c = v[5];
  if (n == 4)
    box.offset_w = v[0], box.offset_h = v[1], box.offset_d = v[2], box.offset_c = v[3], box.size_w = v[4],
    box.size_h = v[5], box.size_d = v[6], box.size_c = v[7];
  return check_box(shape, box);
}

namespace {

// Resolves the window of either form on the input's unpacked shape.
int resolve_any(const Crop& layer, const std::vector<Mat>& bottoms, bool multi, CropBox& box) {
  const Mat shape = unpacked_shape(bottoms[0]);
  if (shape.ndims == 0) {
    diagnostic("Crop takes 1- to 4-dimensional inputs");
    return kFailed;
  }
  if (!multi) return layer.resolve_window(shape, box);
  if (bottoms.size() < 2) {
    diagnostic("Crop needs a second input");
    return kFailed;
  }
  // The values input is passed as it is because its elements are read; of the reference only the
  // scalar shape counts.
  if (layer.offset_w == kCropNotGiven) return layer.resolve_window_from_values(shape, bottoms[1], box);
  return layer.resolve_window_from_reference(shape, unpacked_shape(bottoms[1]), box);
}

int run_crop(const Crop& layer, const std::vector<Mat>& bottoms, Mat& top, const RunOptions& opt, bool multi,
             int max_pack) {
  if (bottoms.empty()) return kFailed;
  CropBox box;
  const int status = resolve_any(layer, bottoms, multi, box);
  if (status != 0) return status;
  // A max_pack of 0 marks the generic form, which would apply a box in scalars to whole packs and
  // so refuses packed inputs.
  if (max_pack == 0) {
    if (bottoms[0].pack_count != 1) {
      diagnostic("Crop takes unpacked inputs");
      return kFailed;
    }
    return crop_generic(bottoms[0], box, top, opt);
  }
  return crop_packed(bottoms[0], box, top, opt, max_pack);
}

}  // namespace

int Crop::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return run_crop(*this, {bottom}, top, opt, false, 0);
}

int Crop::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (tops.empty()) return kFailed;
  return run_crop(*this, bottoms, tops[0], opt, true, 0);
}

template <CpuLevel L>
int LayerForm<Crop, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return run_crop(*this, {bottom}, top, opt, false, widest_pack(L));
}

template <CpuLevel L>
int LayerForm<Crop, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                     const RunOptions& opt) const {
  if (tops.empty()) return kFailed;
  return run_crop(*this, bottoms, tops[0], opt, true, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Crop, cpu_forms);

void copy_cut_border(const Mat& in, Mat& out, int top, int bottom, int left, int right, const RunOptions& opt) {
  if (left + right > in.w || top + bottom > in.h) {
    diagnostic("copy_cut_border parameter error, top: %d, bottom: %d, left: %d, right: %d, src.w: %d, src.h: %d",
      top, bottom, left, right, in.w, in.h);
    return;
  }
  // Size -233 for c keeps all channels, and holds the layer in one-input form even when both other
  // sizes are 0. With w 10, left 2 and right 3 the window starts at 2 and is 5 wide.
  ParamDict pd;
  pd.set_int(0, left);
  pd.set_int(1, top);
  pd.set_int(2, 0);
  pd.set_int(3, in.w - left - right);
  pd.set_int(4, in.h - top - bottom);
  pd.set_int(5, kCropNotGiven);
  run_layer_once(LayerType::Crop, pd, nullptr, in, out, opt);
}

}  // namespace vorn
