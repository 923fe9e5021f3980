/*
 * Moves whole channels or single 4-byte elements between channels and positions without changing a
 * value. The three layers share one parameter reader, which refuses factors the later divisions
 * cannot take. Each forward then checks the input against its factor, creates an output of three
 * extents and fills it with memcpy. Reorg and PixelShuffle use the same index arithmetic in
 * opposite directions, so a change to the channel formula of one needs the matching change in the
 * other.
 */
#include "nn/layers/movement/ChannelRearrange.h"

#include <climits>
#include <cstdint>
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

// The largest block edge whose square still fits an int: the channel
// arithmetic multiplies by the square, and a wrapped square (65536 squared is
// 0 in 32 bits) would divide by zero.
constexpr int kMaxBlockEdge = 46340;

// The shared parameter reading; a factor below 1 would divide by zero.
int read_factor_and_mode(const ParamDict& pd, const char* layer, const char* factor_name, int& factor, int& mode,
                         int max_factor) {
  factor = pd.get_int(0, 1);
  mode = pd.get_int(1, 0);
  if (factor < 1) {
    diagnostic("%s %s %d must be at least 1", layer, factor_name, factor);
    return kFailed;
  }
  // ShuffleChannel passes INT_MAX, so this refusal can only fire for the two layers that square
  // their factor.
  if (factor > max_factor) {
    diagnostic("%s %s %d is too large (at most %d)", layer, factor_name, factor, max_factor);
    return kFailed;
  }
  return 0;
}

// An output extent computed in 64 bits; false (with a line naming the layer)
// when it does not fit a tensor extent.
bool extent_fits(int64_t extent, const char* layer, const char* what) {
  // The caller must widen to 64 bits before multiplying, since a product already wrapped in int
  // could pass this test.
  if (extent <= INT_MAX) return true;
  diagnostic("%s output %s %lld does not fit a tensor extent", layer, what, static_cast<long long>(extent));
  return false;
}

// Compares the size of a whole element, so a tensor packed by four floats, 16 bytes per element,
// is refused as well.
bool four_byte_scalars(const Mat& m, const char* layer) {
  if (m.elem_bytes == 4) return true;
  diagnostic("%s moves 4-byte scalars, not %d-byte ones", layer, static_cast<int>(m.elem_bytes));
  return false;
}

}  // namespace

ShuffleChannel::ShuffleChannel() : group(1), reverse(0) { single_io = true; }

int ShuffleChannel::load_param(const ParamDict& pd) {
  return read_factor_and_mode(pd, "ShuffleChannel", "group", group, reverse, INT_MAX);
}

// Sends input channel i * per_group + j to output channel i + j * groups. With 6 channels and
// group 2 the output holds inputs 0 3 1 4 2 5. With reverse set, groups becomes 3 and per_group 2,
// which turns that order back into 0 1 2 3 4 5.
int ShuffleChannel::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int channels = bottom.c;
  if (group < 1) return kEmptyTensor;
  if (channels % group != 0) {
    diagnostic("ShuffleChannel group %d does not divide %d channels", group, channels);
    return kEmptyTensor;
  }
  const int groups = reverse != 0 ? channels / group : group;
  // Zero channels pass the divisibility test, and with reverse they make groups 0, which would be
  // a division by zero on the next line.
  if (groups < 1) return kEmptyTensor;
  const int per_group = channels / groups;
  top.create(bottom.w, bottom.h, channels, bottom.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const size_t bytes = static_cast<size_t>(bottom.w) * bottom.h * bottom.elem_bytes;
  for (int i = 0; i < groups; ++i)
    for (int j = 0; j < per_group; ++j) std::memcpy(top.channel_data(i + j * groups), bottom.channel_data(i * per_group + j), bytes);
  return 0;
}

Reorg::Reorg() : stride(1), mode(0) { single_io = true; }

int Reorg::load_param(const ParamDict& pd) {
  return read_factor_and_mode(pd, "Reorg", "stride", stride, mode, kMaxBlockEdge);
}

// Output channel p collects the element at offset (sx, sy) of every s x s block. For a 4 x 4
// channel holding 0 to 15 and stride 2, the offset sx 1, sy 0 yields the 2 x 2 channel 1 3 9 11.
int Reorg::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (stride < 1 || stride > kMaxBlockEdge) return kFailed;
  if (!four_byte_scalars(bottom, "Reorg")) return kFailed;
  const int s = stride;
  const int out_w = bottom.w / s, out_h = bottom.h / s, channels = bottom.c;
  // The cap on the stride also keeps this product within 64 bits for the largest possible channel
  // count.
  if (!extent_fits(static_cast<int64_t>(channels) * s * s, "Reorg", "channel count")) return kFailed;
  if (out_w == 0 || out_h == 0) {
    diagnostic("Reorg stride %d leaves no block of a %d x %d input", s, bottom.w, bottom.h);
    return kEmptyTensor;
  }
  top.create(out_w, out_h, channels * s * s, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  auto channel = [&](int q) {
    const unsigned char* in = bottom.channel_data(q);
    for (int sy = 0; sy < s; ++sy)
      for (int sx = 0; sx < s; ++sx) {
        // With stride 2, 3 channels, q 1, sy 1 and sx 0, mode 0 gives channel 6 and the other
        // modes give 7. Either formula gives each (q, sy, sx) its own p, so parallel workers never
        // write the same output channel.
        const int p = mode == 0 ? q * s * s + sy * s + sx : (sy * s + sx) * channels + q;
        unsigned char* out = top.channel_data(p);
        for (int i = 0; i < out_h; ++i)
          for (int j = 0; j < out_w; ++j)
            std::memcpy(out + (static_cast<size_t>(i) * out_w + j) * 4,
                        in + (static_cast<size_t>(i * s + sy) * bottom.w + (j * s + sx)) * 4, 4);
      }
  };
  parallel_run(channels, opt.thread_count, channel);
  return 0;
}

PixelShuffle::PixelShuffle() : upscale_factor(1), mode(0) { single_io = true; }

int PixelShuffle::load_param(const ParamDict& pd) {
  return read_factor_and_mode(pd, "PixelShuffle", "upscale_factor", upscale_factor, mode, kMaxBlockEdge);
}

int PixelShuffle::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // The factor is a public field that can be set without load_param, so its range is checked again
  // before r * r is formed.
  if (upscale_factor < 1 || upscale_factor > kMaxBlockEdge) return kFailed;
  if (!four_byte_scalars(bottom, "PixelShuffle")) return kFailed;
  const int r = upscale_factor;
  if (!extent_fits(static_cast<int64_t>(bottom.w) * r, "PixelShuffle", "width") ||
      !extent_fits(static_cast<int64_t>(bottom.h) * r, "PixelShuffle", "height"))
    return kFailed;
  // Rounds down: 9 channels with factor 2 give 2 output channels, and input channel 8 is not read.
  const int out_c = bottom.c / (r * r);
  if (out_c == 0) {
    diagnostic("PixelShuffle upscale_factor %d needs %d channels, the input has %d", r, r * r, bottom.c);
    return kEmptyTensor;
  }
  const int out_w = bottom.w * r;
  top.create(out_w, bottom.h * r, out_c, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  auto channel = [&](int p) {
    unsigned char* out = top.channel_data(p);
    for (int sy = 0; sy < r; ++sy)
      for (int sx = 0; sx < r; ++sx) {
        // The block-major formula steps by out_c, not by bottom.c / r. With factor 2, 2 output
        // channels, p 1, sy 1 and sx 0, it reads input channel 5, and mode 0 reads channel 6.
        const int q = mode == 0 ? p * r * r + sy * r + sx : (sy * r + sx) * out_c + p;
        const unsigned char* in = bottom.channel_data(q);
        for (int i = 0; i < bottom.h; ++i)
          for (int j = 0; j < bottom.w; ++j)
            std::memcpy(out + (static_cast<size_t>(i * r + sy) * out_w + (j * r + sx)) * 4,
                        in + (static_cast<size_t>(i) * bottom.w + j) * 4, 4);
      }
  };
  parallel_run(out_c, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(ShuffleChannel, generic);
VORN_DEFINE_LAYER_CLASSES(Reorg, generic);
VORN_DEFINE_LAYER_CLASSES(PixelShuffle, generic);

}  // namespace vorn
