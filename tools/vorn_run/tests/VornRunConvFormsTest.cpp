// vorn_run on chains of Convolution layers, which the CPU forms run with
// their packed kernels (and, on 17 channels, unpacked), and a chain of the
// dedicated 3x3, 2x2 and Winograd kernels with ReLU fused: every layer's
// output within the chained bound of numpy's float64 chain at every level
// and at 1 and 3 threads, whichever kernel each form picks.
#include <gtest/gtest.h>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

TEST(VornRunConvForms, ConvolutionChainsMatchNumpyAtEveryLevelAndThreadCount) {
  vorn_run_test::run_against_numpy("make_conv_chain_cases.py", 13);
}

}  // namespace
