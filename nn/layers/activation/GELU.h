// The Gaussian error linear unit, in place, in float: with tanh_form
// 0.5*x*(1 + tanhf(0.7978845*x + 0.035677407*x^3)), else
// (0.5*x)*erfcf(-0.70710677*x).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class GELU : public Layer {
 public:
  GELU();
  // id 0: tanh_form (int, non-zero true; default 0).
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; other scalars give kFailed.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  bool tanh_form;
};

}  // namespace vorn
