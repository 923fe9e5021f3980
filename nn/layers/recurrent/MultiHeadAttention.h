// Scaled dot-product attention with learned projections,
// "MultiHeadAttention": one input (self-attention) or a query, a key and a
// value sequence, each T rows of E features. Per head (E / H features):
// queries (bias included) scaled by 1 / sqrt(d), scores against the keys,
// a softmax per query row (no mask), the weighted values; the heads side by
// side through the output projection. Heads run in one parallel loop, the
// output rows in a second.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class MultiHeadAttention : public Layer {
 public:
  MultiHeadAttention();

  // Ids 0 embedding_size (E), 1 head_count (H, default 1), 2
  // projection_weight_count. kFailed, with a message, for E or H below 1, E
  // not divisible by H, or projections smaller than E x E.
  int load_param(const ParamDict& pd) override;
  // The four projections (tagged) each followed by its bias (raw).
  // kEmptyTensor for a missing array (the ones before stay), kFailed for
  // int8 weights.
  int load_model(const ModelBin& mb) override;
  // bottoms: Q, or Q, K, V. kFailed, with a message, for two inputs, a query
  // that is not T rows of E float32 values, keys or values with fewer rows
  // or features, and when the output cannot be made; kEmptyTensor when a
  // temporary cannot be made.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int embedding_size = 0;
  int head_count = 1;
  int projection_weight_count = 0;

  Mat query_weights, query_bias;
  Mat key_weights, key_bias;
  Mat value_weights, value_bias;
  Mat output_weights, output_bias;
};

}  // namespace vorn
