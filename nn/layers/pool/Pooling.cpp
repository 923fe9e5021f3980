/*
 * Reduces each channel to maxima or averages over its whole plane, over adaptive cells or over
 * strided windows, tested in that order. The windowed path first goes through prepare_windows,
 * which checks the shape, borders the input, fills the window description with its tap table and
 * creates the output. The channel loops then share that description and the bordered input
 * read-only, each writing its own part of the output. The per-level forms choose a kernel from
 * their level's table by packing and window shape, and hand the cases it does not cover to the
 * generic forward.
 */
#include "nn/layers/pool/Pooling.h"

#include <new>

#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/pool/PoolBorder.h"
#include "nn/layers/pool/PoolGlobal.h"
#include "nn/layers/pool/PoolLanes.h"
#include "nn/layers/pool/PoolWindow.h"

namespace vorn {

namespace {

const float* pool_channel_floats(const Mat& m, int q) { return reinterpret_cast<const float*>(m.channel_data(q)); }
// A const Mat still yields a writable pointer here, so the compiler will not object to writing
// through an input; keep this one for tensors the layer has created.
float* pool_channel_floats_out(const Mat& m, int q) { return reinterpret_cast<float*>(m.channel_data(q)); }

}  // namespace

// The window starts at 0 x 0, which the window check refuses, so a layer whose kernel was never
// set fails in the windowed case instead of producing output.
Pooling::Pooling()
    : pool_method(0),
      kernel_w(0),
      kernel_h(0),
      stride_w(1),
      stride_h(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      global_pool(0),
      pad_mode(0),
      count_pad_in_average(0),
      adaptive_output(0),
      adaptive_w(0),
      adaptive_h(0) {
  single_io = true;
}

// The order of the reads matters, because later defaults are fields read just before. With only id
// 3 given as 2, pad_right and pad_top take 2 from pad_left, and pad_bottom takes 2 from pad_top.
int Pooling::load_param(const ParamDict& pd) {
  const int method = pd.get_int(0, 0);
  // Tested on a local before the first assignment. The checks at the end run on the stored fields
  // instead, so a refusal there leaves the new values in the layer.
  if (!pool_method_known("Pooling", method)) return kFailed;
  pool_method = method;
  kernel_w = pd.get_int(1, 0);
  kernel_h = pd.get_int(11, kernel_w);
  stride_w = pd.get_int(2, 1);
  stride_h = pd.get_int(12, stride_w);
  pad_left = pd.get_int(3, 0);
  pad_right = pd.get_int(14, pad_left);
  pad_top = pd.get_int(13, pad_left);
  pad_bottom = pd.get_int(15, pad_top);
  global_pool = pd.get_int(4, 0);
  pad_mode = pd.get_int(5, 0);
  count_pad_in_average = pd.get_int(6, 0);
  adaptive_output = pd.get_int(7, 0);
  adaptive_w = pd.get_int(8, 0);
  adaptive_h = pd.get_int(18, adaptive_w);
  const int windows[6] = {kernel_w, kernel_h, stride_w, stride_h, adaptive_w, adaptive_h};
  const int pads[4] = {pad_left, pad_right, pad_top, pad_bottom};
  if (const int refused = pool_check_params("Pooling", windows, 6, pads, 4); refused != 0) return refused;
  const int adaptive[2] = {adaptive_w, adaptive_h};
  // The adaptive extents are only used when adaptive_output is set, so their product is not
  // checked otherwise.
  return adaptive_output != 0 ? pool_check_adaptive_plane("Pooling", adaptive, 2) : 0;
}

// Works out the border with the same arguments as prepare_windows, so the amounts checked there
// are the ones applied here; a change to one must be made in both.
void Pooling::pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const {
  const PoolAxisBorder x = pool_axis_border(pad_mode, bottom.w, kernel_w, stride_w, pad_left, pad_right);
  const PoolAxisBorder y = pool_axis_border(pad_mode, bottom.h, kernel_h, stride_h, pad_top, pad_bottom);
  ConvBorder border;
  border.top = y.before;
  border.bottom = y.after;
  border.left = x.before;
  border.right = x.after;
  pad_for_convolution(bottom, padded, border, pool_border_fill(pool_method, bottom.elem_bytes), opt);
}

// Does its work in a fixed order: window and stride, border amounts, bordered extents, then the
// allocations. The output is created last, so an earlier refusal leaves `top` as it was.
int Pooling::prepare_windows(const Mat& bottom, Mat& padded, Mat& top, PoolWindow& g, std::vector<int>& taps,
                             const RunOptions& opt) const {
  const int kernels[2] = {kernel_w, kernel_h};
  const int strides[2] = {stride_w, stride_h};
  // Has to come first: the strides divide below, and a kernel below 1 would leave no taps.
  if (const int refused = pool_check_window("Pooling", kernels, strides, 2); refused != 0) return refused;
  const PoolAxisBorder x = pool_axis_border(pad_mode, bottom.w, kernel_w, stride_w, pad_left, pad_right);
  const PoolAxisBorder y = pool_axis_border(pad_mode, bottom.h, kernel_h, stride_h, pad_top, pad_bottom);
  const int amounts[4] = {x.before, x.after, y.before, y.after};
  if (const int refused = pool_check_border("Pooling", amounts, 4); refused != 0) return refused;
  // Keeps the numerators of out_w and out_h from going negative. Integer division rounds toward
  // zero, so an extent of 2 under a kernel of 3 at stride 2 would give -1 / 2 + 1 = 1, a window
  // reading past the row.
  const int padded_extents[2] = {pool_padded_extent(bottom.w, x), pool_padded_extent(bottom.h, y)};
  if (const int refused = pool_check_extents("Pooling", padded_extents, kernels, 2); refused != 0) return refused;

  pad_input(bottom, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  if (padded.pack_count != bottom.pack_count) {
    // The padding may regroup the lanes as its own level prefers (by 8 where
    // the channels allow it); the windows run on the input's grouping.
    RunOptions scratch_opt = opt;
    // The regrouped tensor only lives until the windows have run, so it is asked for from the
    // scratch allocator, not the one meant for outputs.
    scratch_opt.tensor_allocator = opt.scratch_allocator;
    Mat regrouped;
    repack_tensor(padded, regrouped, bottom.pack_count, scratch_opt);
    if (regrouped.is_empty() || regrouped.pack_count != bottom.pack_count) return kEmptyTensor;
    padded = regrouped;
  }
  g.padded_w = padded.w;
  // A tail too short for a whole window is dropped: width 8, kernel 3 and stride 2 give 5 / 2 + 1
  // = 3 windows, starting at 0, 2 and 4, and column 7 is never read.
  g.out_w = (padded.w - kernel_w) / stride_w + 1;
  g.out_h = (padded.h - kernel_h) / stride_h + 1;
  g.kernel_w = kernel_w;
  g.kernel_h = kernel_h;
  g.stride_w = stride_w;
  g.stride_h = stride_h;
  // The starts are the pad parameters themselves, not y.before and x.before, so a border that the
  // pad mode works out by itself is not skipped by the excluding average.
  g.first_row = pad_top;
  g.row_end = pool_axis_end(pad_mode, padded.h, bottom.h, pad_top, pad_bottom);
  g.first_col = pad_left;
  g.col_end = pool_axis_end(pad_mode, padded.w, bottom.w, pad_left, pad_right);
  try {
    taps.resize(static_cast<size_t>(kernel_w) * kernel_h);
  } catch (const std::bad_alloc&) {
    return kEmptyTensor;
  }
  // Needs the bordered width, so it must follow the padding. A 2 x 2 kernel on a padded width of 5
  // gives 0, 1, 5, 6.
  for (int r = 0, t = 0; r < kernel_h; ++r)
    for (int k = 0; k < kernel_w; ++k) taps[t++] = r * padded.w + k;
  // The window description borrows this storage: the caller's `taps` must outlive `g` and must not
  // be resized while kernels use it.
  g.tap_offsets = taps.data();
  g.tap_count = static_cast<int>(taps.size());

  top.create(g.out_w, g.out_h, bottom.c, bottom.elem_bytes, bottom.pack_count, opt.tensor_allocator);
  return top.is_empty() ? kEmptyTensor : 0;
}

// Works on single floats, and when both global_pool and adaptive_output are set the global case
// wins.
int Pooling::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // The fields are public: a method set after load_param is refused here too.
  if (!pool_method_known("Pooling", pool_method)) return kFailed;
  // Also reached from the per-level forms, so a packed tensor they have no kernels for ends in
  // this refusal.
  if (bottom.pack_count != 1) {
    diagnostic("Pooling takes unpacked input here, not packed by %d", bottom.pack_count);
    return kFailed;
  }
  const int w = bottom.w;
  const int h = bottom.h;
  const int channels = bottom.c;

  if (global_pool != 0) {
    top.create(channels, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    float* out = static_cast<float*>(top.data);
    const size_t size = static_cast<size_t>(w) * h;
    auto channel = [&](int q) {
      out[q] = pool_method == 0 ? pool_global_max(pool_channel_floats(bottom, q), size)
                                : pool_global_avg(pool_channel_floats(bottom, q), size);
    };
    parallel_run(channels, opt.thread_count, channel);
    return 0;
  }

  if (adaptive_output != 0) {
    // Needed before the cell bounds, which divide by both extents.
    if (adaptive_w < 1 || adaptive_h < 1) return kEmptyTensor;
    top.create(adaptive_w, adaptive_h, channels, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    auto channel = [&](int q) {
      const float* in = pool_channel_floats(bottom, q);
      float* out = pool_channel_floats_out(top, q);
      for (int i = 0; i < adaptive_h; ++i) {
        // The start rounds down and the end rounds up, so no cell is empty. Five rows into three
        // cells give 0 to 2, 1 to 4 and 3 to 5, ends excluded, with rows 1 and 3 used twice. The
        // products are formed in 64 bits to keep them from overflowing int.
        const int ih0 = static_cast<int>(static_cast<long long>(i) * h / adaptive_h);
        const int ih1 = static_cast<int>((static_cast<long long>(i + 1) * h + adaptive_h - 1) / adaptive_h);
        for (int j = 0; j < adaptive_w; ++j) {
          const int iw0 = static_cast<int>(static_cast<long long>(j) * w / adaptive_w);
          const int iw1 = static_cast<int>((static_cast<long long>(j + 1) * w + adaptive_w - 1) / adaptive_w);
          if (pool_method == 0) {
            // Seeding with the cell's own first value avoids a made-up minimum. As `>` is false
            // for NaN, a NaN seed stays and a later NaN is passed over.
            float running = in[static_cast<size_t>(ih0) * w + iw0];
            for (int y = ih0; y < ih1; ++y)
              for (int x = iw0; x < iw1; ++x)
                if (in[static_cast<size_t>(y) * w + x] > running) running = in[static_cast<size_t>(y) * w + x];
            *out++ = running;
          } else {
            // Scales by the reciprocal of the height, then divides by the width. One division by
            // the area could round differently in float32.
            float sum = 0.f;
            for (int y = ih0; y < ih1; ++y)
              for (int x = iw0; x < iw1; ++x) sum += in[static_cast<size_t>(y) * w + x];
            *out++ = (sum * (1.f / static_cast<float>(ih1 - ih0))) / static_cast<float>(iw1 - iw0);
          }
        }
      }
    };
    parallel_run(channels, opt.thread_count, channel);
    return 0;
  }

  Mat padded;
  PoolWindow g;
  std::vector<int> taps;
  if (const int prepared = prepare_windows(bottom, padded, top, g, taps, opt); prepared != 0) return prepared;
  // At least one tap is certain here, since prepare_windows refuses kernels below 1.
  const float incl_reciprocal = 1.f / static_cast<float>(g.tap_count);
  auto channel = [&](int q) {
    const float* in = pool_channel_floats(padded, q);
    float* out = pool_channel_floats_out(top, q);
    for (int i = 0; i < g.out_h; ++i) {
      for (int j = 0; j < g.out_w; ++j) {
        // Widened to size_t before multiplying, so large bordered planes do not overflow int.
        const float* origin =
            in + static_cast<size_t>(i) * g.stride_h * g.padded_w + static_cast<size_t>(j) * g.stride_w;
        if (pool_method == 0) {
          float running = origin[0];
          for (int t = 0; t < g.tap_count; ++t)
            if (origin[g.tap_offsets[t]] > running) running = origin[g.tap_offsets[t]];
          *out++ = running;
        } else if (count_pad_in_average != 0) {
          float sum = 0.f;
          for (int t = 0; t < g.tap_count; ++t) sum += origin[g.tap_offsets[t]];
          *out++ = sum * incl_reciprocal;
        } else {
          // Rows and columns rise, so a position before the kept range is skipped and the first
          // one past it ends the loop. With first_col 1 and a kernel 3 wide, the window at column
          // 0 takes only columns 1 and 2 in each row, and the divisor counts just those.
          float sum = 0.f;
          int count = 0;
          for (int r = 0; r < g.kernel_h; ++r) {
            const int y = i * g.stride_h + r;
            if (y < g.first_row) continue;
            if (y >= g.row_end) break;
            for (int k = 0; k < g.kernel_w; ++k) {
              const int x = j * g.stride_w + k;
              if (x < g.first_col) continue;
              if (x >= g.col_end) break;
              sum += in[static_cast<size_t>(y) * g.padded_w + x];
              ++count;
            }
          }
          *out++ = sum / static_cast<float>(count);
        }
      }
    }
  };
  parallel_run(channels, opt.thread_count, channel);
  return 0;
}

// Reads adaptive_output, so it must run after load_param. It only switches flags off: a later call
// with adaptive_output at 0 does not bring them back.
template <CpuLevel L>
int LayerForm<Pooling, L>::create_pipeline(const RunOptions&) {
  if (adaptive_output != 0) {
    accepts_packed = false;
    accepts_bf16 = false;
    accepts_fp16 = false;
    holds_int8_weights = false;
    spare_capability_2 = false;
    fp16_weights_capable = false;
  }
  return 0;
}

namespace {

template <CpuLevel L>
const PoolLanes& lanes_of_level() {
  // Any level other than sse2 and avx takes the last branch, so a new level would get the AVX2
  // table unless it is given a branch of its own.
  if constexpr (L == CpuLevel::sse2)
    return level_sse2::pool_lanes();
  else if constexpr (L == CpuLevel::avx)
    return level_avx::pool_lanes();
  else
    return level_avx2::pool_lanes();
}

}  // namespace

template <CpuLevel L>
int LayerForm<Pooling, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  const bool method_known = pool_method == 0 || pool_method == 1;
  // An unknown method is passed on as well, so that the generic forward issues the refusal and its
  // message.
  if (adaptive_output != 0 || !method_known) return Pooling::forward(bottom, top, opt);
  const PoolLanes& lanes = lanes_of_level<L>();
  const int pack = bottom.pack_count;
  // Stays null for unpacked input, and for packing by 8 at a level whose widest pack is smaller.
  const PoolPackKernels* kernels = nullptr;
  if (pack == 4) kernels = &lanes.pack4;
  if (pack == 8 && widest_pack(L) == 8) kernels = &lanes.pack8;

  if (kernels == nullptr) {
    const bool max_2x2_s2 = pack == 1 && global_pool == 0 && pool_method == 0 && kernel_w == 2 && kernel_h == 2 &&
                            stride_w == 2 && stride_h == 2;
    if (!max_2x2_s2 || lanes.max_2x2_s2_unpacked == nullptr) return Pooling::forward(bottom, top, opt);
    Mat padded;
    PoolWindow g;
    std::vector<int> taps;
    if (const int prepared = prepare_windows(bottom, padded, top, g, taps, opt); prepared != 0) return prepared;
    auto channel = [&](int q) {
      lanes.max_2x2_s2_unpacked(pool_channel_floats(padded, q), g, pool_channel_floats_out(top, q));
    };
    parallel_run(bottom.c, opt.thread_count, channel);
    return 0;
  }

  if (global_pool != 0) {
    top.create(bottom.c, bottom.elem_bytes, pack, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    const long size = static_cast<long>(bottom.w) * bottom.h;
    float* out = static_cast<float*>(top.data);
    auto channel = [&](int q) {
      // Each channel of the packed result owns `pack` floats: with packing by 4, channel 2 writes
      // floats 8 to 11.
      float* value = out + static_cast<size_t>(q) * pack;
      if (pool_method == 0)
        kernels->global_max(pool_channel_floats(bottom, q), size, value);
      else
        kernels->global_avg(pool_channel_floats(bottom, q), size, value);
    };
    parallel_run(bottom.c, opt.thread_count, channel);
    return 0;
  }

  Mat padded;
  PoolWindow g;
  std::vector<int> taps;
  if (const int prepared = prepare_windows(bottom, padded, top, g, taps, opt); prepared != 0) return prepared;
  // Chosen once, as the choice depends on the layer's fields and not on the channel.
  void (*kernel)(const float*, const PoolWindow&, float*) = nullptr;
  if (pool_method == 0) {
    // Both axes must match for a special kernel; a 3 x 3 window at stride 1, for one, takes the
    // general maximum.
    if (kernel_w == 2 && kernel_h == 2 && stride_w == 2 && stride_h == 2)
      kernel = kernels->max_2x2_s2;
    else if (kernel_w == 3 && kernel_h == 3 && stride_w == 2 && stride_h == 2)
      kernel = kernels->max_3x3_s2;
    else
      kernel = kernels->window_max;
  } else {
    kernel = count_pad_in_average != 0 ? kernels->window_avg_incl_pad : kernels->window_avg_excl_pad;
  }
  auto channel = [&](int q) { kernel(pool_channel_floats(padded, q), g, pool_channel_floats_out(top, q)); };
  parallel_run(bottom.c, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Pooling, cpu_forms);

}  // namespace vorn
