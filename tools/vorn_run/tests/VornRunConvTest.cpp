// vorn_run on Convolution networks: the convolution shape table's layers
// against numpy at every level and thread count (within bound B, exactly on
// integer data), and networks whose parameters, weights or inputs the layer
// refuses, which end with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;

TEST(VornRunConv, ConvolutionMatchesNumpyAtEveryLevelAndThreadCount) {
  vorn_run_test::run_against_numpy("make_conv_cases.py", 80);
}

// A tagged float32 array of the weight file.
std::string tagged_floats(const std::vector<float>& values) {
  std::string bytes(4 + 4 * values.size(), '\0');
  const uint32_t tag = 0x0002C056;
  std::memcpy(bytes.data(), &tag, 4);
  std::memcpy(bytes.data() + 4, values.data(), 4 * values.size());
  return bytes;
}

// The input blob `data` holds 10 floats; Reshape makes it 5 x 1 x 2.
#define VORN_RUN_CONV_NET(layers) "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=1 2=2\n" layers "\n"

TEST(VornRunConv, RefusedConvolutionsFailWithTheirMessage) {
  expect_each_run_fails({
      {"stride 0", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=1 3=0 6=2"), tagged_floats({1.f, 2.f}),
       "Convolution needs output channels, strides and dilations of at least 1, got 1, 0 x 0, 1 x 1"},
      {"dilation_y -1", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=1 12=-1 6=2"), tagged_floats({1.f, 2.f}),
       "Convolution needs output channels, strides and dilations of at least 1, got 1, 1 x 1, 1 x -1"},
      {"no output channels", VORN_RUN_CONV_NET("Convolution c 1 1 d out 1=1 6=2"), tagged_floats({1.f, 2.f}),
       "Convolution needs output channels"},
      {"kernel 0", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=0 6=2"), tagged_floats({1.f, 2.f}),
       "Convolution kernel 0 x 0: both sizes must be at least 1"},
      {"weight count not a multiple", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=2 1=1 6=3"),
       tagged_floats({1.f, 2.f, 3.f}),
       "Convolution weight_count 3 is not a positive multiple of kernel area x output channels (2)"},
      {"clip with one bound", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=1 6=2 9=3 -23310=1,0.5"),
       tagged_floats({1.f, 2.f}), "Convolution activation 3 takes 2 arguments, not 1"},
      {"weights for 3 input channels", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=1 6=3"),
       tagged_floats({1.f, 2.f, 3.f}), "Convolution weights are for 3 input channels, the blob has 2"},
      {"kernel taller than the input", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=3 6=18"),
       tagged_floats(std::vector<float>(18, 1.f)), "Convolution kernel extent 3 x 3 exceeds the padded input 5 x 1"},
      {"same-size border, dilated kernel", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=2 11=1 2=5 6=4"),
       tagged_floats({1.f, 1.f, 1.f, 1.f}), "Convolution kernel extent 6 x 1 exceeds the padded input 5 x 1"},
      {"int8 scales missing", VORN_RUN_CONV_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=1"), tagged_floats({1.f, 2.f}),
       "Convolution int8 weight scales (1 values) or input scale is missing"},
  });
}

#undef VORN_RUN_CONV_NET

}  // namespace
