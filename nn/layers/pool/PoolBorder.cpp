/*
 * Works out pooling borders per axis and validates the numbers around them. Parameter checks suit
 * load time, while the window check must precede pool_axis_border, which divides by the stride.
 * The resulting border gives the padded extent, which is then compared with the window. Failed
 * checks emit a diagnostic and return a nonzero code or false.
 */
#include "nn/layers/pool/PoolBorder.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/Results.h"

namespace vorn {

PoolAxisBorder pool_axis_border(int pad_mode, int size, int kernel, int stride, int pad_before, int pad_after) {
  switch (pad_mode) {
    case 0: {
      // Truncating remainder: negative when the input is narrower than the
      // window, which then adds the stride and the shortfall.
      const long long rest = (static_cast<long long>(size) + pad_before + pad_after - kernel) % stride;
      // Size 6, kernel 3, stride 2 without pads leaves rest 1, so one cell is added after: 7 cells
      // hold three whole windows.
      return {pad_before, static_cast<int>(pad_after + (rest != 0 ? stride - rest : 0))};
    }
    case 1: return {pad_before, pad_after};
    case 2:
    case 3: {
      // Size 6, kernel 3, stride 2 gives 2 - 1 = 1, so half is 0 and other is 1: mode 2 returns
      // {0, 1}, mode 3 {1, 0}.
      const int total = kernel - 1 - ((size - 1) % stride);
      const int half = total / 2;
      const int other = total - half;
      if (pad_mode == 2) return {std::max(half, 0), std::max(other, 0)};
      return {std::max(other, 0), std::max(half, 0)};
    }
    default: return {0, 0};
  }
}

int pool_axis_end(int pad_mode, int padded, int size, int pad_before, int pad_after) {
  // Recovers the cells the full mode added. Size 6 with pads 1 and 1, padded to 9, has tail 1, so
  // the exclusive end is 7, which is pad_before + size.
  const int tail = pad_mode == 0 ? padded - pad_after - pad_before - size : 0;
  return padded - pad_after - tail;
}

int pool_padded_extent(int size, const PoolAxisBorder& border) {
  // Summed in 64 bits so that large amounts cannot overflow int before the clamp.
  const long long extent = static_cast<long long>(size) + border.before + border.after;
  return static_cast<int>(std::min<long long>(extent, INT_MAX));
}

int pool_check_params(const char* type, const int* windows, int window_count, const int* pads, int pad_count) {
  for (int i = 0; i < window_count; ++i) {
    // Only the upper bound is tested; zero and negative values are left to pool_check_window.
    if (windows[i] > kMaxLayerGeometry) {
      diagnostic("%s kernel size or stride %d is past the largest allowed, %lld", type, windows[i],
                 static_cast<long long>(kMaxLayerGeometry));
      return kFailed;
    }
  }
  for (int i = 0; i < pad_count; ++i) {
    if (pads[i] < 0) {
      diagnostic("%s pads must not be negative, got %d", type, pads[i]);
      return kFailed;
    }
    if (pads[i] > kMaxLayerGeometry) {
      diagnostic("%s pad %d is past the largest allowed, %lld", type, pads[i],
                 static_cast<long long>(kMaxLayerGeometry));
      return kFailed;
    }
  }
  return 0;
}

int pool_check_adaptive_plane(const char* type, const int* sizes, int count) {
  // Each size is at most kMaxLayerGeometry (2^16): three of them fit 64 bits.
  int64_t values = 1;
  // A size below 1 counts as 1, so it cannot cancel the others: 0 and 300 count as 300 values.
  for (int i = 0; i < count; ++i) values *= std::max(sizes[i], 1);
  if (values > kMaxAdaptivePlane) {
    diagnostic("%s adaptive output of %lld values per channel is past the %lld allowed", type,
               static_cast<long long>(values), static_cast<long long>(kMaxAdaptivePlane));
    return kFailed;
  }
  return 0;
}

int pool_check_border(const char* type, const int* amounts, int count) {
  for (int i = 0; i < count; ++i) {
    if (amounts[i] < 0) {
      diagnostic("%s pads must not be negative, got %d", type, amounts[i]);
      return kFailed;
    }
  }
  return 0;
}

int pool_check_window(const char* type, const int* kernels, const int* strides, int axes) {
  static const char* const kAxis[3] = {"w", "h", "d"};
  // Arrays are in w, h, d order, and axes must not exceed the three names in kAxis.
  for (int a = 0; a < axes; ++a) {
    if (kernels[a] < 1 || strides[a] < 1) {
      diagnostic("%s window %s needs a kernel and a stride of at least 1, not kernel %d stride %d", type, kAxis[a],
                 kernels[a], strides[a]);
      return kFailed;
    }
  }
  return 0;
}

int pool_check_extents(const char* type, const int* padded, const int* kernels, int axes) {
  static const char* const kAxis[3] = {"w", "h", "d"};
  for (int a = 0; a < axes; ++a) {
    // An extent equal to its window passes, since exactly one window fits.
    if (padded[a] < kernels[a]) {
      diagnostic("%s padded %s of %d is smaller than its window of %d", type, kAxis[a], padded[a], kernels[a]);
      return kEmptyTensor;
    }
  }
  return 0;
}

float pool_border_fill(int pool_method, unsigned long elem_bytes) {
  if (pool_method != 0) return 0.f;
  return elem_bytes == 1 ? -128.f : -FLT_MAX;
}

bool pool_method_known(const char* type, int pool_method) {
  if (pool_method == 0 || pool_method == 1) return true;
  diagnostic("%s pool_method %d is neither 0 (max) nor 1 (average)", type, pool_method);
  return false;
}

}  // namespace vorn
