// One of seventeen single-operand functions applied in place to every float
// of a blob's storage, the alignment floats between channels included.
#pragma once

#include "nn/layers/core/Layer.h"

namespace vorn {

class UnaryOp : public Layer {
 public:
  // The function codes of parameter 0.
  enum Operation {
    kAbs = 0,
    kNeg = 1,
    kFloor = 2,
    kCeil = 3,
    kSquare = 4,
    kSqrt = 5,
    kRsqrt = 6,
    kExp = 7,
    kLog = 8,
    kSin = 9,
    kCos = 10,
    kTan = 11,
    kAsin = 12,
    kAcos = 13,
    kAtan = 14,
    kReciprocal = 15,
    kTanh = 16,
  };

  UnaryOp();
  // kFailed with a message for a code outside 0..16: the network would
  // otherwise pass its input on unchanged.
  int load_param(const ParamDict& pd) override;
  // Float32 blobs; 0, or kFailed for other scalars.
  int forward_in_place(Mat& blob, const RunOptions& opt) const override;

  int operation;
};

}  // namespace vorn
