// Combines two blobs element by element with broadcasting (two-input mode),
// or one blob in place with the constant `scalar_value` (scalar mode), by
// one of nine operation codes: add, subtract, multiply, divide, maximum,
// minimum, power, and the reversed subtract and divide (b - a, b / a).
//
// The generic class combines unpacked blobs; its CPU forms take blobs
// packed by 4 (and by 8 on AVX and AVX2) as well, choosing the width per
// call from the inputs' packs, 8 before 4 before 1. The rules differ by
// width as the kernels' do (ElementKernels.cpp): unpacked maximum and
// minimum keep a on NaN and equal values, packed ones take b's lane; the
// unpacked power is the C library's powf, the packed one packed_pow, which
// gives 2.4061436e38 for a base that is not positive.
#pragma once

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerForm.h"

namespace vorn {

class BinaryOp : public Layer {
 public:
  enum Operation {
    kAdd = 0,
    kSub = 1,
    kMul = 2,
    kDiv = 3,
    kMax = 4,
    kMin = 5,
    kPow = 6,
    kReverseSub = 7,
    kReverseDiv = 8,
  };

  BinaryOp();
  // id 0: operation, 1: scalar mode (non-zero selects it and makes the
  // layer single-input and in place), 2: the scalar (float). kFailed with a
  // message for a code outside 0..8: the network would otherwise hand on an
  // empty output or the blob unchanged.
  int load_param(const ParamDict& pd) override;
  // Two-input mode: bottoms[0] is a, bottoms[1] b (exchanged for codes 7 and
  // 8, also as to whose shape the output takes); see Broadcast.h.
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;
  // Scalar mode: every element of every channel, the alignment gap left
  // alone. kFailed for a blob that is not float32 or packed wider than the
  // class takes.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int operation;
  int scalar_mode;
  float scalar_value;

 protected:
  int combine(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt, CpuLevel level) const;
  int combine_with_scalar(Mat& blob, const RunOptions& opt, CpuLevel level) const;
};

template <CpuLevel L>
class LayerForm<BinaryOp, L> : virtual public BinaryOp {
 public:
  LayerForm() { accepts_packed = true; }
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;
};

}  // namespace vorn
