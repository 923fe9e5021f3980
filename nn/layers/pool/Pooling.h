// Two-dimensional pooling of each channel by maximum or average: globally
// (one value per channel), adaptively (to adaptive_w x adaptive_h cells,
// which may overlap) or window by window over the input bordered by
// pad_mode (PoolBorder.h). The border of a maximum is -FLT_MAX, so a window
// wholly in it gives -FLT_MAX; that of an average is 0. The average that
// leaves the border out divides each window's sum by the number of its taps
// inside the explicit pads (0/0, NaN, for none), the one that counts it, the
// global and the adaptive averages multiply by float32 reciprocals.
//
// The CPU forms run packed tensors (by 4, and by 8 in the AVX and AVX2
// forms) with the kernels of PoolLanes.h, whose averages all multiply by
// the reciprocal of their count, and the AVX and AVX2 forms also the
// unpacked 2 x 2 stride-2 maximum; every other case, and adaptive pooling
// always (unpacked), runs the generic forward.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

struct PoolWindow;

class Pooling : public Layer {
 public:
  Pooling();

  // ids 0 pool_method (0), 1 kernel_w (0), 11 kernel_h (kernel_w), 2
  // stride_w (1), 12 stride_h (stride_w), 3 pad_left (0), 14 pad_right
  // (pad_left), 13 pad_top (pad_left), 15 pad_bottom (pad_top), 4
  // global_pool (0), 5 pad_mode (0), 6 count_pad_in_average (0), 7
  // adaptive_output (0), 8 adaptive_w (0), 18 adaptive_h (adaptive_w).
  // kFailed with a message, the layer unchanged, for a pool_method other
  // than 0 and 1.
  int load_param(const ParamDict& pd) override;

  // 0; kFailed with a message for a packed input, or a window or stride
  // below 1; kEmptyTensor when a tensor cannot be made (an adaptive extent
  // of 0 among them) and, with a message, when a bordered extent is smaller
  // than its window.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  // `padded` shares `bottom` when pad_mode adds no border, else it is the
  // bordered copy from the scratch allocator (empty when that failed).
  void pad_input(const Mat& bottom, Mat& padded, const RunOptions& opt) const;

  int pool_method;
  int kernel_w;
  int kernel_h;
  int stride_w;
  int stride_h;
  int pad_left;
  int pad_right;
  int pad_top;
  int pad_bottom;
  int global_pool;
  int pad_mode;
  int count_pad_in_average;
  int adaptive_output;
  int adaptive_w;
  int adaptive_h;

 protected:
  // The windowed case up to its output: the checks, the border, the window
  // table (`taps`, counted in elements of the input's packing) and `top`
  // made (out_w, out_h, c) with the input's element size and packing. 0, or
  // the forward's result.
  int prepare_windows(const Mat& bottom, Mat& padded, Mat& top, PoolWindow& window, std::vector<int>& taps,
                      const RunOptions& opt) const;
};

// The SSE2, AVX and AVX2 forms.
template <CpuLevel L>
class LayerForm<Pooling, L> : virtual public Pooling {
 public:
  LayerForm() { accepts_packed = true; }

  // Adaptive pooling takes unpacked float32 tensors: the storage flags go
  // off. 0.
  int create_pipeline(const RunOptions& opt) override;

  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
