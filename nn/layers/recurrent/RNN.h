// The plain recurrent layer "RNN": one tanh unit per hidden value, one
// hidden state (RecurrentLayer.h for the driver).
#pragma once

#include "nn/layers/recurrent/RecurrentLayer.h"

namespace vorn {

class RNN : public RecurrentLayer {
 public:
  RNN();

 protected:
  // Per step: h = tanh(bias + W x + R h_previous) for every unit.
  // kEmptyTensor when the step buffer cannot be made.
  int direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                     Mat* states, const RunOptions& opt) const override;
};

}  // namespace vorn
