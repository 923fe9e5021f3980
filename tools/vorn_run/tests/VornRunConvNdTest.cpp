// vorn_run on Convolution1D (2-D signals), Deconvolution and Convolution3D
// (4-D volumes travelling as d, c, h, w) networks: their shape tables
// against numpy at every level and thread count (within bound B, exactly on
// integer data), and networks whose parameters, weights or inputs the
// layers refuse, which end with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;

TEST(VornRunConvNd, OneDimensionalTransposedAndVolumetricMatchNumpy) {
  vorn_run_test::run_against_numpy("make_conv_nd_cases.py", 100);
}

std::string tagged_ones(size_t count) {
  std::string bytes(4 + 4 * count, '\0');
  const uint32_t tag = 0x0002C056;
  const float one = 1.f;
  std::memcpy(bytes.data(), &tag, 4);
  for (size_t i = 0; i < count; ++i) std::memcpy(bytes.data() + 4 + 4 * i, &one, 4);
  return bytes;
}

// The input blob `data` (10 floats) reshaped to a signal of 2 channels x 5,
// a 5 x 1 x 2 blob, or a volume 5 x 1 x 1 x 2.
#define VORN_RUN_ND_NET(shape, layer) "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d " shape "\n" layer "\n"
#define VORN_RUN_SIGNAL "0=5 1=2"
#define VORN_RUN_PLANES "0=5 1=1 2=2"
#define VORN_RUN_VOLUME "0=5 1=1 11=1 2=2"

TEST(VornRunConvNd, RefusedLayersFailWithTheirMessage) {
  expect_each_run_fails({
      {"1-D stride 0", VORN_RUN_ND_NET(VORN_RUN_SIGNAL, "Convolution1D c 1 1 d out 0=1 1=1 3=0 6=2"), tagged_ones(2),
       "Convolution1D needs output channels, stride and dilation of at least 1, got 1, 0, 1"},
      {"1-D weight count", VORN_RUN_ND_NET(VORN_RUN_SIGNAL, "Convolution1D c 1 1 d out 0=2 1=3 6=7"), tagged_ones(7),
       "Convolution1D weight_count 7 is not a positive multiple of kernel width x output channels (6)"},
      {"1-D leaky without slope", VORN_RUN_ND_NET(VORN_RUN_SIGNAL, "Convolution1D c 1 1 d out 0=1 1=1 6=2 9=2"),
       tagged_ones(2), "Convolution1D activation 2 takes 1 arguments, not 0"},
      {"1-D weights for 3 channels", VORN_RUN_ND_NET(VORN_RUN_SIGNAL, "Convolution1D c 1 1 d out 0=1 1=1 6=3"),
       tagged_ones(3), "Convolution1D weights are for 3 input channels, the signal has 2"},
      {"1-D kernel longer than the signal", VORN_RUN_ND_NET(VORN_RUN_SIGNAL, "Convolution1D c 1 1 d out 0=1 1=6 6=12"),
       tagged_ones(12), "Convolution1D kernel extent 6 exceeds the padded length 5"},
      {"deconv kernel 0", VORN_RUN_ND_NET(VORN_RUN_PLANES, "Deconvolution c 1 1 d out 0=1 1=0 6=2"), tagged_ones(2),
       "Deconvolution needs output channels, kernel sizes, strides and dilations of at least 1"},
      {"deconv weights for 3 channels", VORN_RUN_ND_NET(VORN_RUN_PLANES, "Deconvolution c 1 1 d out 0=1 1=1 6=3"),
       tagged_ones(3), "Deconvolution weights are for 3 input channels, the blob has 2"},
      {"deconv output beyond the full one",
       VORN_RUN_ND_NET(VORN_RUN_PLANES, "Deconvolution c 1 1 d out 0=1 1=1 6=2 4=-233 20=9"), tagged_ones(2),
       "Deconvolution output 9 x 9 is larger than the full output 5 x 1"},
      {"3-D clip with one bound",
       VORN_RUN_ND_NET(VORN_RUN_VOLUME, "Convolution3D c 1 1 d out 0=1 1=1 6=2 9=3 -23310=1,0.5"), tagged_ones(2),
       "Convolution3D activation 3 takes 2 arguments, not 1"},
      {"3-D weights for 3 channels", VORN_RUN_ND_NET(VORN_RUN_VOLUME, "Convolution3D c 1 1 d out 0=1 1=1 6=3"),
       tagged_ones(3), "Convolution3D weights are for 3 input channels, the blob has 2"},
      {"3-D kernel taller than the volume",
       VORN_RUN_ND_NET(VORN_RUN_VOLUME, "Convolution3D c 1 1 d out 0=1 1=2 21=1 6=8"), tagged_ones(8),
       "Convolution3D kernel extent 2 x 2 x 1 exceeds the padded input 5 x 1 x 1"},
  });
}

#undef VORN_RUN_ND_NET
#undef VORN_RUN_SIGNAL
#undef VORN_RUN_PLANES
#undef VORN_RUN_VOLUME

}  // namespace
