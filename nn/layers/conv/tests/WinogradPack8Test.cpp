// The pack 8 Winograd convolution of the AVX and AVX2 forms: numpy's
// reference within the limit its transforms' arithmetic allows
// (conv_winograd8_cases.py's winograd8_bound) for 1, 11, 13 and 30 tiles,
// cut and uncut outputs; the generic direct member on the same layer; the
// Winograd and float16 flags, which this path ignores; a one-hot weight
// table that shows any misplaced weight; and temporaries that cannot be
// made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

constexpr const char* kWinogradPack8 = "conv_3x3_s1_winograd_pack8";

class WinogradPack8 : public test::FormCaseTable<WinogradPack8> {
 public:
  static constexpr const char* kScript = "conv_winograd8_cases.py";
};

TEST_F(WinogradPack8, WithinTheTransformBoundOfNumpyWhateverTheFlags) {
  ASSERT_EQ(cases_->size(), 16u);
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      FormOptions f;
      const FormRun fast = test::run_form(c, level, f);
      ASSERT_EQ(fast.result, 0);
      EXPECT_EQ(fast.kernel, kWinogradPack8);
      EXPECT_EQ(fast.out_pack, 8);
      EXPECT_TRUE(test::within_bound(c, fast.top));
      f.threads = 3;
      EXPECT_TRUE(test::same_bits(test::run_form(c, level, f).top, fast.top));
      // Neither the Winograd flag nor float16 weights change this path.
      f.threads = 1;
      f.winograd = false;
      f.fp16 = level == CpuLevel::avx2;
      const FormRun flags = test::run_form(c, level, f);
      EXPECT_EQ(flags.kernel, kWinogradPack8);
      EXPECT_TRUE(test::same_bits(flags.top, fast.top));
      f = FormOptions();
      f.generic_only = true;
      const FormRun generic = test::run_form(c, level, f);
      ASSERT_EQ(generic.result, 0);
      EXPECT_EQ(generic.kernel, "conv_direct_pack8");
      EXPECT_TRUE(test::within_twice_bound(c, fast.top, generic.top));
    }
  }
}

// The SSE2 form packs by 4 and has no pack 8 kernel; its 3x3 layers of 16
// channels and more keep their direct kernel.
TEST_F(WinogradPack8, TheSse2FormKeepsItsDirectKernel) {
  test::ScopedCpuLevel forced(CpuLevel::sse2);
  const ConvCase& c = named("v16_16_30tiles_float");
  const FormRun run = test::run_form(c, CpuLevel::sse2, FormOptions());
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.kernel, "conv_direct_pack4");
  EXPECT_EQ(run.out_pack, 4);
}

// 24 -> 24 on 15x17 (nine tiles, both sizes cut): output channel p reads
// input channel (5p + 2) mod 24 at tap p mod 9 with weight 1. The bound is
// below 0.05 everywhere, a misplaced weight moves an output by at least 1.
TEST_F(WinogradPack8, OneHotWeightsPlaceEveryWeightLaneAndTap) {
  const ConvCase& c = named("v24_24_onehot_int");
  int placed = 0;
  for (float v : c.weights) placed += v == 1.f;
  ASSERT_EQ(placed, 24);
  ASSERT_LT(*std::max_element(c.bound.begin(), c.bound.end()), 0.05);
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    const FormRun run = test::run_form(c, level, FormOptions());
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.kernel, kWinogradPack8);
    EXPECT_TRUE(test::within_bound(c, run.top));
  }
}

// The input packed by 8 as the network hands it over.
Mat packed_input(const ConvCase& c) {
  Mat input;
  repack_tensor(test::conv_input(c), input, 8, RunOptions());
  return input;
}

// A packed output made beforehand from `allocator` and filled with 7s: the
// forward keeps a tensor of its shape and allocator.
Mat sevens(const ConvCase& c, Allocator* allocator) {
  Mat top;
  top.create(c.ow, c.oh, c.cout / 8, 32u, 8, allocator);
  std::fill_n(static_cast<float*>(top.data), static_cast<long>(top.channel_step) * top.c * 8, 7.f);
  return top;
}

bool all_sevens(const Mat& top) {
  const float* v = static_cast<const float*>(top.data);
  return std::all_of(v, v + static_cast<long>(top.channel_step) * top.c * 8, [](float x) { return x == 7.f; });
}

// The scratch temporaries (the transformed input, regrouped, and the
// transformed output) and the output, which comes from the tensor
// allocator: when one cannot be made the forward gives -100 and the output
// keeps what it held.
TEST_F(WinogradPack8, TemporariesThatCannotBeMadeWriteNothing) {
  const struct {
    const char* name;
    int scratch;  // scratch temporaries
    int tensor;   // tensor-allocator blocks: the output
  } rows[] = {{"v16_16_w7_int", 2, 1}, {"v32_16_whole_int", 2, 1}, {"v16_16_1tile_float", 2, 1}};
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const auto& row : rows) {
      const ConvCase& c = named(row.name);
      const RunOptions opt;
      test::ConvLayer layer = test::make_conv(c, opt);
      ASSERT_NE(layer, nullptr);
      const Mat input = packed_input(c);
      for (int allowed = 0; allowed <= row.scratch; ++allowed) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + row.name + " lends scratch " +
                     std::to_string(allowed));
        test::RationedAllocator rationed(allowed);
        RunOptions starved = opt;
        starved.scratch_allocator = &rationed;
        Mat top = sevens(c, nullptr);
        const bool enough = allowed == row.scratch;
        EXPECT_EQ(layer->forward(input, top, starved), enough ? 0 : kEmptyTensor);
        EXPECT_EQ(conv_test::last_kernel(*layer), kWinogradPack8);
        if (enough) {
          Mat unpacked;
          repack_tensor(top, unpacked, 1, opt);
          EXPECT_TRUE(test::within_bound(c, unpacked));
        } else {
          EXPECT_TRUE(all_sevens(top));
        }
      }
      for (int allowed = 1; allowed <= row.tensor; ++allowed) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + row.name + " lends tensors " +
                     std::to_string(allowed));
        test::RationedAllocator rationed(allowed);
        RunOptions starved = opt;
        starved.tensor_allocator = &rationed;
        Mat top = sevens(c, &rationed);
        const bool enough = allowed == row.tensor;
        EXPECT_EQ(layer->forward(input, top, starved), enough ? 0 : kEmptyTensor);
        if (!enough) {
          EXPECT_TRUE(all_sevens(top));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn
