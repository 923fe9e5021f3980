/*
 * Slicing is planned first and copied second: plan_pieces settles the axis and the extent of each
 * piece, and outputs are created only once that plan holds. The unpacked forward then hands over
 * to cut_elements, which moves whole elements. The packed form does the same for inner axes, but
 * slice_packed cuts the outer axis itself, because there each output may take its own pack count.
 * In that case extents and positions are counted in scalars, not in packed elements.
 */
#include "nn/layers/movement/Slice.h"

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

constexpr int kEqualShare = -233;

// Resolves the axis (0 for 1-D) and the extent of every piece, refusing
// what cannot be cut before anything is made.
int plan_pieces(const Slice& layer, const Mat& bottom, size_t outputs, long long extent, int& axis,
                std::vector<long long>& pieces) {
  const int dims = bottom.ndims;
  if (dims < 1 || dims > 3) {
    diagnostic("Slice takes 1- to 3-dimensional inputs, not %d", dims);
    return kFailed;
  }
  if (dims == 1) {
    axis = 0;
  } else {
    // A negative axis counts from the end: with 3 dimensions -1 becomes 2, while -4 becomes -1 and
    // is refused.
    if (axis < 0) axis += dims;
    if (axis < 0 || axis >= dims) {
      diagnostic("Slice axis out of range for a %d-dimensional input", dims);
      return kFailed;
    }
  }
  const Mat& slices = layer.slices;
  // The entries are read as 4-byte ints below, so a list of any other element width counts as
  // having none. Entries beyond the number of outputs are ignored.
  const size_t entries = slices.is_empty() || slices.elem_bytes != 4 ? 0 : static_cast<size_t>(slices.w);
  if (entries < outputs) {
    diagnostic("Slice has %d slices entries for %d outputs", static_cast<int>(entries),
               static_cast<int>(outputs));
    return kFailed;
  }
  const int* values = static_cast<const int*>(slices.data);
  pieces.assign(outputs, 0);
  long long used = 0;
  for (size_t i = 0; i < outputs; ++i) {
    long long piece = values[i];
    if (piece == kEqualShare) {
      // The share is taken over this output and those still to come, so rounding evens out: extent
      // 10 with three -233 entries gives 10 / 3 = 3, then 7 / 2 = 3, then 4. A fixed entry further
      // on counts as one of the sharers and is not set aside first: -233 followed by 2 gives 5 and
      // 2, and the last 3 go to no output.
      piece = (extent - used) / static_cast<long long>(outputs - i);
    } else if (piece < 0) {
      diagnostic("Slice entry %d is %d; only -233 may be negative", static_cast<int>(i), values[i]);
      return kFailed;
    }
    // Checking the running sum keeps used within extent, so a later equal share cannot come out
    // negative and each copy stays inside the input.
    if (used + piece > extent) {
      diagnostic("Slice pieces pass the input's extent %lld", extent);
      return kFailed;
    }
    pieces[i] = piece;
    used += piece;
  }
  return 0;
}

// Copies the elements of each piece, e bytes per element: the reference
// for unpacked tensors and the inner axes of packed ones. Outputs keep the
// input's pack count.
int cut_elements(const Mat& bottom, std::vector<Mat>& tops, int axis, const std::vector<long long>& pieces,
                 const RunOptions& opt) {
  // One element holds all the lanes of its pack, so copying by e bytes keeps the lanes together
  // whatever the pack count.
  const size_t e = bottom.elem_bytes;
  const int p = bottom.pack_count;
  const int dims = bottom.ndims;
  // Every output first, so that a failure leaves nothing half made.
  for (size_t i = 0; i < tops.size(); ++i) {
    const int s = static_cast<int>(pieces[i]);
    if (dims == 1)
      tops[i].create(s, e, p, opt.tensor_allocator);
    else if (dims == 2)
      tops[i].create(axis == 0 ? bottom.w : s, axis == 0 ? s : bottom.h, e, p, opt.tensor_allocator);
    else
      tops[i].create(axis == 2 ? s : bottom.w, axis == 1 ? s : bottom.h, axis == 0 ? s : bottom.c, e, p,
                     opt.tensor_allocator);
    if (tops[i].is_empty()) return kEmptyTensor;
  }
  // Elements along the axis already handed to earlier pieces, which is where the next piece starts
  // reading.
  long long u = 0;
  for (size_t i = 0; i < tops.size(); ++i) {
    Mat& top = tops[i];
    const size_t s = static_cast<size_t>(pieces[i]);
    const unsigned char* in = static_cast<const unsigned char*>(bottom.data);
    // With one dimension, or rows cut along the height, a piece is one unbroken run of bytes and a
    // single copy does.
    if (dims == 1) {
      std::memcpy(top.data, in + static_cast<size_t>(u) * e, s * e);
    } else if (dims == 2 && axis == 0) {
      std::memcpy(top.data, in + static_cast<size_t>(u) * bottom.w * e, s * bottom.w * e);
    } else if (dims == 2) {
      // Each row gives s elements from position u on: for width 8 cut into 3 and 5, the second
      // piece reads elements 3 to 7 of every row. Rows write to separate parts of top, so they can
      // run in parallel.
      auto row = [&](int y) {
        std::memcpy(static_cast<unsigned char*>(top.data) + static_cast<size_t>(y) * s * e,
                    in + (static_cast<size_t>(y) * bottom.w + static_cast<size_t>(u)) * e, s * e);
      };
      parallel_run(bottom.h, opt.thread_count, row);
    } else if (axis == 0) {
      // Channels are located one by one through channel_data, since padding may separate them.
      for (size_t k = 0; k < s; ++k)
        std::memcpy(top.channel_data(static_cast<int>(k)), bottom.channel_data(static_cast<int>(u + k)),
                    static_cast<size_t>(bottom.w) * bottom.h * e);
    } else if (axis == 1) {
      // The rows of one channel are contiguous, so its s rows go in one copy.
      auto channel = [&](int q) {
        std::memcpy(top.channel_data(q), bottom.channel_data(q) + static_cast<size_t>(u) * bottom.w * e,
                    s * bottom.w * e);
      };
      parallel_run(bottom.c, opt.thread_count, channel);
    } else {
      auto channel = [&](int q) {
        for (int y = 0; y < bottom.h; ++y)
          std::memcpy(top.channel_data(q) + static_cast<size_t>(y) * s * e,
                      bottom.channel_data(q) + (static_cast<size_t>(y) * bottom.w + static_cast<size_t>(u)) * e,
                      s * e);
      };
      parallel_run(bottom.c, opt.thread_count, channel);
    }
    u += pieces[i];
  }
  return 0;
}

// Cuts the outer axis of a tensor that may be packed, in three steps: choose a pack count per
// output, bring the input to a pack count that suits most of them, then copy whole units or gather
// single lanes. Inner axes leave early through cut_elements.
int slice_packed(const Slice& layer, const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt,
                 int max_pack) {
  if (tops.empty()) return 0;
  if (bottoms.empty()) return kFailed;
  const Mat& bottom = bottoms[0];
  const int dims = bottom.ndims;
  int axis = layer.axis;
  // The axis is not resolved yet, so both spellings of the outermost one are tested. A 1-D input
  // has no other axis and ignores the parameter.
  const bool outer = dims == 1 || (dims >= 2 && (axis == 0 || axis == -dims));
  // Pieces are given in scalars, so a packed outer extent is multiplied out: 6 rows of pack 4 make
  // 24. Inner extents are not packed and count as they stand.
  long long extent = 0;
  if (dims == 1 || outer)
    extent = static_cast<long long>(outer_extent(bottom)) * bottom.pack_count;
  else if (dims == 2 || (dims == 3 && (axis == 2 || axis == -1)))
    extent = bottom.w;
  else
    extent = bottom.h;
  std::vector<long long> pieces;
  int status = plan_pieces(layer, bottom, tops.size(), extent, axis, pieces);
  if (status != 0) return status;
  if (axis != 0) return cut_elements(bottom, tops, axis, pieces, opt);

  const size_t s = scalar_bytes(bottom);
  std::vector<int> packs(tops.size());
  // A chosen pack count always divides its piece, so the divisions by packs[i] below are exact.
  for (size_t i = 0; i < tops.size(); ++i) packs[i] = choose_out_pack(pieces[i], max_pack, opt);

  if (dims == 1) {
    long long u = 0;
    for (size_t i = 0; i < tops.size(); ++i) {
      // The width counts packs: 12 scalars at pack 4 become 3 elements of four scalars each.
      tops[i].create(static_cast<int>(pieces[i] / packs[i]), s * packs[i], packs[i], opt.tensor_allocator);
      if (tops[i].is_empty()) return kEmptyTensor;
      // One-dimensional tensors keep their scalars in plain order.
      std::memcpy(tops[i].data, static_cast<const unsigned char*>(bottom.data) + static_cast<size_t>(u) * s,
                  static_cast<size_t>(pieces[i]) * s);
      u += pieces[i];
    }
    return 0;
  }

  int p_min = packs[0];
  for (size_t i = 0; i < tops.size(); ++i) {
    const int n = static_cast<int>(pieces[i] / packs[i]);
    // In two dimensions n is the height and the channel argument is ignored; in three it is the
    // channel count.
    create_with_dims(tops[i], dims, bottom.w, dims == 2 ? n : bottom.h, 1, n, s * packs[i], packs[i], opt.tensor_allocator);
    if (tops[i].is_empty()) return kEmptyTensor;
    if (packs[i] < p_min) p_min = packs[i];
  }
  // Read from the input packed by the smallest output pack count, so that
  // most outputs are block copies; when the extent does not allow that
  // packing the lanes are gathered from the input as it is.
  Mat source = bottom;
  // Pieces that cover the whole extent add up to a multiple of p_min, so the division can fail
  // only when they fall short: 8 and 8 out of 20 give p_min 8, which does not divide 20, and the
  // input is then read in its own packing.
  if (bottom.pack_count != p_min && extent % p_min == 0) {
    Mat repacked;
    repack_tensor(bottom, repacked, p_min, opt);
    if (repacked.is_empty()) return kEmptyTensor;
    source = repacked;
  }
  const int p_src = source.pack_count;
  // Elements in one unit of the outer axis: a row in two dimensions, a plane in three.
  const size_t inner = dims == 2 ? static_cast<size_t>(bottom.w) : static_cast<size_t>(bottom.w) * bottom.h;
  auto unit = [dims](const Mat& m, long long i) {
    return dims == 2 ? static_cast<unsigned char*>(m.data) + static_cast<size_t>(i) * m.w * m.elem_bytes
                     : m.channel_data(static_cast<int>(i));
  };
  long long u = 0;  // scalar position along the outer axis
  for (size_t i = 0; i < tops.size(); ++i) {
    Mat& top = tops[i];
    const int p_out = packs[i];
    const int units = outer_extent(top);
    // Whole units can be copied only if both sides have the same pack count and the piece starts
    // on a unit boundary, as scalar 12 does at pack 4, being the start of unit 3.
    if (p_out == p_src && u % p_src == 0) {
      for (int r = 0; r < units; ++r) std::memcpy(unit(top, r), unit(source, u / p_src + r), inner * top.elem_bytes);
    } else {
      for (int r = 0; r < units; ++r) {
        unsigned char* dst = unit(top, r);
        for (int j = 0; j < p_out; ++j) {
          // g is the scalar position in the input that belongs in lane j of output unit r. With
          // p_src 4, p_out 8, u 8, r 0 and j 5 it is 13, found in lane 1 of source unit 3.
          const long long g = u + static_cast<long long>(r) * p_out + j;
          const unsigned char* src = unit(source, g / p_src);
          const size_t lane = static_cast<size_t>(g % p_src);
          // Both sides are interleaved, so the source steps by p_src scalars per element and the
          // output by p_out.
          for (size_t x = 0; x < inner; ++x)
            std::memcpy(dst + (x * p_out + j) * s, src + (x * p_src + lane) * s, s);
        }
      }
    }
    u += pieces[i];
  }
  return 0;
}

}  // namespace

Slice::Slice() : axis(0) {}

int Slice::load_param(const ParamDict& pd) {
  slices = pd.get_array(0, Mat());
  axis = pd.get_int(1, 0);
  return 0;
}

int Slice::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  // Having no outputs to fill is a success even without an input, so this test comes first.
  if (tops.empty()) return 0;
  if (bottoms.empty()) return kFailed;
  const Mat& bottom = bottoms[0];
  int resolved = axis;
  const int dims = bottom.ndims;
  // Width also stands for a 1-D input, whatever its axis, and for an axis out of range, which
  // plan_pieces refuses before the extent is used.
  long long extent = bottom.w;
  if (dims == 2 && (axis == 0 || axis == -2)) extent = bottom.h;
  if (dims == 3 && (axis == 0 || axis == -3)) extent = bottom.c;
  if (dims == 3 && (axis == 1 || axis == -2)) extent = bottom.h;
  std::vector<long long> pieces;
  const int status = plan_pieces(*this, bottom, tops.size(), extent, resolved, pieces);
  if (status != 0) return status;
  return cut_elements(bottom, tops, resolved, pieces, opt);
}

template <CpuLevel L>
int LayerForm<Slice, L>::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                                      const RunOptions& opt) const {
  return slice_packed(*this, bottoms, tops, opt, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Slice, cpu_forms);

}  // namespace vorn
