// The pack 1 Winograd convolution of every CPU form: numpy's reference
// within the limit its transforms' arithmetic allows (conv_winograd_bound.py
// in F(2x2, 3x3)), the generic direct member on the same layer, a one-hot
// weight table that shows any misplaced weight or tile position, and
// temporaries that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/conv/ConvolutionTestApi.h"
#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

constexpr const char* kWinogradPack1 = "conv_3x3_s1_winograd_pack1";

class WinogradPack1 : public test::FormCaseTable<WinogradPack1> {
 public:
  static constexpr const char* kTable = "winograd";
};

// Unpacked layers (the path's blobs): outputs of at least 8x8 run the
// Winograd kernel, 7 wide or high the im2col one; with the flag off every
// row runs im2col.
TEST_F(WinogradPack1, WithinTheTransformBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 14u);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      FormOptions f;
      f.packing = false;
      const FormRun fast = test::run_form(c, level, f);
      ASSERT_EQ(fast.result, 0);
      EXPECT_EQ(fast.kernel, c.ow >= 8 && c.oh >= 8 ? kWinogradPack1 : "conv_im2col_gemm");
      EXPECT_TRUE(test::within_bound(c, fast.top));
      f.threads = 3;
      EXPECT_TRUE(test::same_bits(test::run_form(c, level, f).top, fast.top));
      f.threads = 1;
      f.generic_only = true;
      const FormRun generic = test::run_form(c, level, f);
      ASSERT_EQ(generic.result, 0);
      if (c.integer) {
        EXPECT_TRUE(test::same_bits(fast.top, generic.top));
      } else {
        EXPECT_TRUE(test::within_twice_bound(c, fast.top, generic.top));
      }
      f.generic_only = false;
      f.winograd = false;
      const FormRun off = test::run_form(c, level, f);
      EXPECT_EQ(off.kernel, "conv_im2col_gemm");
    }
  }
}

// 18 -> 18 on 13x11 (an odd output both ways): output channel p reads input
// channel 17 - p at tap p % 9 with weight 1, so together every input
// channel, output channel and tap; integer inputs make each output an exact
// copy of one shifted input channel plus the bias.
TEST_F(WinogradPack1, OneHotWeightsPlaceEveryWeightAndTilePosition) {
  ConvCase c = named("w18_18_nobias_int");
  c.w = 13;
  c.h = 11;
  c.ow = 11;
  c.oh = 9;
  test::set_one_hot_inputs_and_bias(c);
  c.weights.assign(static_cast<size_t>(c.cin) * c.cout * 9, 0.f);
  for (int p = 0; p < c.cout; ++p) c.weights[(static_cast<size_t>(p) * c.cin + (c.cin - 1 - p)) * 9 + p % 9] = 1.f;
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    FormOptions f;
    f.packing = false;
    const FormRun run = test::run_form(c, level, f);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.kernel, kWinogradPack1);
    const std::vector<float> got = test::unpacked_values(run.top);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.cout) * c.oh * c.ow);
    int misses = 0;
    for (int p = 0; p < c.cout; ++p)
      for (int y = 0; y < c.oh; ++y)
        for (int x = 0; x < c.ow; ++x) {
          const int q = c.cin - 1 - p, ty = p % 9 / 3, tx = p % 3;
          const float want = c.x[(static_cast<size_t>(q) * c.h + y + ty) * c.w + x + tx] + c.bias_values[p];
          if (got[(static_cast<size_t>(p) * c.oh + y) * c.ow + x] != want && misses++ < 3)
            ADD_FAILURE() << "channel " << p << " at " << y << "," << x << ": got "
                          << got[(static_cast<size_t>(p) * c.oh + y) * c.ow + x] << ", want " << want;
        }
    EXPECT_EQ(misses, 0);
  }
}

// Two temporaries for an even output (transformed input and output), four
// for an odd one (also the bordered input and output), all from the scratch
// allocator: when one cannot be made the forward gives -100 and the output
// keeps what it held.
TEST_F(WinogradPack1, TemporariesThatCannotBeMadeWriteNothing) {
  const struct {
    const char* name;
    int temporaries;
  } rows[] = {{"w16_16_8x8_int", 2}, {"w17_17_odd_int", 4}};
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const auto& row : rows) {
      const ConvCase& c = named(row.name);
      RunOptions opt;
      opt.enable_packed_layout = false;
      opt.enable_winograd_conv = true;
      test::ConvLayer layer = test::make_conv(c, opt);
      ASSERT_NE(layer, nullptr);
      for (int allowed = 0; allowed <= row.temporaries; ++allowed) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + row.name + " lends " + std::to_string(allowed));
        test::RationedAllocator rationed(allowed);
        RunOptions starved = opt;
        starved.scratch_allocator = &rationed;
        Mat top(c.ow, c.oh, c.cout, 4u, nullptr);
        const long floats = static_cast<long>(top.channel_step) * top.c;
        std::fill_n(static_cast<float*>(top.data), floats, 7.f);
        const bool enough = allowed == row.temporaries;
        EXPECT_EQ(layer->forward(test::conv_input(c), top, starved), enough ? 0 : kEmptyTensor);
        EXPECT_EQ(conv_test::last_kernel(*layer), kWinogradPack1);
        if (enough) {
          EXPECT_TRUE(test::within_bound(c, top));
        } else {
          for (long i = 0; i < floats; ++i) ASSERT_EQ(static_cast<const float*>(top.data)[i], 7.f) << i;
        }
      }
    }
  }
}

// A pipeline prepared with the flag off has no Winograd weights; a forward
// with the flag on takes the im2col kernel, whose weights always exist.
TEST_F(WinogradPack1, MissingWinogradWeightsTakeTheIm2colKernel) {
  const ConvCase& c = named("w16_16_8x8_float");
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    SCOPED_TRACE(test::cpu_level_name(level));
    RunOptions prepare;
    prepare.enable_packed_layout = false;
    prepare.enable_winograd_conv = false;
    test::ConvLayer layer = test::make_conv(c, prepare);
    ASSERT_NE(layer, nullptr);
    RunOptions run = prepare;
    run.enable_winograd_conv = true;
    Mat top;
    ASSERT_EQ(layer->forward(test::conv_input(c), top, run), 0);
    EXPECT_EQ(conv_test::last_kernel(*layer), "conv_im2col_gemm");
    EXPECT_TRUE(test::within_bound(c, top));
  }
}

}  // namespace
}  // namespace vorn
