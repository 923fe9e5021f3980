/*
 * Reduces the volume of each channel to maxima or averages: one value for the whole volume,
 * adaptive cells along three axes, or strided windows over a bordered copy. The global case is
 * tested first, then the adaptive one; what remains is windowed. That path checks window, border
 * and extents in turn, pads, creates the output and builds one table of tap offsets that all
 * channels read. Elements are addressed as slice, row, column, with the slices of a channel
 * following one another, and each channel's task fills its own output in that same order through a
 * moving pointer.
 */
#include "nn/layers/pool/Pooling3D.h"

#include <new>
#include <vector>

#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/pool/PoolBorder.h"
#include "nn/layers/pool/PoolGlobal.h"

namespace vorn {

namespace {

// A cell's bounds along one axis: floor(i * size / cells) up to but not
// including ceil((i + 1) * size / cells).
void adaptive_bounds(int i, int size, int cells, int& begin, int& end) {
  // The product is taken in 64 bits before dividing. For a size of 4 in 3 cells the bounds are 0
  // to 2, 1 to 3 and 2 to 4: neighbours share a position and, for a size of at least 1, no cell is
  // empty.
  begin = static_cast<int>(static_cast<long long>(i) * size / cells);
  end = static_cast<int>((static_cast<long long>(i + 1) * size + cells - 1) / cells);
}

}  // namespace

Pooling3D::Pooling3D()
    : pool_method(0),
      kernel_w(0),
      kernel_h(0),
      kernel_d(0),
      stride_w(1),
      stride_h(1),
      stride_d(1),
      pad_left(0),
      pad_right(0),
      pad_top(0),
      pad_bottom(0),
      pad_front(0),
      pad_behind(0),
      global_pool(0),
      pad_mode(0),
      count_pad_in_average(0),
      adaptive_output(0),
      adaptive_w(0),
      adaptive_h(0),
      adaptive_d(0) {
  single_io = true;
}

// Defaults chain through fields already read, so the order must stay. Given id 13 as 2 and no
// other pad, pad_left and pad_right are 0, while pad_bottom and pad_front take 2 from pad_top and
// pad_behind takes it from pad_front. The depth kernel and stride fall back on the width's, not
// the height's.
int Pooling3D::load_param(const ParamDict& pd) {
  const int method = pd.get_int(0, 0);
  if (!pool_method_known("Pooling3D", method)) return kFailed;
  pool_method = method;
  kernel_w = pd.get_int(1, 0);
  kernel_h = pd.get_int(11, kernel_w);
  kernel_d = pd.get_int(21, kernel_w);
  stride_w = pd.get_int(2, 1);
  stride_h = pd.get_int(12, stride_w);
  stride_d = pd.get_int(22, stride_w);
  pad_left = pd.get_int(3, 0);
  pad_right = pd.get_int(14, pad_left);
  pad_top = pd.get_int(13, pad_left);
  pad_bottom = pd.get_int(15, pad_top);
  pad_front = pd.get_int(23, pad_top);
  pad_behind = pd.get_int(16, pad_front);
  global_pool = pd.get_int(4, 0);
  pad_mode = pd.get_int(5, 0);
  count_pad_in_average = pd.get_int(6, 0);
  adaptive_output = pd.get_int(7, 0);
  adaptive_w = pd.get_int(8, 0);
  adaptive_h = pd.get_int(18, adaptive_w);
  adaptive_d = pd.get_int(28, adaptive_w);
  const int windows[9] = {kernel_w, kernel_h,   kernel_d,   stride_w,  stride_h,
                          stride_d, adaptive_w, adaptive_h, adaptive_d};
  const int pads[6] = {pad_left, pad_right, pad_top, pad_bottom, pad_front, pad_behind};
  // Runs after the fields are stored, so unlike a refused method, a refusal here leaves the layer
  // changed.
  if (const int refused = pool_check_params("Pooling3D", windows, 9, pads, 6); refused != 0) return refused;
  const int adaptive[3] = {adaptive_w, adaptive_h, adaptive_d};
  // Skipped when adaptive_output is 0, as the adaptive extents are then unused.
  return adaptive_output != 0 ? pool_check_adaptive_plane("Pooling3D", adaptive, 3) : 0;
}

// Repeats the border computation of forward with the same arguments, so that what was checked
// there is what gets applied; the two must change together.
void Pooling3D::pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const {
  const PoolAxisBorder x = pool_axis_border(pad_mode, bottom.w, kernel_w, stride_w, pad_left, pad_right);
  const PoolAxisBorder y = pool_axis_border(pad_mode, bottom.h, kernel_h, stride_h, pad_top, pad_bottom);
  const PoolAxisBorder z = pool_axis_border(pad_mode, bottom.d, kernel_d, stride_d, pad_front, pad_behind);
  ConvBorder border;
  border.top = y.before;
  border.bottom = y.after;
  border.left = x.before;
  border.right = x.after;
  border.front = z.before;
  border.behind = z.after;
  // Works on a copy of the options with packing turned off, because the window loops step through
  // single floats and do not regroup the result.
  RunOptions unpacked = opt;
  unpacked.enable_packed_layout = false;
  pad_for_convolution(bottom, padded, border, pool_border_fill(pool_method, bottom.elem_bytes), unpacked);
}

int Pooling3D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // The fields are public: a method set after load_param is refused here too.
  if (!pool_method_known("Pooling3D", pool_method)) return kFailed;
  // The loops below read d as an axis of its own and one float per element, so other shapes are
  // turned away before any extent is used.
  if (bottom.ndims != 4 || bottom.pack_count != 1) {
    diagnostic("Pooling3D takes an unpacked four-dimensional input, not %d dimensions packed by %d", bottom.ndims,
               bottom.pack_count);
    return kFailed;
  }
  const int w = bottom.w;
  const int h = bottom.h;
  const int d = bottom.d;
  const int channels = bottom.c;
  auto in_channel = [](const Mat& m, int q) { return reinterpret_cast<const float*>(m.channel_data(q)); };
  auto out_channel = [](const Mat& m, int q) { return reinterpret_cast<float*>(m.channel_data(q)); };

  if (global_pool != 0) {
    top.create(channels, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    float* out = static_cast<float*>(top.data);
    // Slices lie w * h floats apart with no gap, so a whole channel can be reduced as one run.
    const size_t size = static_cast<size_t>(w) * h * d;
    auto channel = [&](int q) {
      out[q] = pool_method == 0 ? pool_global_max(in_channel(bottom, q), size)
                                : pool_global_avg(in_channel(bottom, q), size);
    };
    parallel_run(channels, opt.thread_count, channel);
    return 0;
  }

  const size_t plane = static_cast<size_t>(w) * h;
  if (adaptive_output != 0) {
    // Guards the divisions by the cell counts in adaptive_bounds.
    if (adaptive_w < 1 || adaptive_h < 1 || adaptive_d < 1) return kEmptyTensor;
    top.create(adaptive_w, adaptive_h, adaptive_d, channels, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    auto channel = [&](int q) {
      const float* in = in_channel(bottom, q);
      float* out = out_channel(top, q);
      for (int z = 0; z < adaptive_d; ++z) {
        int id0, id1;
        adaptive_bounds(z, d, adaptive_d, id0, id1);
        for (int i = 0; i < adaptive_h; ++i) {
          int ih0, ih1;
          adaptive_bounds(i, h, adaptive_h, ih0, ih1);
          for (int j = 0; j < adaptive_w; ++j) {
            int iw0, iw1;
            adaptive_bounds(j, w, adaptive_w, iw0, iw1);
            // Maximum and sum are gathered in the same pass, and the method only decides which is
            // written. The maximum is seeded with the cell's first value, which exists because the
            // bounds are never empty.
            float running = in[id0 * plane + static_cast<size_t>(ih0) * w + iw0];
            float sum = 0.f;
            for (int s = id0; s < id1; ++s)
              for (int y = ih0; y < ih1; ++y)
                for (int x = iw0; x < iw1; ++x) {
                  const float v = in[s * plane + static_cast<size_t>(y) * w + x];
                  if (v > running) running = v;
                  sum += v;
                }
            // The average applies the height reciprocal, the width division and the depth
            // reciprocal in turn. Merging them into one division by the volume could change the
            // last bits of the result.
            if (pool_method == 0)
              *out++ = running;
            else
              *out++ = ((sum * (1.f / static_cast<float>(ih1 - ih0))) / static_cast<float>(iw1 - iw0)) *
                       (1.f / static_cast<float>(id1 - id0));
          }
        }
      }
    };
    parallel_run(channels, opt.thread_count, channel);
    return 0;
  }

  const int kernels[3] = {kernel_w, kernel_h, kernel_d};
  const int strides[3] = {stride_w, stride_h, stride_d};
  // The strides divide further down and the tap count is inverted, so both need kernels and
  // strides of at least 1.
  if (const int refused = pool_check_window("Pooling3D", kernels, strides, 3); refused != 0) return refused;
  const PoolAxisBorder bx = pool_axis_border(pad_mode, w, kernel_w, stride_w, pad_left, pad_right);
  const PoolAxisBorder by = pool_axis_border(pad_mode, h, kernel_h, stride_h, pad_top, pad_bottom);
  const PoolAxisBorder bz = pool_axis_border(pad_mode, d, kernel_d, stride_d, pad_front, pad_behind);
  const int amounts[6] = {bx.before, bx.after, by.before, by.after, bz.before, bz.after};
  if (const int refused = pool_check_border("Pooling3D", amounts, 6); refused != 0) return refused;
  // With each bordered extent at least as long as its kernel, the output extents below are at
  // least 1 and the last window ends inside the volume.
  const int padded_extents[3] = {pool_padded_extent(w, bx), pool_padded_extent(h, by), pool_padded_extent(d, bz)};
  if (const int refused = pool_check_extents("Pooling3D", padded_extents, kernels, 3); refused != 0) return refused;

  Mat padded;
  pad_input(bottom, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  const int pw = padded.w;
  const int ph = padded.h;
  const int pd = padded.d;
  // Whole windows only: a bordered width of 9 with kernel 2 and stride 2 gives 7 / 2 + 1 = 4, and
  // the last column is not read.
  const int out_w = (pw - kernel_w) / stride_w + 1;
  const int out_h = (ph - kernel_h) / stride_h + 1;
  const int out_d = (pd - kernel_d) / stride_d + 1;
  top.create(out_w, out_h, out_d, channels, bottom.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;

  std::vector<size_t> taps;
  try {
    // Reserves exactly the number of entries pushed below, so the later push_back calls do not
    // allocate and the only allocation that can throw is inside this try.
    taps.reserve(static_cast<size_t>(kernel_w) * kernel_h * kernel_d);
  } catch (const std::bad_alloc&) {
    return kEmptyTensor;
  }
  const size_t padded_plane = static_cast<size_t>(pw) * ph;
  // Offsets run by slice, row and column from the window's first element. A 2 x 2 x 2 kernel on
  // bordered slices 4 wide and 3 high gives 0, 1, 4, 5, 12, 13, 16, 17. They depend on the
  // bordered extents, so the table must be built after padding.
  for (int s = 0; s < kernel_d; ++s)
    for (int r = 0; r < kernel_h; ++r)
      for (int k = 0; k < kernel_w; ++k) taps.push_back(s * padded_plane + static_cast<size_t>(r) * pw + k);
  const int tap_count = static_cast<int>(taps.size());
  const float incl_reciprocal = 1.f / static_cast<float>(tap_count);
  // The ends are positions in the bordered volume, exclusive; the matching starts are pad_left,
  // pad_top and pad_front, used directly in the loops.
  const int col_end = pool_axis_end(pad_mode, pw, w, pad_left, pad_right);
  const int row_end = pool_axis_end(pad_mode, ph, h, pad_top, pad_bottom);
  const int slice_end = pool_axis_end(pad_mode, pd, d, pad_front, pad_behind);

  auto channel = [&](int q) {
    const float* in = in_channel(padded, q);
    float* out = out_channel(top, q);
    for (int z = 0; z < out_d; ++z) {
      for (int i = 0; i < out_h; ++i) {
        for (int j = 0; j < out_w; ++j) {
          // Computed in size_t to avoid int overflow. With strides of 2 and bordered slices of 6 x
          // 6, the window at (1, 1, 1) starts at 2 * 36 + 2 * 6 + 2 = 86.
          const size_t origin_index = static_cast<size_t>(z) * stride_d * padded_plane +
                                      static_cast<size_t>(i) * stride_h * pw + static_cast<size_t>(j) * stride_w;
          const float* origin = in + origin_index;
          if (pool_method == 0) {
            float running = origin[0];
            for (int t = 0; t < tap_count; ++t)
              if (origin[taps[t]] > running) running = origin[taps[t]];
            *out++ = running;
          } else if (count_pad_in_average != 0) {
            float sum = 0.f;
            for (int t = 0; t < tap_count; ++t) sum += origin[taps[t]];
            *out++ = sum * incl_reciprocal;
          } else {
            float sum = 0.f;
            int count = 0;
            // Tests each axis at its own level, so a slice or row outside the kept range costs no
            // inner loop. With pads of 1, a 3 x 3 x 3 kernel and an input of at least 2 along each
            // axis, the first window keeps 2 * 2 * 2 = 8 of its 27 taps and divides by 8.
            for (int s = 0; s < kernel_d; ++s) {
              const int zz = z * stride_d + s;
              if (zz < pad_front) continue;
              if (zz >= slice_end) break;
              for (int r = 0; r < kernel_h; ++r) {
                const int y = i * stride_h + r;
                if (y < pad_top) continue;
                if (y >= row_end) break;
                for (int k = 0; k < kernel_w; ++k) {
                  const int x = j * stride_w + k;
                  if (x < pad_left) continue;
                  if (x >= col_end) break;
                  sum += in[zz * padded_plane + static_cast<size_t>(y) * pw + x];
                  ++count;
                }
              }
            }
            *out++ = sum / static_cast<float>(count);
          }
        }
      }
    }
  };
  // The tasks share the tap table and the bordered input read-only, so the order in which channels
  // run does not affect the result.
  parallel_run(channels, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Pooling3D, generic);

}  // namespace vorn
