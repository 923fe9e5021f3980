// Turns int32 into float32: each value x becomes float(x) * scale + bias.
// Scale and bias are each one value for the whole blob (count 1) or one per
// unpacked index of the outer axis: element (ndims 1), row (2) or channel
// (3); a bias count of 0 adds nothing (a -0 product stays -0).
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Dequantize : public Layer {
 public:
  Dequantize();
  // id 0: scale_count (default 1), id 1: bias_count (default 0).
  int load_param(const ParamDict& pd) override;
  // Raw float32 arrays: the scales, then the biases when bias_count is not
  // 0. kEmptyTensor when one comes back empty.
  int load_model(const ModelBin& mb) override;
  // The blob read as unpacked; the product and the sum each rounded.
  // kFailed, with a message and top untouched, for an empty or 4-D blob,
  // scalars that are not 4 bytes wide, and per-index weights fewer than the
  // unpacked outer extent.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int scale_count;
  int bias_count;
  Mat scale_values;
  Mat bias_values;

 protected:
  int dequantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms keep the pack of a blob packed by 4 or 8, except SSE2,
// which splits each 8-lane element into two 4-lane ones (rows or channels
// 2k and 2k+1 of the output). The AVX2 form's 8-lane loops with a bias fuse
// the multiply and the add (one rounding); every other loop rounds both.
template <CpuLevel L>
class LayerForm<Dequantize, L> : virtual public Dequantize {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
