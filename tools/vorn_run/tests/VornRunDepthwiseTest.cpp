// vorn_run on the grouped convolutions: ConvolutionDepthWise's shape table
// and its kernels from input blobs (packing on and off, float16 weights on
// and off), the one- and three-dimensional layers' tables and the depthwise
// transposed convolution's (within bound B of numpy, exactly on integer
// data), the int8 path (exactly the numpy int8 simulation), each at every
// level and at 1 and 3 threads; and networks the layers refuse, which end
// with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;

using vorn_run_test::ThreadBits;

TEST(VornRunDepthwise, GroupedConvolutionsMatchNumpy) {
  vorn_run_test::run_against_numpy("make_depthwise_cases.py", 70, ThreadBits::identical);
}

// The CPU forms' tables off: unpacked blobs, the 3x3 kernels of their own
// and group layers for the rest.
TEST(VornRunDepthwise, GroupedConvolutionsMatchNumpyWithPackingOff) {
  vorn_run_test::run_against_numpy("make_depthwise_cases.py", 70, ThreadBits::identical, {}, {"--packing=off"});
}

// Float16 weights (the AVX2 form's 3x3 tables) against the reference of the
// same weights rounded toward zero to float16, packed and unpacked.
TEST(VornRunDepthwise, GroupedConvolutionsMatchNumpyWithFloat16Weights) {
  vorn_run_test::run_against_numpy_each("make_depthwise_cases.py", 70, ThreadBits::identical, {"--fp16-weights"},
                                        {{"--fp16-weights=on"}, {"--fp16-weights=on", "--packing=off"}});
}

// The depthwise transposed convolution against numpy's scatter.
TEST(VornRunDepthwise, DeconvolutionMatchesNumpy) {
  vorn_run_test::run_against_numpy("make_deconv_depthwise_cases.py", 20, ThreadBits::identical);
}

TEST(VornRunDepthwise, SignalsAndVolumesMatchNumpy) {
  vorn_run_test::run_against_numpy("make_depthwise_nd_cases.py", 35, ThreadBits::identical);
}

// Unpacked: the packed int8 kernel's factor is the processor's reciprocal
// estimate, checked within its bound in DepthwiseFormsTest.cpp.
TEST(VornRunDepthwise, Int8PathEqualsTheInt8Simulation) {
  vorn_run_test::run_against_numpy("make_depthwise_int8_cases.py", 10, ThreadBits::identical, {}, {"--packing=off"});
}

std::string depthwise_tagged_values(const std::vector<float>& values, bool as_int8 = false) {
  const uint32_t tag = as_int8 ? 0x000D4B38 : 0x0002C056;
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &tag, 4);
  if (as_int8) {
    for (float v : values) bytes.push_back(static_cast<char>(static_cast<signed char>(v)));
    bytes.resize(4 + (values.size() + 3) / 4 * 4, '\0');
  } else {
    bytes.append(reinterpret_cast<const char*>(values.data()), 4 * values.size());
  }
  return bytes;
}

std::string depthwise_raw_floats(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), 4 * values.size());
}

// The input blob `data` (10 floats) reshaped to 2 channels of 5 x 1, a signal
// of 2 rows of 5, or a volume of 2 channels 5 x 1 x 1.
#define VORN_RUN_DW_NET(shape, layer) "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d " shape "\n" layer "\n"
#define VORN_RUN_PLANES "0=5 1=1 2=2"
#define VORN_RUN_SIGNAL "0=5 1=2"
#define VORN_RUN_VOLUME "0=5 1=1 11=1 2=2"
// Two channels of 5 x 1 and a kernel blob from the weight file.
#define VORN_RUN_DW_KERNEL_NET(kernel, layer)                                                                        \
  "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d " VORN_RUN_PLANES "\nMemoryData k 0 1 k " kernel "\n" layer \
  "\n"

TEST(VornRunDepthwise, RefusedLayersFailWithTheirMessage) {
  const std::string two = depthwise_tagged_values({1.f, 2.f});
  expect_each_run_fails({
      {"no groups", VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=0"), two,
       "ConvolutionDepthWise group_count 0: must be at least 1"},
      {"no groups 1-D", VORN_RUN_DW_NET(VORN_RUN_SIGNAL, "ConvolutionDepthWise1D c 1 1 d out 0=2 1=1 6=2 7=0"), two,
       "ConvolutionDepthWise1D group_count 0: must be at least 1"},
      {"no groups 3-D", VORN_RUN_DW_NET(VORN_RUN_VOLUME, "ConvolutionDepthWise3D c 1 1 d out 0=2 1=1 6=2 7=0"), two,
       "ConvolutionDepthWise3D group_count 0: must be at least 1"},
      {"weights for two inputs a group",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=1 6=4 7=2"),
       depthwise_tagged_values({1.f, 2.f, 3.f, 4.f}),
       "ConvolutionDepthWise weight_count 4 does not fit the input: 2 output channels x 1 input channels per group x "
       "1 taps need 2"},
      {"weights for two inputs a group 3-D",
       VORN_RUN_DW_NET(VORN_RUN_VOLUME, "ConvolutionDepthWise3D c 1 1 d out 0=2 1=1 6=4 7=2"),
       depthwise_tagged_values({1.f, 2.f, 3.f, 4.f}),
       "ConvolutionDepthWise3D weight_count 4 does not fit the input: 2 output channels x 1 input channels per group "
       "x 1 taps need 2"},
      {"two channels in three groups",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=3 1=1 6=3 7=3"),
       depthwise_tagged_values({1.f, 2.f, 3.f}), "ConvolutionDepthWise input channels 2 do not split into 3 groups"},
      {"two rows in three groups 1-D",
       VORN_RUN_DW_NET(VORN_RUN_SIGNAL, "ConvolutionDepthWise1D c 1 1 d out 0=3 1=1 6=3 7=3"),
       depthwise_tagged_values({1.f, 2.f, 3.f}), "ConvolutionDepthWise1D input rows 2 do not split into 3 groups"},
      {"int8 weights with scale mode 0",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2"),
       depthwise_tagged_values({1.f, 2.f}, true), "ConvolutionDepthWise has int8 weights but int8_scale_mode is 0"},
      {"scale mode 3", VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2 8=3"), two,
       "ConvolutionDepthWise int8_scale_mode 3: must be 0, 1, 2, 101 or 102"},
      {"clip with one bound",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2 9=3 -23310=1,0.5"), two,
       "ConvolutionDepthWise activation 3 takes 2 arguments, not 1"},
      {"input smaller than the kernel",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "ConvolutionDepthWise c 1 1 d out 0=2 1=3 6=18 7=2"),
       depthwise_tagged_values(std::vector<float>(18, 1.f)),
       "ConvolutionDepthWise kernel extent 3 x 3 exceeds the padded input 5 x 1"},
      {"signal shorter than the kernel",
       VORN_RUN_DW_NET(VORN_RUN_SIGNAL, "ConvolutionDepthWise1D c 1 1 d out 0=2 1=7 6=14 7=2"),
       depthwise_tagged_values(std::vector<float>(14, 1.f)),
       "ConvolutionDepthWise1D kernel extent 7 exceeds the padded input 5"},
      {"deconvolution target without a same-size pad",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "DeconvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2 20=3 21=1"), two,
       "DeconvolutionDepthWise target 3 x 1 needs pads of -233 or -234 to say where the cut goes"},
      {"deconvolution of two channels in three groups",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "DeconvolutionDepthWise c 1 1 d out 0=3 1=1 6=3 7=3"),
       depthwise_tagged_values({1.f, 2.f, 3.f}),
       "DeconvolutionDepthWise: 2 input and 3 output channels do not split into 3 groups"},
      {"deconvolution without groups",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "DeconvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=0"), two,
       "DeconvolutionDepthWise group_count 0: must be at least 1"},
      {"deconvolution hard-swish with one argument",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "DeconvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2 9=6 -23310=1,0.2"), two,
       "DeconvolutionDepthWise activation 6 takes 2 arguments, not 1"},
      {"deconvolution target beyond the full result",
       VORN_RUN_DW_NET(VORN_RUN_PLANES, "DeconvolutionDepthWise c 1 1 d out 0=2 1=1 6=2 7=2 4=-233 20=7 21=1"), two,
       "DeconvolutionDepthWise target 7 x 1 is larger than the full result 5 x 1"},
      {"kernel blob of three outputs in two groups",
       VORN_RUN_DW_KERNEL_NET("0=1 1=1 2=3", "ConvolutionDepthWise c 2 1 d k out 7=2 19=1"),
       depthwise_raw_floats({1.f, 2.f, 3.f}),
       "ConvolutionDepthWise kernel blob output channels 3 do not split into 2 groups"},
      {"kernel blob too small for the group",
       VORN_RUN_DW_KERNEL_NET("0=1 1=1 2=2", "ConvolutionDepthWise c 2 1 d k out 7=1 19=1"),
       depthwise_raw_floats({1.f, 2.f}),
       "ConvolutionDepthWise kernel blob value count 2 does not fit the input: 2 output channels x 2 input channels "
       "per group x 1 taps need 4"},
  });
}

#undef VORN_RUN_DW_NET
#undef VORN_RUN_PLANES
#undef VORN_RUN_SIGNAL
#undef VORN_RUN_VOLUME
#undef VORN_RUN_DW_KERNEL_NET

}  // namespace
