// The fused activation of the convolution layers' reference forward, one
// value at a time: 1 ReLU, 2 leaky ReLU, 3 Clip, 4 Sigmoid, 5 Mish,
// 6 HardSwish; any other kind leaves the value as it is. Sigmoid and Mish
// run in double precision with the C library and round to float once.
#pragma once

namespace vorn {

class Mat;

struct ConvActivation {
  int kind = 0;
  float a0 = 0.f;
  float a1 = 0.f;
};

// The kind with the first two values of `args` (0 where missing; load_param
// has refused kinds whose arguments are missing).
ConvActivation conv_activation(int kind, const Mat& args);

// The arguments a kind reads: 1 for kind 2, 2 for kinds 3 and 6, else 0.
int conv_activation_arg_count(int kind);

float apply_conv_activation(float x, const ConvActivation& a);

}  // namespace vorn
