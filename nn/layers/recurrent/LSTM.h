// The long short-term memory layer "LSTM": gate blocks input, forget,
// output and cell candidate (rows g x U + u of both weight matrices, bias
// row g), a hidden and a cell state (RecurrentLayer.h for the driver).
//
// CPU forms: SSE2 runs the generic pass; AVX and AVX2 run the vector passes
// of LstmKernels.h (gate sums of two units at a time on 8 lanes, the first
// whole blocks of 8 units activated by the polynomial functions). AVX2 with
// float16 weights at create_pipeline keeps float16 copies of both weight
// matrices and runs on them while a forward asks for float16 weights; a
// forward without the copies runs on the float32 weights.
#pragma once

#include "nn/layers/core/LayerForm.h"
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

template <CpuLevel L>
class LayerForm<LSTM, L> : virtual public LSTM {
 public:
  LayerForm() {
    if constexpr (L == CpuLevel::avx2) fp16_weights_capable = true;
  }
  // AVX2 with float16 weights: the float16 copies, kEmptyTensor when one
  // cannot be made. Otherwise nothing.
  int create_pipeline(const RunOptions& opt) override;

  Mat input_weights_fp16;
  Mat recurrent_weights_fp16;

 protected:
  void pass_weights(int dir, const RunOptions& opt, Mat& w_in, Mat& w_rec) const override;
  int direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                     Mat* states, const RunOptions& opt) const override;
};

}  // namespace vorn
