// Group normalisation in place: each group of channel_count / group_count
// consecutive channels to zero mean and unit variance over all its values,
// then gamma and beta of each channel, folded into one multiply-add per
// value. Channels past the last whole group keep their values.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class GroupNorm : public Layer {
 public:
  GroupNorm();
  // id 0: group_count (default 1), id 1: channel_count (default 0), id 2:
  // epsilon (default 0.001), id 3: use_affine (default 1). kFailed with a
  // message for a group_count below 1, which leaves no group size.
  int load_param(const ParamDict& pd) override;
  // With use_affine: gamma, then beta, channel_count raw float32 values
  // each; kEmptyTensor when one is missing.
  int load_model(const ModelBin& mb) override;
  // The groups come from the parameters, not from the blob: kFailed with a
  // message, the blob unchanged, when they need more channels than the blob
  // has (or, with use_affine, more gamma or beta values than were loaded),
  // and for four dimensions or scalars that are not unpacked float32.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int group_count;
  int channel_count;
  float epsilon;
  int use_affine;
  Mat gamma_values;
  Mat beta_values;
};

}  // namespace vorn
