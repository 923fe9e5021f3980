// Mean-variance normalisation into a new three-dimensional output: the mean
// of each channel (or of the whole tensor) subtracted, and optionally the
// result divided by its standard deviation plus epsilon.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class MVN : public Layer {
 public:
  MVN();
  // id 0: divide_by_deviation (default 0), id 1: whole_tensor (default 0),
  // id 2: epsilon (default 0.0001), added to the deviation outside the
  // root.
  int load_param(const ParamDict& pd) override;
  // The output is (w, h, c) whatever the input's dimensions. kEmptyTensor
  // when the output or a scratch tensor cannot be made; kFailed with a
  // message for four dimensions or scalars that are not unpacked float32.
  // The input is never written.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

  int divide_by_deviation;
  int whole_tensor;
  float epsilon;
};

}  // namespace vorn
