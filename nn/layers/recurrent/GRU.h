// The gated recurrent unit layer "GRU": gate blocks reset, update and
// candidate (rows g x U + u of both weight matrices), bias rows reset,
// update, candidate on the input side and candidate on the recurrent side,
// one hidden state (RecurrentLayer.h for the driver).
#pragma once

#include "nn/layers/recurrent/RecurrentLayer.h"

namespace vorn {

class GRU : public RecurrentLayer {
 public:
  GRU();

 protected:
  // Per step and unit: r and z = sigmoid of their sums; the candidate
  // n = tanh(r (bias row 3 + R h) + bias row 2 + W x), the reset gate
  // scaling the recurrent product after it is formed; then
  // h = (1 - z) n + z h. kEmptyTensor when the step buffer cannot be made.
  int direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                     Mat* states, const RunOptions& opt) const override;
};

}  // namespace vorn
