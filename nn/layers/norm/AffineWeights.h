// The gamma and beta arrays of InstanceNorm, GroupNorm and LayerNorm: loaded
// together, and checked against what a forward call indexes, since a weight
// source over tensors in memory hands over whatever it holds.
#pragma once

#include "nn/layers/core/Mat.h"

namespace vorn {

class ModelBin;

// gamma, then beta: `count` raw float32 values each. 0, or kEmptyTensor when
// one comes back empty (a gamma already read stays).
int load_affine_weights(const ModelBin& mb, int count, Mat& gamma, Mat& beta);

// True when both arrays hold at least `needed` values; otherwise reports
// "<layer> has <n> gamma and beta values for <needed> <what>".
bool affine_weights_cover(const char* layer, const Mat& gamma, const Mat& beta, long long needed, const char* what);

}  // namespace vorn
