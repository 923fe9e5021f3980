#include "nn/layers/movement/ChannelRearrange.h"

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

// The shared parameter reading; a factor below 1 would divide by zero.
int read_factor_and_mode(const ParamDict& pd, const char* layer, const char* factor_name, int& factor, int& mode) {
  factor = pd.get_int(0, 1);
  mode = pd.get_int(1, 0);
  if (factor < 1) {
    diagnostic("%s %s %d must be at least 1", layer, factor_name, factor);
    return kFailed;
  }
  return 0;
}

bool four_byte_scalars(const Mat& m, const char* layer) {
  if (m.elem_bytes == 4) return true;
  diagnostic("%s moves 4-byte scalars, not %d-byte ones", layer, static_cast<int>(m.elem_bytes));
  return false;
}

}  // namespace

ShuffleChannel::ShuffleChannel() : group(1), reverse(0) { single_io = true; }

int ShuffleChannel::load_param(const ParamDict& pd) {
  return read_factor_and_mode(pd, "ShuffleChannel", "group", group, reverse);
}

int ShuffleChannel::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const int channels = bottom.c;
  if (group < 1 || channels % group != 0) return kEmptyTensor;
  const int groups = reverse != 0 ? channels / group : group;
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

int Reorg::load_param(const ParamDict& pd) { return read_factor_and_mode(pd, "Reorg", "stride", stride, mode); }

int Reorg::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (stride < 1) return kFailed;
  if (!four_byte_scalars(bottom, "Reorg")) return kFailed;
  const int s = stride;
  const int out_w = bottom.w / s, out_h = bottom.h / s, channels = bottom.c;
  top.create(out_w, out_h, channels * s * s, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  auto channel = [&](int q) {
    const unsigned char* in = bottom.channel_data(q);
    for (int sy = 0; sy < s; ++sy)
      for (int sx = 0; sx < s; ++sx) {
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
  return read_factor_and_mode(pd, "PixelShuffle", "upscale_factor", upscale_factor, mode);
}

int PixelShuffle::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  if (upscale_factor < 1) return kFailed;
  if (!four_byte_scalars(bottom, "PixelShuffle")) return kFailed;
  const int r = upscale_factor;
  const int out_c = bottom.c / (r * r);
  const int out_w = bottom.w * r;
  top.create(out_w, bottom.h * r, out_c, 4u, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  auto channel = [&](int p) {
    unsigned char* out = top.channel_data(p);
    for (int sy = 0; sy < r; ++sy)
      for (int sx = 0; sx < r; ++sx) {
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
