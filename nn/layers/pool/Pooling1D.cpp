/*
 * Reduces each row of a two-dimensional tensor by itself, to one value, to adaptive cells or to
 * strided windows. load_param stores the settings, and forward tests the global case first, then
 * the adaptive one, and treats the rest as windows. Only the windowed case needs a border: it
 * checks the shape, has pad_input make the bordered rows, and sizes the output from their width.
 * In each case the rows are the unit of parallel work, and a row's task writes only that row's
 * results.
 */
#include "nn/layers/pool/Pooling1D.h"

#include "nn/layers/core/ConvBorder.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/pool/PoolBorder.h"

namespace vorn {

Pooling1D::Pooling1D()
    : pool_method(0),
      kernel_w(0),
      stride_w(1),
      pad_left(0),
      pad_right(0),
      global_pool(0),
      pad_mode(0),
      count_pad_in_average(0),
      adaptive_output(0),
      adaptive_w(0) {
  single_io = true;
}

// Only pad_right falls back on another field: with id 3 as 2 and no id 14, both sides get 2. The
// method is tested before anything is stored, the other values after.
int Pooling1D::load_param(const ParamDict& pd) {
  const int method = pd.get_int(0, 0);
  if (!pool_method_known("Pooling1D", method)) return kFailed;
  pool_method = method;
  kernel_w = pd.get_int(1, 0);
  stride_w = pd.get_int(2, 1);
  pad_left = pd.get_int(3, 0);
  pad_right = pd.get_int(14, pad_left);
  global_pool = pd.get_int(4, 0);
  pad_mode = pd.get_int(5, 0);
  count_pad_in_average = pd.get_int(6, 0);
  adaptive_output = pd.get_int(7, 0);
  adaptive_w = pd.get_int(8, 0);
  const int windows[3] = {kernel_w, stride_w, adaptive_w};
  const int pads[2] = {pad_left, pad_right};
  return pool_check_params("Pooling1D", windows, 3, pads, 2);
}

// Sets the left and right amounts only, as windows never cross from one row to the next. The
// border must come from the same arguments as in forward, which checks it beforehand.
void Pooling1D::pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const {
  const PoolAxisBorder x = pool_axis_border(pad_mode, bottom.w, kernel_w, stride_w, pad_left, pad_right);
  ConvBorder border;
  border.left = x.before;
  border.right = x.after;
  pad_for_convolution(bottom, padded, border, pool_border_fill(pool_method, bottom.elem_bytes), opt);
}

int Pooling1D::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  // The fields are public: a method set after load_param is refused here too.
  if (!pool_method_known("Pooling1D", pool_method)) return kFailed;
  if (bottom.ndims != 2 || bottom.pack_count != 1) {
    diagnostic("Pooling1D takes an unpacked two-dimensional input (rows of values), not %d dimensions packed by %d",
               bottom.ndims, bottom.pack_count);
    return kFailed;
  }
  const int w = bottom.w;
  const int rows = bottom.h;
  // Takes rows to lie w floats apart without gaps. The pointer is const for inputs; the output
  // loops cast that away on `top`, which forward has just created.
  auto row_of = [](const Mat& m, int y) { return static_cast<const float*>(m.data) + static_cast<size_t>(y) * m.w; };

  if (global_pool != 0) {
    top.create(rows, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    float* out = static_cast<float*>(top.data);
    const float reciprocal = 1.f / static_cast<float>(w);
    auto row = [&](int y) {
      const float* in = row_of(bottom, y);
      if (pool_method == 0) {
        float running = in[0];
        for (int x = 1; x < w; ++x)
          if (in[x] > running) running = in[x];
        out[y] = running;
      } else {
        float sum = 0.f;
        for (int x = 0; x < w; ++x) sum += in[x];
        out[y] = sum * reciprocal;
      }
    };
    parallel_run(rows, opt.thread_count, row);
    return 0;
  }

  if (adaptive_output != 0) {
    // Comes before the bounds below, which divide by adaptive_w.
    if (adaptive_w < 1) return kEmptyTensor;
    top.create(adaptive_w, rows, bottom.elem_bytes, opt.tensor_allocator);
    if (top.is_empty()) return kEmptyTensor;
    auto row = [&](int y) {
      const float* in = row_of(bottom, y);
      float* out = const_cast<float*>(row_of(top, y));
      for (int j = 0; j < adaptive_w; ++j) {
        // Rounding down for the start and up for the end leaves no value out: seven values into
        // three cells give 0 to 3, 2 to 5 and 4 to 7, ends excluded, so values 2 and 4 count in
        // two cells.
        const int iw0 = static_cast<int>(static_cast<long long>(j) * w / adaptive_w);
        const int iw1 = static_cast<int>((static_cast<long long>(j + 1) * w + adaptive_w - 1) / adaptive_w);
        if (pool_method == 0) {
          float running = in[iw0];
          for (int x = iw0; x < iw1; ++x)
            if (in[x] > running) running = in[x];
          out[j] = running;
        } else {
          float sum = 0.f;
          for (int x = iw0; x < iw1; ++x) sum += in[x];
          out[j] = sum / static_cast<float>(iw1 - iw0);
        }
      }
    };
    parallel_run(rows, opt.thread_count, row);
    return 0;
  }

  // The fields are passed by address as arrays of one axis, hence the count of 1. The check
  // precedes the division by stride_w.
  if (const int refused = pool_check_window("Pooling1D", &kernel_w, &stride_w, 1); refused != 0) return refused;
  const PoolAxisBorder border = pool_axis_border(pad_mode, w, kernel_w, stride_w, pad_left, pad_right);
  const int amounts[2] = {border.before, border.after};
  if (const int refused = pool_check_border("Pooling1D", amounts, 2); refused != 0) return refused;
  // A bordered row shorter than the window has to stop here, or the rounding of the negative
  // quotient in out_w could still yield a window that reads past the row.
  const int padded_w = pool_padded_extent(w, border);
  if (const int refused = pool_check_extents("Pooling1D", &padded_w, &kernel_w, 1); refused != 0) return refused;
  Mat padded;
  pad_input(bottom, padded, opt);
  if (padded.is_empty()) return kEmptyTensor;
  // Eight values with a border of 1 on each side make 10; kernel 3 at stride 2 then gives 7 / 2 +
  // 1 = 4 windows. The last one covers 6 to 8, so position 9 goes unread.
  const int out_w = (padded.w - kernel_w) / stride_w + 1;
  top.create(out_w, rows, bottom.elem_bytes, opt.tensor_allocator);
  if (top.is_empty()) return kEmptyTensor;
  const int col_end = pool_axis_end(pad_mode, padded.w, w, pad_left, pad_right);
  auto row = [&](int y) {
    const float* in = row_of(padded, y);
    float* out = const_cast<float*>(row_of(top, y));
    for (int j = 0; j < out_w; ++j) {
      const float* window = in + static_cast<size_t>(j) * stride_w;
      if (pool_method == 0) {
        // Starts from a real tap, so a window wholly in the border returns the fill value itself.
        float running = window[0];
        for (int k = 0; k < kernel_w; ++k)
          if (window[k] > running) running = window[k];
        out[j] = running;
      } else if (count_pad_in_average != 0) {
        float sum = 0.f;
        for (int k = 0; k < kernel_w; ++k) sum += window[k];
        out[j] = sum / static_cast<float>(kernel_w);
      } else {
        // With pad_left 1, kernel 3 and stride 2, the first window covers positions 0 to 2, skips
        // 0 and, if col_end lies beyond 2, divides by 2 instead of 3.
        float sum = 0.f;
        int count = 0;
        for (int k = 0; k < kernel_w; ++k) {
          const int x = j * stride_w + k;
          if (x < pad_left) continue;
          if (x >= col_end) break;
          sum += window[k];
          ++count;
        }
        out[j] = sum / static_cast<float>(count);
      }
    }
  };
  parallel_run(rows, opt.thread_count, row);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Pooling1D, generic);

}  // namespace vorn
