// The parametric rectifier in place: a negative value is multiplied by its
// slope, every other value passes. One slope for the whole blob (slope_count
// below 2) or one per unpacked index of the outer axis: element (ndims 1),
// row (2) or channel (3).
//
// Two forms of the rule: the scalar rule (x < 0 ? x * s : x) and the
// vector rule (max(x, 0) + s * min(x, 0)). They agree for finite slopes but
// for the sign of a zero: -0 with a negative slope, or a negative value with
// slope 0, comes out +0 from the vector rule.
#pragma once

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class PReLU : public Layer {
 public:
  PReLU();
  // id 0: slope_count (default 0).
  int load_param(const ParamDict& pd) override;
  // One raw float32 array of slope_count slopes; kEmptyTensor when missing
  // or slope_count is below 1 (with a message).
  int load_model(const ModelBin& mb) override;
  // The scalar rule everywhere. kFailed, the blob unchanged, for a
  // four-dimensional or non-float32 blob, and for per-index slopes fewer
  // than the outer extent (times the pack).
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int slope_count;
  Mat slope_values;

 protected:
  // The checks, then the rule and loops of `level`.
  int rectify(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

// The CPU forms: packed blobs (by 4 on SSE2, by 4 and 8 on AVX and AVX2)
// take the vector rule; unpacked three-dimensional channels take the scalar
// rule on SSE2 and, on AVX and AVX2, the vector rule on their first whole
// groups of 8 values and the scalar rule on the rest.
template <CpuLevel L>
class LayerForm<PReLU, L> : virtual public PReLU {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
