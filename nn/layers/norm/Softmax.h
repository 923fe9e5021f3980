// Softmax in place: every run of values along one axis becomes
// exp(x - m) / sum exp(x - m), m the run's largest value.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Softmax : public Layer {
 public:
  Softmax();
  // id 0: softmax_axis (default 0; negative counts from the last axis).
  // id 1: axis_format_flag, which a file that sets a non-zero axis must set
  // too: files written before the axis existed meant another axis by their
  // numbers. Without it, kFailed with "param is too old, please
  // regenerate!".
  int load_param(const ParamDict& pd) override;
  // A one-dimensional blob is one run whatever the axis. An unpacked
  // four-dimensional blob, or an axis the blob lacks, names no run: the blob
  // passes unchanged (result 0). kFailed with a message, the blob unchanged,
  // for scalars that are not unpacked float32; kEmptyTensor, the blob
  // unchanged, when a strided axis cannot get its two scratch tensors.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int softmax_axis;
};

}  // namespace vorn
