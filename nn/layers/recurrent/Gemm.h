// The general matrix multiply "Gemm": output = output_scale x
// (addend_scale x C + A B), A and B (and the optional addend C) arriving as
// inputs. A is M rows of K values (K rows of M with transpose_a), B K rows
// of N (N rows of K with transpose_b); C is broadcast by its shape: a
// column of M values, one value, a full M x N matrix or a row of N values.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"

namespace vorn {

class Gemm : public Layer {
 public:
  Gemm();

  // Ids 0 output_scale, 1 addend_scale (floats, default 1), 2 transpose_a,
  // 3 transpose_b.
  int load_param(const ParamDict& pd) override;
  // A, B and optionally C; tops[0] the M x N product. kFailed, with a
  // message, for fewer than two inputs, operands that are not
  // two-dimensional unpacked float32, B's K differing from A's and an empty
  // addend; kEmptyTensor when a transposed copy or the output cannot be
  // made.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  float output_scale = 1.f;
  float addend_scale = 1.f;
  int transpose_a = 0;
  int transpose_b = 0;
};

}  // namespace vorn
