// The long short-term memory layer "LSTM": gate blocks input, forget,
// output and cell candidate (rows g x U + u of both weight matrices, bias
// row g), a hidden and a cell state (RecurrentLayer.h for the driver).
#pragma once

#include "nn/layers/recurrent/RecurrentLayer.h"

namespace vorn {

class LSTM : public RecurrentLayer {
 public:
  LSTM();

 protected:
  // Per step: every unit's four gate sums from the previous hidden state,
  // then i, f, o = sigmoid, g = tanh; c = f c + i g; h = o tanh(c), the
  // product in double. kEmptyTensor when the gate buffer cannot be made.
  int direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                     Mat* states, const RunOptions& opt) const override;
};

}  // namespace vorn
