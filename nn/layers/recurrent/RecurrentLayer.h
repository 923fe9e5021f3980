// What the recurrent layers (LSTM, RNN, GRU) share: their parameters, their
// three weight tensors and the forward driver, which makes the states, runs
// one pass per direction (forward, reverse or both) and joins the
// directions' outputs step by step. A layer gives its gate block count, its
// bias rows, its state count and its direction pass.
//
// Input: a two-dimensional sequence, w = the input size, one row per step.
// Output: w = directions x units, one row per step; with two directions the
// forward values of a step come first. The reverse pass writes row s for
// step s, so its output stays in time order and its final state is the one
// after step 0. forward_multi takes the initial states after the sequence
// (exactly 1 + S inputs, else they start at zero) and hands the final
// states out (exactly 1 + S outputs), one row per direction.
#pragma once

#include <vector>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Mat.h"

namespace vorn {

class RecurrentLayer : public Layer {
 public:
  // Ids 0 unit_count, 1 input_weight_count, 2 direction_mode. kFailed, with
  // a message, for fewer than 1 unit or a direction mode other than 0, 1, 2.
  int load_param(const ParamDict& pd) override;
  // input_weights (I, blocks x U, D), gate_bias (U, bias rows, D),
  // recurrent_weights (U, blocks x U, D), tagged arrays. kEmptyTensor for a
  // missing array (the ones before stay), kFailed, with a message, for int8
  // weights.
  int load_model(const ModelBin& mb) override;
  // Both directions start from zero states.
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;
  int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const override;

  int directions() const { return direction_mode == 2 ? 2 : 1; }
  // I: input_weight_count / D / U / blocks.
  int input_size() const;

  int unit_count = 0;
  int input_weight_count = 0;
  int direction_mode = 0;

  Mat input_weights;
  Mat gate_bias;
  Mat recurrent_weights;

 protected:
  RecurrentLayer(const char* type_name, int gate_blocks, int bias_rows, int state_count);

  // All steps of one direction: x the sequence, out T rows of U values, the
  // weights one direction's channels, states[k] that direction's U values
  // of state k, updated in place. 0 or kEmptyTensor.
  virtual int direction_pass(const Mat& x, Mat& out, bool reverse, const Mat& w_in, const Mat& bias, const Mat& w_rec,
                             Mat* states, const RunOptions& opt) const = 0;

  // The weights direction `dir` runs on: its channels of input_weights and
  // recurrent_weights (a form may give other copies of them).
  virtual void pass_weights(int dir, const RunOptions& opt, Mat& w_in, Mat& w_rec) const;

  const char* type_name_;
  int gate_blocks_;
  int bias_rows_;
  int state_count_;

 private:
  // 0 when the sequence is unpacked float32 rows of the input size, else
  // kFailed with a message.
  int check_sequence(const Mat& x) const;
  // Runs the passes into top (created here) from the states, which hold a
  // row per direction; `restart` zeroes the states before the reverse pass.
  int run_directions(const Mat& x, Mat& top, Mat* states, bool restart, const RunOptions& opt) const;
};

}  // namespace vorn
