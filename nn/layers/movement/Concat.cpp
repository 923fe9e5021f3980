/*
 * Joins tensors of one to three dimensions along one axis, copying bytes without looking at the
 * values. Both forward_multi forms first run check_inputs, which resolves the axis and guarantees
 * that the extents not joined agree; the copy loops rely on this and do not check again. The plain
 * form goes straight to join_elements. The packed form does so only for inner axes, because
 * joining along the outer axis can change how scalars are grouped into elements. There it gathers
 * everything at the smallest input pack and repacks if the output needs another one.
 */
#include "nn/layers/movement/Concat.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

// Checks the inputs before anything is made. `packed`: the packed forms,
// which compare extents in scalars and allow mixed pack counts along the
// outer axis. On success `axis` holds the resolved axis (0 for 1-D).
int check_inputs(const std::vector<Mat>& bottoms, int& axis, bool packed) {
  if (bottoms.empty()) {
    diagnostic("Concat needs at least one input");
    return kFailed;
  }
  const Mat& first = bottoms[0];
  const int dims = first.ndims;
  if (dims < 1 || dims > 3) {
    diagnostic("Concat takes 1- to 3-dimensional inputs, not %d", dims);
    return kFailed;
  }
  // A 1-D tensor has a single axis, so whatever axis was configured is replaced by 0 instead of
  // being refused.
  if (dims == 1) {
    axis = 0;
  } else {
    // Negative axes count from the end: -1 on 3-D inputs becomes 2, the width. Axis 0 is the
    // outermost, rows in 2-D and channels in 3-D.
    if (axis < 0) axis += dims;
    if (axis < 0 || axis >= dims) {
      diagnostic("Concat axis out of range for %d-dimensional inputs", dims);
      return kFailed;
    }
  }
  for (size_t i = 1; i < bottoms.size(); ++i) {
    const Mat& b = bottoms[i];
    if (b.ndims != dims) {
      diagnostic("Concat input %d has %d dimensions, the first %d", static_cast<int>(i), b.ndims, dims);
      return kFailed;
    }
    // In the packed form a 16-byte element of pack 4 and a 4-byte element of pack 1 both hold
    // 4-byte scalars and may be joined. The plain form copies whole elements, so their sizes must
    // be equal.
    const bool width_ok = packed ? scalar_bytes(b) == scalar_bytes(first) : b.elem_bytes == first.elem_bytes;
    const bool outer_axis = dims == 1 || axis == 0;
    // Along an inner axis rows and channels are copied as whole elements,
    // so every input must be packed alike.
    const bool pack_ok = (packed && outer_axis) || b.pack_count == first.pack_count;
    if (!width_ok || !pack_ok) {
      diagnostic("Concat input %d differs from the first in scalar width or packing", static_cast<int>(i));
      return kFailed;
    }
    bool extents_ok = true;
    // Only the extents that are not joined are compared. The outer one is counted in scalars, rows
    // or channels times the pack count, so 2 rows of pack 4 count as 8.
    if (dims == 2) {
      extents_ok = axis == 0 ? b.w == first.w
                             : static_cast<long long>(b.h) * b.pack_count ==
                                   static_cast<long long>(first.h) * first.pack_count;
    } else if (dims == 3) {
      const long long c_b = static_cast<long long>(b.c) * b.pack_count;
      const long long c_f = static_cast<long long>(first.c) * first.pack_count;
      if (axis == 0) extents_ok = b.w == first.w && b.h == first.h;
      if (axis == 1) extents_ok = b.w == first.w && c_b == c_f;
      if (axis == 2) extents_ok = b.h == first.h && c_b == c_f;
    }
    if (!extents_ok) {
      diagnostic("Concat input %d differs from the first in an extent that is not joined", static_cast<int>(i));
      return kFailed;
    }
  }
  return 0;
}

// The joins every form shares, element by element with e bytes per
// element: inner axes of any tensors, and every axis of unpacked ones.
int join_elements(const std::vector<Mat>& bottoms, Mat& top, int dims, int axis, size_t e, int pack,
                  const RunOptions& opt) {
  // Any input can supply the extents that are not joined, because check_inputs has shown them
  // equal; the first one is used.
  const Mat& first = bottoms[0];
  if (dims == 1) {
    int w = 0;
    for (const Mat& b : bottoms) w += b.w;
    top.create(w, e, pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    unsigned char* out = static_cast<unsigned char*>(top.data);
    for (const Mat& b : bottoms) {
      std::memcpy(out, b.data, static_cast<size_t>(b.w) * e);
      out += static_cast<size_t>(b.w) * e;
    }
    return 0;
  }
  if (dims == 2) {
    if (axis == 0) {
      int h = 0;
      for (const Mat& b : bottoms) h += b.h;
      top.create(first.w, h, e, pack, opt.tensor_allocator);
      if (top.is_empty()) return kEmptyTensor;
      unsigned char* out = static_cast<unsigned char*>(top.data);
      // Rows of a 2-D tensor follow each other without a gap, so each input is copied as one
      // block.
      for (const Mat& b : bottoms) {
        const size_t bytes = static_cast<size_t>(b.w) * b.h * e;
        std::memcpy(out, b.data, bytes);
        out += bytes;
      }
      return 0;
    }
    int w = 0;
    for (const Mat& b : bottoms) w += b.w;
    top.create(w, first.h, e, pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    // Each row computes its own start from y, so rows can run on different threads. With widths 3
    // and 2, row 1 starts at output element 5 and the second input's part of it at element 8.
    auto row = [&](int y) {
      unsigned char* out = static_cast<unsigned char*>(top.data) + static_cast<size_t>(y) * top.w * e;
      for (const Mat& b : bottoms) {
        const size_t bytes = static_cast<size_t>(b.w) * e;
        std::memcpy(out, static_cast<const unsigned char*>(b.data) + static_cast<size_t>(y) * bytes, bytes);
        out += bytes;
      }
    };
    parallel_run(top.h, opt.thread_count, row);
    return 0;
  }
  if (axis == 0) {
    int c = 0;
    for (const Mat& b : bottoms) c += b.c;
    top.create(first.w, first.h, c, e, pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    int q = 0;
    for (const Mat& b : bottoms) {
      // Channel by channel: the channel steps agree (same w, h and e), but
      // copying whole channels never reads past an input.
      for (int k = 0; k < b.c; ++k, ++q)
        std::memcpy(top.channel_data(q), b.channel_data(k), static_cast<size_t>(b.w) * b.h * e);
    }
    return 0;
  }
  if (axis == 1) {
    int h = 0;
    for (const Mat& b : bottoms) h += b.h;
    top.create(first.w, h, first.c, e, pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    // All inputs share the width, so within one channel their rows can be appended as whole
    // blocks. Going through channel_data for every channel steps over any gap between channels.
    auto channel = [&](int q) {
      unsigned char* out = top.channel_data(q);
      for (const Mat& b : bottoms) {
        const size_t bytes = static_cast<size_t>(b.w) * b.h * e;
        std::memcpy(out, b.channel_data(q), bytes);
        out += bytes;
      }
    };
    parallel_run(top.c, opt.thread_count, channel);
    return 0;
  }
  int w = 0;
  for (const Mat& b : bottoms) w += b.w;
  top.create(w, first.h, first.c, e, pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  // Here a row of the output mixes all inputs, so the copy goes row by row: with widths 3 and 2,
  // three elements of the first input, then two of the second. out just keeps advancing, since
  // rows within a channel are contiguous.
  auto channel = [&](int q) {
    unsigned char* out = top.channel_data(q);
    for (int y = 0; y < top.h; ++y) {
      for (const Mat& b : bottoms) {
        const size_t bytes = static_cast<size_t>(b.w) * e;
        std::memcpy(out, b.channel_data(q) + static_cast<size_t>(y) * bytes, bytes);
        out += bytes;
      }
    }
  };
  parallel_run(top.c, opt.thread_count, channel);
  return 0;
}

// The packed forms: max_pack 4 (SSE2) or 8 (AVX, AVX2).
int concat_packed(const Concat& layer, const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                  const RunOptions& opt, int max_pack) {
  if (tops.empty()) return kFailed;
  // The axis is resolved in a local copy: the layer is const, and a negative axis means a
  // different one for inputs with other dimension counts.
  int axis = layer.axis;
  int status = check_inputs(bottoms, axis, true);
  if (status != 0) return status;
  const Mat& first = bottoms[0];
  const int dims = first.ndims;
  const size_t s = scalar_bytes(first);
  // With only 1, 4 and 8 allowed, the smallest pack count among the inputs divides all the others,
  // which the gathering along the outer axis depends on.
  for (const Mat& b : bottoms) {
    if (b.pack_count != 1 && b.pack_count != 4 && b.pack_count != 8) {
      diagnostic("Concat cannot join tensors packed by %d", b.pack_count);
      return kFailed;
    }
  }
  Mat& top = tops[0];

  if (dims == 1) {
    long long scalars = 0;
    for (const Mat& b : bottoms) scalars += static_cast<long long>(b.w) * b.pack_count;
    // out_pack has to divide the scalar total. A remainder would be lost in the extent below, and
    // the copies would then write past the end of the output.
    const int out_pack = choose_out_pack(scalars, max_pack, opt);
    top.create(static_cast<int>(scalars / out_pack), s * out_pack, out_pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    // A one-dimensional tensor keeps its scalars in plain order whatever
    // its packing, so the bytes are simply appended.
    unsigned char* out = static_cast<unsigned char*>(top.data);
    for (const Mat& b : bottoms) {
      const size_t bytes = static_cast<size_t>(b.w) * b.elem_bytes;
      std::memcpy(out, b.data, bytes);
      out += bytes;
    }
    return 0;
  }
  // For an inner axis check_inputs has already required equal pack counts, so elements move whole
  // and the output keeps the inputs' packing, whatever max_pack is.
  if (axis != 0) return join_elements(bottoms, top, dims, axis, first.elem_bytes, first.pack_count, opt);

  // Outer axis: gather the scalars of every input into a tensor packed by
  // the smallest input pack count, then repack when the output wants more.
  int p_min = first.pack_count;
  // For example, 2 channels of pack 4 and 8 channels of pack 1 make 16 scalars with p_min 1. If
  // out_pack is 8, the staging tensor has 16 channels and the output 2.
  long long scalars = 0;
  for (const Mat& b : bottoms) {
    if (b.pack_count < p_min) p_min = b.pack_count;
    scalars += static_cast<long long>(outer_extent(b)) * b.pack_count;
  }
  const int out_pack = choose_out_pack(scalars, max_pack, opt);
  const int out_extent = static_cast<int>(scalars / out_pack);
  create_with_dims(top, dims, first.w, dims == 2 ? out_extent : first.h, 1, out_extent, s * out_pack, out_pack, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  // When the smallest input pack is already the output pack, the gathering writes straight into
  // the output and needs no second tensor.
  Mat staging = top;
  // Tests for any difference, so an output pack smaller than p_min also goes through staging. The
  // extra tensor is only needed during this call and comes from the scratch allocator.
  if (p_min != out_pack) {
    const int staging_extent = static_cast<int>(scalars / p_min);
    Mat separate;
    create_with_dims(separate, dims, first.w, dims == 2 ? staging_extent : first.h, 1, staging_extent, s * p_min, p_min,
                     opt.scratch_allocator);
    if (separate.is_empty()) return kEmptyTensor;
    staging = separate;
  }
  // Inner elements of one outer row (2-D) or channel (3-D).
  const size_t inner = dims == 2 ? static_cast<size_t>(first.w) : static_cast<size_t>(first.w) * first.h;
  // Gives the first byte of outer unit i. 2-D rows lie w * elem_bytes apart, while channels may
  // have a gap between them and must be reached through channel_data.
  auto unit = [dims](const Mat& m, int i) {
    return dims == 2 ? static_cast<unsigned char*>(m.data) + static_cast<size_t>(i) * m.w * m.elem_bytes
                     : m.channel_data(i);
  };
  long long k = 0;  // scalar position along the outer axis
  for (const Mat& b : bottoms) {
    const int extent = outer_extent(b);
    // k is a multiple of p_min here, because every earlier input added a multiple of it. Whole
    // units therefore line up and need no splitting by lane.
    if (b.pack_count == p_min) {
      for (int r = 0; r < extent; ++r)
        std::memcpy(unit(staging, static_cast<int>(k / p_min) + r), unit(b, r), inner * b.elem_bytes);
    } else {
      // Split each element's lanes over p_in / p_min staging units.
      for (int r = 0; r < extent; ++r) {
        const unsigned char* src = unit(b, r);
        for (int j = 0; j < b.pack_count; ++j) {
          // g is the scalar's position along the joined axis, which gives both its staging unit
          // and its lane. With k 4, pack 8, p_min 4, r 0 and j 5, g is 9: lane 5 of the source
          // goes to lane 1 of unit 2.
          const long long g = k + static_cast<long long>(r) * b.pack_count + j;
          unsigned char* dst = unit(staging, static_cast<int>(g / p_min));
          const size_t lane = static_cast<size_t>(g % p_min);
          for (size_t x = 0; x < inner; ++x)
            std::memcpy(dst + (x * p_min + lane) * s, src + (x * b.pack_count + j) * s, s);
        }
      }
    }
    k += static_cast<long long>(extent) * b.pack_count;
  }
  // The data pointers differ only if a separate staging tensor was filled. The output must then be
  // replaced by the repacked tensor, since nothing has been written to it yet.
  if (staging.data != top.data) {
    Mat repacked;
    repack_tensor(staging, repacked, out_pack, opt);
    // Failure of the repack is read from its result: an empty tensor or another pack count than
    // the one asked for.
    if (repacked.is_empty() || repacked.pack_count != out_pack) return kEmptyTensor;
    top = repacked;
  }
  return 0;
}

}  // namespace

Concat::Concat() : axis(0) {}

// The axis cannot be checked at load time, because its valid range depends on the dimension count
// of the inputs; check_inputs does it on each run.
int Concat::load_param(const ParamDict& pd) {
  axis = pd.get_int(0, 0);
  return 0;
}

// This form requires the same element size and pack count in all inputs and passes the first
// input's values on to the output.
int Concat::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (tops.empty()) return kFailed;
  int resolved = axis;
  const int status = check_inputs(bottoms, resolved, false);
  if (status != 0) return status;
  return join_elements(bottoms, tops[0], bottoms[0].ndims, resolved, bottoms[0].elem_bytes, bottoms[0].pack_count,
                       opt);
}

// The level is a template argument, so each form has its widest pack fixed at compile time and
// they all share concat_packed.
template <CpuLevel L>
int LayerForm<Concat, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                       const RunOptions& opt) const {
  return concat_packed(*this, bottoms, tops, opt, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Concat, cpu_forms);

}  // namespace vorn
