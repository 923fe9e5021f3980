// Converts a tensor between element types: float32 to and from float16 and
// bfloat16, and int8 to float32. Type codes: 1 float32, 2 float16, 3 int8,
// 4 bfloat16. A packed input is converted value by value and keeps its
// pack_count.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class Cast : public Layer {
 public:
  Cast();
  // id 0: source type, id 1: target type (default 0).
  int load_param(const ParamDict& pd) override;
  // Equal codes (any value, the default 0 and 0 included) share the input.
  // An unequal pair that is none of the five conversions, and an input whose
  // elements are not the source type's values (times its pack_count), are
  // refused with kFailed and a message, the output untouched; kEmptyTensor
  // for an empty input or an output that cannot be made.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int source_type;
  int target_type;
};

// The CPU forms. The SSE2 and AVX forms run the generic forward. The AVX2
// form uses the processor's half-precision conversions (float32 to float16
// with rounding toward zero): unlike the generic form it saturates to 65504,
// makes float16 subnormals and keeps NaN payloads.
template <CpuLevel L>
class LayerForm<Cast, L> : virtual public Cast {
 public:
  LayerForm() { accepts_packed = true; }
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
};

}  // namespace vorn
