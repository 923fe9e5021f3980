// Instance normalisation in place: each channel's w * h values to zero mean
// and unit variance, then gamma and beta of the channel, folded into one
// multiply-add per value.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class InstanceNorm : public Layer {
 public:
  InstanceNorm();
  // id 0: channel_count (default 0), id 1: epsilon (default 0.001), id 2:
  // use_affine (default 1).
  int load_param(const ParamDict& pd) override;
  // With use_affine: gamma, then beta, channel_count raw float32 values
  // each; kEmptyTensor when one is missing.
  int load_model(const ModelBin& mb) override;
  // kFailed with a message, the blob unchanged, for four dimensions, scalars
  // that are not unpacked float32, or (with use_affine) fewer gamma or beta
  // values than the blob has channels.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int channel_count;
  float epsilon;
  int use_affine;
  Mat gamma_values;
  Mat beta_values;
};

}  // namespace vorn
