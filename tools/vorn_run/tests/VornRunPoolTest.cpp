// vorn_run's pooling and reduction networks: Pooling (its packed forms at
// every level), Pooling1D, Pooling3D and Reduction against numpy's replays,
// with and without packing, on 1, 2 and 3 threads with the same bits; and the
// parameters and inputs they refuse, each with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::run_against_numpy_each;
using vorn_run_test::ThreadBits;
using vorn_run_test::ThreadRuns;

// Hundreds of outputs, run by the sanitized vorn_run at every level on one
// thread, packing on and off (one table: packing changes the path, not the
// expected values). Threads take whole channels or rows, each computed the
// same way at any thread count, so 2 and 3 threads run at the highest level
// only, held to the 1-thread run's bytes.
TEST(VornRunPool, PoolingLayersMatchNumpyPackedAndUnpacked) {
  run_against_numpy_each("make_pool_cases.py", 400, ThreadBits::identical, {}, {{"--packing=on"}, {"--packing=off"}},
                         ThreadRuns::split_at_top_level);
}

TEST(VornRunPool, ReductionMatchesNumpy) {
  run_against_numpy_each("make_reduction_cases.py", 350, ThreadBits::identical, {},
                         {{"--packing=on"}, {"--packing=off"}}, ThreadRuns::split_at_top_level);
}

// The input blob `data` holds 0..9, reshaped where a case needs it.
#define VORN_RUN_POOL_NET(shape, layer) "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d " shape "\n" layer "\n"
#define VORN_RUN_POOL_ONE(layer) "7767517\n2 2\nInput in 0 1 data\n" layer "\n"

TEST(VornRunPool, FaultsFailWithTheirMessage) {
  expect_each_run_fails({
      {"pooling method 2", VORN_RUN_POOL_NET("0=5 1=2 2=1", "Pooling p 1 1 d out 0=2 1=2"), "",
       "Pooling pool_method 2 is neither 0 (max) nor 1 (average)"},
      {"pooling 1d method 2", VORN_RUN_POOL_NET("0=5 1=2", "Pooling1D p 1 1 d out 0=2 1=2"), "",
       "Pooling1D pool_method 2 is neither 0 (max) nor 1 (average)"},
      {"pooling 3d method -1", VORN_RUN_POOL_NET("0=5 1=1 11=1 2=2", "Pooling3D p 1 1 d out 0=-1 1=1"), "",
       "Pooling3D pool_method -1 is neither 0 (max) nor 1 (average)"},
      {"padded input smaller than its window", VORN_RUN_POOL_NET("0=5 1=2 2=1", "Pooling p 1 1 d out 1=3 5=1"), "",
       "Pooling padded h of 2 is smaller than its window of 3"},
      {"padded row shorter than the window", VORN_RUN_POOL_NET("0=5 1=2", "Pooling1D p 1 1 d out 1=7 2=3 5=1"), "",
       "Pooling1D padded w of 5 is smaller than its window of 7"},
      {"padded depth smaller than the window",
       VORN_RUN_POOL_NET("0=5 1=1 11=1 2=2", "Pooling3D p 1 1 d out 1=1 21=2 5=1"), "",
       "Pooling3D padded d of 1 is smaller than its window of 2"},
      {"pooling stride 0", VORN_RUN_POOL_NET("0=5 1=2 2=1", "Pooling p 1 1 d out 1=2 2=0"), "",
       "Pooling window w needs a kernel and a stride of at least 1, not kernel 2 stride 0"},
      {"pooling negative explicit pad", VORN_RUN_POOL_NET("0=5 1=2 2=1", "Pooling p 1 1 d out 1=1 3=-1 5=1"), "",
       "Pooling pads must not be negative, got -1"},
      {"three-dimensional input to pooling 1d", VORN_RUN_POOL_NET("0=5 1=1 2=2", "Pooling1D p 1 1 d out 1=2"), "",
       "Pooling1D takes an unpacked two-dimensional input (rows of values), not 3 dimensions packed by 1"},
      {"three-dimensional input to pooling 3d", VORN_RUN_POOL_NET("0=5 1=1 2=2", "Pooling3D p 1 1 d out 1=1"), "",
       "Pooling3D takes an unpacked four-dimensional input, not 3 dimensions packed by 1"},
      {"reduction axis 3 of a 3-d input", VORN_RUN_POOL_NET("0=5 1=1 2=2", "Reduction p 1 1 d out 1=0 -23303=1,3"), "",
       "Reduction axis 3 of a 3-dimensional input resolves to 3, outside 0 to 2"},
      {"reduction axes 0 0 -3 of a 2-d input",
       VORN_RUN_POOL_NET("0=5 1=2", "Reduction p 1 1 d out 1=0 -23303=3,0,0,-3"), "",
       "Reduction axis -3 of a 2-dimensional input resolves to -1, outside 0 to 2"},
      {"reduction axes 0 0 -3 of a 1-d input", VORN_RUN_POOL_ONE("Reduction p 1 1 data out 1=0 -23303=3,0,0,-3"), "",
       "Reduction axis -3 of a 1-dimensional input resolves to -2, outside 0 to 2"},
      {"reduction operation 11", VORN_RUN_POOL_ONE("Reduction p 1 1 data out 0=11"), "",
       "Reduction operation 11 is not one of 0 to 10"},
      {"reduction operation -1", VORN_RUN_POOL_ONE("Reduction p 1 1 data out 0=-1"), "",
       "Reduction operation -1 is not one of 0 to 10"},
      {"reduction with no axis selected", VORN_RUN_POOL_NET("0=5 1=1 2=2", "Reduction p 1 1 d out 1=0"), "",
       "Reduction selects none of the 3 dimensions of its input"},
      {"reduction of a 2-d input by axis 2 alone", VORN_RUN_POOL_NET("0=5 1=2", "Reduction p 1 1 d out 1=0 -23303=1,2"),
       "", "Reduction selects none of the 2 dimensions of its input"},
      {"reduction of a 4-d input", VORN_RUN_POOL_NET("0=5 1=1 11=1 2=2", "Reduction p 1 1 d out"), "",
       "Reduction takes an unpacked input of 1 to 3 dimensions, not 4 dimensions packed by 1"},
  });
}

// Reduction folds float32 alone: an int8 blob from Quantize, or a float16
// or bfloat16 one from Cast, ends the run with status 1 and the layer's
// message at every level, never with a write past a tensor made in the
// narrower element size. The Quantize scale is one float32 (0.5).
TEST(VornRunPool, ReductionOfOtherThanFloat32FailsAtEveryLevel) {
  const std::string half_scale("\0\0\0\x3f", 4);
  const std::vector<vorn_run_test::FailingRun> cases = {
      {"reduction of int8 values", "7767517\n3 3\nInput in 0 1 data\nQuantize q 1 1 data i8\nReduction p 1 1 i8 out\n",
       half_scale, "Reduction takes unpacked float32 values, not 1-byte elements packed by 1"},
      {"reduction of int8 rows",
       "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=2\nQuantize q 1 1 d i8\n"
       "Reduction p 1 1 i8 out\n",
       half_scale, "Reduction takes unpacked float32 values, not 1-byte elements packed by 1"},
      {"reduction of int8 channels",
       "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=1 2=2\nQuantize q 1 1 d i8\n"
       "Reduction p 1 1 i8 out\n",
       half_scale, "Reduction takes unpacked float32 values, not 1-byte elements packed by 1"},
      {"reduction of float16 channels",
       "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=1 2=2\nCast c 1 1 d h 0=1 1=2\n"
       "Reduction p 1 1 h out\n",
       "", "Reduction takes unpacked float32 values, not 2-byte elements packed by 1"},
      {"reduction of bfloat16 rows",
       "7767517\n4 4\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=2\nCast c 1 1 d b 0=1 1=4\n"
       "Reduction p 1 1 b out\n",
       "", "Reduction takes unpacked float32 values, not 2-byte elements packed by 1"},
  };
  std::vector<std::vector<std::string>> each_level;
  for (const std::string& level : vorn_run_test::levels_here()) each_level.push_back({"--level=" + level});
  expect_each_run_fails(cases, each_level);
}

}  // namespace

#undef VORN_RUN_POOL_NET
#undef VORN_RUN_POOL_ONE
