// Turns int32 accumulators into int8: each value x becomes
// int8(activation(float(x) * input scale + bias) * output scale), with one
// rounding to int8 at the end (half away from zero, saturated to -127..127).
// Each weight is one value for the whole blob (count 1) or one per unpacked
// index of the outer axis: element (ndims 1), row (2) or channel (3); a bias
// count of 0 adds nothing. Fused activation codes: 1 ReLU, 2 leaky ReLU
// (slope), 3 clip (min first, then max), 4 sigmoid, 5 mish, 6 hard-swish
// (alpha, beta); any other code changes nothing.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class Requantize : public Layer {
 public:
  Requantize();
  // ids 0-2: input scale, output scale and bias counts (defaults 1, 1, 0);
  // id 3: activation code (0); id 4: its arguments. kFailed, with a
  // message, when the arguments are fewer than the code needs (one for
  // code 2, two for codes 3 and 6).
  int load_param(const ParamDict& pd) override;
  // Raw float32 arrays: input scales, output scales, then the biases when
  // bias_count is not 0. kEmptyTensor when one comes back empty.
  int load_model(const ModelBin& mb) override;
  // The scalar path on the blob read as unpacked, with the hard-swish rule
  // of the SSE2 form, so that a model gives the same bytes on every
  // processor's unpacked path. kFailed, with a message and top untouched,
  // for an empty or 4-D blob, scalars that are not 4 bytes wide, and
  // per-index weights fewer than the unpacked outer extent.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int input_scale_count;
  int output_scale_count;
  int bias_count;
  int activation_kind;
  Mat activation_args;
  Mat input_scale_values;
  Mat output_scale_values;
  Mat bias_values;

 protected:
  // The checks, then the paths of `level` (base: the generic form).
  int requantize(const Mat& bottom, Mat& top, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms. A blob packed by 8 gives int8 packed by 8 (8-lane loops;
// on AVX2 the bias step and the hard-swish ramp are fused multiply-adds, so
// a value near a rounding boundary can differ by one from the other forms).
// A blob packed by 4 gives int8 packed by 8 when packing is on and its
// outer extent is even (rows or channels 2k and 2k+1 joined), else unpacked
// int8; both through the vector conversion, which rounds ±0.49999997 to ±1.
// Other blobs take the scalar path, whose hard-swish lower bound is
// -((1/alpha)*beta) on SSE2 and (-beta)/alpha on AVX and AVX2.
template <CpuLevel L>
class LayerForm<Requantize, L> : virtual public Requantize {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
