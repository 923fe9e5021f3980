/*
 * Copies a tensor into a new axis order, one 4-byte scalar at a time. The order number picks a
 * string of axis letters, from which forward derives both the output extents and the input byte
 * step for each output axis; a single loop nest then serves the 3-D and 4-D orders. 1-D tensors
 * and order 0 pass the input through, and 2-D tensors have a transpose of their own.
 */
#include "nn/layers/movement/Permute.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

// For each order, the input axis each result axis takes, as the letters of
// the result's width, height, depth and channels (w, h, d, c).
const char* const kOrders3[6] = {"whc", "hwc", "wch", "cwh", "hcw", "chw"};
// The position in the table is the order number, so entries must not be moved. Entry 0 keeps the
// axes as they are.
const char* const kOrders4[24] = {"whdc", "hwdc", "wdhc", "dwhc", "hdwc", "dhwc", "whcd", "hwcd",
                                  "wchd", "cwhd", "hcwd", "chwd", "wdch", "dwch", "wcdh", "cwdh",
                                  "dcwh", "cdwh", "hdcw", "dhcw", "hcdw", "chdw", "dchw", "cdhw"};

int extent_of(const Mat& m, char axis) {
  switch (axis) {
    case 'w':
      return m.w;
    case 'h':
      return m.h;
    case 'd':
      return m.d;
    default:
      return m.c;
  }
}

}  // namespace

Permute::Permute() : axis_order(0) { single_io = true; }

int Permute::load_param(const ParamDict& pd) {
  // No range check here: the number of valid orders depends on the dimensions of the input, which
  // only forward knows.
  axis_order = pd.get_int(0, 0);
  return 0;
}

int Permute::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int dims = bottom.ndims;
  if (dims == 1) {
    top = bottom;
    return 0;
  }
  const int orders = dims == 2 ? 2 : dims == 3 ? 6 : dims == 4 ? 24 : 0;
  if (axis_order < 0 || axis_order >= orders) {
    diagnostic("Permute order %d does not exist for %d dimensions", axis_order, dims);
    return kFailed;
  }
  // Nothing is moved for the identity order, so this comes before the element size test and
  // accepts elements of other widths.
  if (axis_order == 0) {
    top = bottom;
    return 0;
  }
  if (bottom.elem_bytes != 4) {
    diagnostic("Permute moves 4-byte scalars, not %d-byte ones", static_cast<int>(bottom.elem_bytes));
    return kFailed;
  }
  // Order 1 is the only one left for two dimensions: column i of the input becomes row i of the
  // output.
  if (dims == 2) {
    top.create(bottom.h, bottom.w, 4u, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    const unsigned char* in = static_cast<const unsigned char*>(bottom.data);
    unsigned char* out = static_cast<unsigned char*>(top.data);
    for (int i = 0; i < bottom.w; ++i)
      for (int j = 0; j < bottom.h; ++j)
        std::memcpy(out + (static_cast<size_t>(i) * bottom.h + j) * 4, in + (static_cast<size_t>(j) * bottom.w + i) * 4, 4);
    return 0;
  }
  const char* order = dims == 3 ? kOrders3[axis_order] : kOrders4[axis_order];
  const int W = extent_of(bottom, order[0]);
  const int H = extent_of(bottom, order[1]);
  const int D = dims == 4 ? extent_of(bottom, order[2]) : 1;
  // The last letter names the channel axis, at index 2 in a 3-D string and index 3 in a 4-D one.
  const char channel_axis = order[dims - 1];
  const int C = extent_of(bottom, channel_axis);
  if (dims == 3)
    top.create(W, H, C, 4u, opt.tensor_allocator);
  else
    top.create(W, H, D, C, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  // Byte step in the input for one step along each input axis.
  const size_t step_w = 4, step_h = static_cast<size_t>(bottom.w) * 4,
               step_d = static_cast<size_t>(bottom.w) * bottom.h * 4, step_c = bottom.channel_step * 4;
  auto step_of = [&](char axis) {
    switch (axis) {
      case 'w':
        return step_w;
      case 'h':
        return step_h;
      case 'd':
        return step_d;
      default:
        return step_c;
    }
  };
  // With order 3, "cwh", an input of w 4, h 3, c 2 gives W 2, H 4, C 3 and steps sx = step_c, sy =
  // 4, sq = 16. Output q 1, y 2, x 1 then reads 16 + 8 + step_c, which is channel 1, row 1, column
  // 2.
  const size_t sx = step_of(order[0]), sy = step_of(order[1]), sz = dims == 4 ? step_of(order[2]) : 0,
               sq = step_of(channel_axis);
  const unsigned char* in = static_cast<const unsigned char*>(bottom.data);
  auto channel = [&](int q) {
    // Output is written in sequence within a channel, but the start is looked up per channel
    // because channels are spaced by channel_step. Each q writes just its own channel, so the
    // parallel calls do not overlap.
    unsigned char* out = top.channel_data(q);
    for (int z = 0; z < D; ++z)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          std::memcpy(out, in + q * sq + z * sz + y * sy + x * sx, 4);
          out += 4;
        }
  };
  parallel_run(C, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Permute, generic);

}  // namespace vorn
