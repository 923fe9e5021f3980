// Layer normalisation in place: each row of a two-dimensional blob, or each
// channel of a three-dimensional one, to zero mean and unit variance, then
// gamma and beta per position inside the group, applied after the
// standardisation.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class LayerNorm : public Layer {
 public:
  LayerNorm();
  // id 0: weight_count (default 0), id 1: epsilon (default 0.001), id 2:
  // use_affine (default 1).
  int load_param(const ParamDict& pd) override;
  // With use_affine: gamma, then beta, weight_count raw float32 values
  // each; kEmptyTensor when one is missing.
  int load_model(const ModelBin& mb) override;
  // A one-dimensional or unpacked four-dimensional blob stays as it is
  // (result 0). kFailed with a message, the blob unchanged, for scalars that
  // are not unpacked float32, or (with use_affine) fewer gamma or beta
  // values than a group has positions.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int weight_count;
  float epsilon;
  int use_affine;
  Mat gamma_values;
  Mat beta_values;
};

}  // namespace vorn
