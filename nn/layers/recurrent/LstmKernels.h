// The LSTM direction passes of the AVX and AVX2 forms as plain functions
// over raw data. Gate phase: units in pairs (a last odd unit alone), each
// gate sum an 8-lane vector over the blocks of 8 inputs and then of 8
// hidden values, its lanes added, the bias added, then the remaining inputs
// and hidden values one at a time (float32 weights) or through one block
// completed with zeros (float16 weights). State phase: the first units in
// blocks of 8 with the polynomial logistic function and tanh (VectorMath.h),
// the rest with the double-precision functions of the generic pass. AVX2
// fuses the gate sums' multiply-adds; AVX never fuses.
#pragma once

#include <cstdint>

namespace vorn {

struct LstmPassPlan {
  const float* x = nullptr;  // steps rows of `inputs` values, row stride x_stride
  long x_stride = 0;
  int steps = 0;
  int inputs = 0;
  float* out = nullptr;  // row s holds step s's hidden values
  long out_stride = 0;
  bool reverse = false;
  int units = 0;
  // Rows g U + u of the weights (input rows of `inputs` values, recurrent
  // rows of `units`): float32, or float16 for the float16 pass.
  const float* w_in = nullptr;
  const float* w_rec = nullptr;
  const uint16_t* w_in_half = nullptr;
  const uint16_t* w_rec_half = nullptr;
  const float* bias = nullptr;  // bias g U + u
  float* h = nullptr;           // the direction's states, updated in place
  float* c = nullptr;
  float* gates = nullptr;  // 4 rows of `units`: row g the sums of gate block g
};

namespace level_avx {
void lstm_pass(const LstmPassPlan& plan);
}  // namespace level_avx

namespace level_avx2 {
void lstm_pass(const LstmPassPlan& plan);
void lstm_pass_fp16(const LstmPassPlan& plan);
}  // namespace level_avx2

}  // namespace vorn
