// The 3x3 pack 1 to 4 kernels of every CPU form on layers with 1, 2 and 3
// output groups (tail loop only, pair loop only, both), 7 and 1 wide
// outputs, stride 2 from odd and even padded sizes: numpy within B, the
// generic pack 1 to 4 member on the same layer, 1 and 3 threads, a group
// in the pair loop and in the tail loop, SSE2 against AVX.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

class Conv3x3Pack1to4 : public test::FormCaseTable<Conv3x3Pack1to4> {
 public:
  static constexpr const char* kTable = "pack1to4";
};

// The kernel a form runs for the case: pack 1 to 4 where the output packs
// by 4 (in the AVX forms: not by 8).
std::string pack1to4_kernel(const ConvCase& c, CpuLevel level) {
  if (level != CpuLevel::sse2 && c.cout % 8 == 0) return "";
  return c.sx == 1 ? "conv_3x3_s1_pack1to4" : "conv_3x3_s2_pack1to4";
}

TEST_F(Conv3x3Pack1to4, WithinBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 30u);
  for (CpuLevel level : test::form_levels()) {
    test::ScopedCpuLevel forced(level);
    int ran = 0;
    for (const ConvCase& c : *cases_) {
      const std::string want = pack1to4_kernel(c, level);
      if (want.empty()) continue;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      test::expect_fast_kernel_agrees(c, level, FormOptions(), want, 4);
      ++ran;
    }
    EXPECT_GE(ran, 20);
  }
}

// Output channels 0..3 of a 3 -> 12 layer (the pair loop) and of a 3 -> 4
// layer with the same weights (the tail loop) carry the same bits.
TEST_F(Conv3x3Pack1to4, AGroupGivesTheSameBitsInThePairAndTheTailLoop) {
  for (const char* name : {"q3_12_s1_w7_float", "q3_12_s2_w31_float", "q3_12_s2_pad_float"}) {
    const ConvCase& twelve = named(name);
    ConvCase four = twelve;
    four.cout = 4;
    four.weights.resize(static_cast<size_t>(4) * four.cin * 9);
    if (four.bias != 0) four.bias_values.resize(4);
    for (CpuLevel level : test::form_levels()) {
      test::ScopedCpuLevel forced(level);
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + name);
      const FormRun both = test::run_form(twelve, level, FormOptions());
      const FormRun tail = test::run_form(four, level, FormOptions());
      ASSERT_EQ(both.result, 0);
      ASSERT_EQ(tail.result, 0);
      EXPECT_EQ(tail.kernel, both.kernel);
      const std::vector<float> a = test::unpacked_values(both.top);
      const std::vector<float> b = test::unpacked_values(tail.top);
      ASSERT_EQ(b.size() * 3, a.size());
      EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
    }
  }
}

// The SSE2 and AVX forms multiply, then add, in the same order.
TEST_F(Conv3x3Pack1to4, Sse2AndAvxFormsGiveTheSameBits) {
  if (static_cast<int>(processor_cpu_level()) < static_cast<int>(CpuLevel::avx)) GTEST_SKIP() << "no AVX";
  int compared = 0;
  for (const ConvCase& c : *cases_) {
    if (c.cout % 8 == 0) continue;
    SCOPED_TRACE(c.name);
    FormRun runs[2];
    for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx}) {
      test::ScopedCpuLevel forced(level);
      runs[level == CpuLevel::avx] = test::run_form(c, level, FormOptions());
      EXPECT_EQ(runs[level == CpuLevel::avx].kernel, pack1to4_kernel(c, level));
    }
    EXPECT_TRUE(test::same_bits(runs[0].top, runs[1].top));
    ++compared;
  }
  EXPECT_EQ(compared, 20);
}

}  // namespace
}  // namespace vorn
