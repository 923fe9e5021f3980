// vorn_run against numpy for BinaryOp and Eltwise: the broadcasting matrix,
// scalar mode, the Eltwise folds and a mini network at every CPU level this
// processor has, with one and more threads; and the networks the two
// layers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::run_against_numpy;
using vorn_run_test::ThreadBits;
using vorn_run_test::ThreadRuns;

// BinaryOp's threads take whole output channels, each walked the same way
// at any thread count: the table's many-channel cases split across 2 and 3
// threads at the highest level.
// Near 10 s on two cores: the driver runs the 19 MB table once per level and
// twice more across threads, under the sanitizers (numpy writes it in 1.5 s).
TEST(VornRunEltwise, BinaryOpMatchesNumpyAtEveryLevelAndSplitAcrossThreads) {
  run_against_numpy("make_binaryop_cases.py", 900, ThreadBits::may_differ, ThreadRuns::split_at_top_level);
}

TEST(VornRunEltwise, EltwiseAndTheMiniNetworkMatchNumpyAtEveryLevelAndThreadCount) {
  run_against_numpy("make_eltwise_cases.py", 100);
}

// The input `data` holds 10 floats; Split gives it to two readers, Reshape
// makes a (5, 2) matrix or a (5, 1, 2) tensor of it.
TEST(VornRunEltwise, RefusedNetworksFailWithTheirMessage) {
  const std::string head = "7767517\n4 5\nInput in 0 1 data\nSplit s 1 2 data d1 d2\n";
  const std::vector<std::string> params = {
      // Case 25 reads one value per row of a: b must hold a.h = 5 values.
      head + "Reshape r 1 1 d1 m 0=2 1=5\nBinaryOp b 2 1 m d2 out 0=0\n",
      // Case 33 likewise with the vector first.
      head + "Reshape r 1 1 d1 m 0=2 1=5\nBinaryOp b 2 1 d2 m out 0=2\n",
      // Case 32: one value per channel of b.
      head + "Reshape r 1 1 d1 t 0=2 1=1 2=5\nBinaryOp b 2 1 d2 t out 0=1\n",
      // Code 7 exchanges the inputs: the (5, 2) matrix becomes a.
      head + "Reshape r 1 1 d1 m 0=2 1=5\nBinaryOp b 2 1 d2 m out 0=7\n",
      "7767517\n2 2\nInput in 0 1 data\nEltwise e 1 1 data out 0=1\n",
      head + "Reshape r 1 1 d1 m 0=2 1=5\nEltwise e 2 1 m d2 out 0=0\n",
      "7767517\n3 4\nInput in 0 1 data\nSplit s 1 2 data d1 d2\nEltwise e 2 1 d1 d2 out 0=1 -23301=1,0.5\n",
      "7767517\n3 4\nInput in 0 1 data\nSplit s 1 2 data d1 d2\nBinaryOp b 2 1 d1 d2 out 0=9\n",
      "7767517\n2 2\nInput in 0 1 data\nBinaryOp b 1 1 data out 0=-1 1=1 2=1.0\n",
      "7767517\n3 4\nInput in 0 1 data\nSplit s 1 2 data d1 d2\nEltwise e 2 1 d1 d2 out 0=3\n",
  };
  expect_each_run_fails({
      {"case 25, vector not one per row", params[0].c_str(), "", "BinaryOp broadcasting case 25 needs b.w = a.h"},
      {"case 33, vector not one per row", params[1].c_str(), "", "BinaryOp broadcasting case 33 needs a.w = b.h"},
      {"case 32, vector not one per channel", params[2].c_str(), "", "BinaryOp broadcasting case 32 needs a.w = b.c"},
      {"code 7, exchanged case 25", params[3].c_str(), "", "BinaryOp broadcasting case 25 needs b.w = a.h"},
      {"one Eltwise input", params[4].c_str(), "", "Eltwise needs at least two inputs and one output, not 1 and 1"},
      {"Eltwise shapes differ", params[5].c_str(), "", "Eltwise input 1 is 1-dimensional (w 10, h 1, d 1, c 1)"},
      {"short coefficients", params[6].c_str(), "", "Eltwise has 1 coefficients for 2 inputs"},
      {"BinaryOp code 9", params[7].c_str(), "", "BinaryOp operation 9 is not one of 0..8"},
      {"BinaryOp code -1", params[8].c_str(), "", "BinaryOp operation -1 is not one of 0..8"},
      {"Eltwise code 3", params[9].c_str(), "", "Eltwise operation 3 is not one of 0..2"},
  });
}

}  // namespace
