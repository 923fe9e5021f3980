// L2 normalisation in place: the values divided by their norm over the
// positions of each channel, over the channels at each position, or over
// everything, then multiplied by learned scale factors (one shared factor
// or one per channel).
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class Normalize : public Layer {
 public:
  Normalize();
  // id 0: norm_over_space (default 0), id 1: shared_scale (default 0), id
  // 2: epsilon (default 0.0001), id 3: scale_count (default 0), id 4:
  // norm_over_channels (default 1), id 9: epsilon_mode (default 0; 0: the
  // root of s + epsilon, 1: the root of s but at least epsilon, in float,
  // else the root of max(s, epsilon)).
  int load_param(const ParamDict& pd) override;
  // scale_count raw float32 factors; kEmptyTensor when they are missing
  // (scale_count 0 included).
  int load_model(const ModelBin& mb) override;
  // Both flags 0: the blob stays as it is (result 0). kFailed with a
  // message, the blob unchanged, for four dimensions, scalars that are not
  // unpacked float32, or per-channel factors fewer than the channels;
  // kEmptyTensor, the blob unchanged, when the scratch tensor cannot be
  // made.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int norm_over_space;
  int norm_over_channels;
  int shared_scale;
  float epsilon;
  int scale_count;
  int epsilon_mode;
  Mat scale_values;

 private:
  float reciprocal_norm(float sum_of_squares) const;
};

}  // namespace vorn
