// The 3x3 pack 1 to 8 kernels of the AVX and AVX2 forms on layers with 1, 2
// and 3 output groups (single-group loop only, pair loop only, both), 7, 1
// and 18 wide outputs, stride 2 from odd and even padded sizes: numpy within
// B, the generic pack 1 to 8 member on the same layer, 1 and 3 threads, the
// kernels' order of accumulation to the bit, a group in the pair loop and in
// the single-group loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nn/layers/conv/tests/Conv3x3Replay.h"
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

class Conv3x3Pack1to8 : public test::FormCaseTable<Conv3x3Pack1to8> {
 public:
  static constexpr const char* kTable = "pack1to8";
};

const char* pack1to8_kernel(const ConvCase& c) { return c.sx == 1 ? "conv_3x3_s1_pack1to8" : "conv_3x3_s2_pack1to8"; }

TEST_F(Conv3x3Pack1to8, WithinBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 32u);
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      test::expect_fast_kernel_agrees(c, level, FormOptions(), pack1to8_kernel(c), 8);
    }
  }
}

// Every value is the bias followed by the products of input channel 0, tap
// 0..8, then input channel 1 and so on, one rounding per product and sum in
// AVX, one per fused step in AVX2: a scalar replay of that order gives the
// same bits (float cases, run without their activation).
TEST_F(Conv3x3Pack1to8, FollowsItsOrderOfAccumulationToTheBit) {
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    int replayed = 0;
    for (ConvCase c : *cases_) {
      if (c.integer) continue;
      c.kind = 0;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      const FormRun run = test::run_form(c, level, FormOptions());
      ASSERT_EQ(run.result, 0);
      const std::vector<float> got = test::unpacked_values(run.top);
      const std::vector<float> want = test::replay_pack1to8(c, level == CpuLevel::avx2);
      ASSERT_EQ(got.size(), want.size());
      int misses = 0;
      for (size_t k = 0; k < got.size(); ++k)
        if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0 && misses++ < 3)
          ADD_FAILURE() << "at " << k << ": got " << got[k] << ", replay " << want[k];
      EXPECT_EQ(misses, 0);
      ++replayed;
    }
    EXPECT_EQ(replayed, 16);
  }
}

// Output channels 0..7 of a 3 -> 24 layer come from the pair loop and 16..23
// from the single-group loop; a 3 -> 8 layer with the weights of channels
// 0..7 computes them in the single-group loop, and a 3 -> 16 layer whose
// first eight channels have the weights of 16..23 in the pair loop. Each
// group carries the same bits either way.
TEST_F(Conv3x3Pack1to8, AGroupGivesTheSameBitsInThePairAndTheSingleLoop) {
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (const char* name : {"r3_24_s1_w7_float", "r3_24_s2_w31_float", "r3_24_s2_pad_float"}) {
    const ConvCase& all = named(name);
    const size_t block = static_cast<size_t>(8) * all.cin * 9;
    ConvCase first = all;
    first.cout = 8;
    first.kind = 0;
    first.weights.assign(all.weights.begin(), all.weights.begin() + block);
    if (first.bias != 0) first.bias_values.assign(all.bias_values.begin(), all.bias_values.begin() + 8);
    ConvCase last_first = all;
    last_first.cout = 16;
    last_first.kind = 0;
    last_first.weights.assign(all.weights.begin() + 2 * block, all.weights.end());
    last_first.weights.insert(last_first.weights.end(), all.weights.begin(), all.weights.begin() + block);
    if (last_first.bias != 0) {
      last_first.bias_values.assign(all.bias_values.begin() + 16, all.bias_values.end());
      last_first.bias_values.insert(last_first.bias_values.end(), all.bias_values.begin(), all.bias_values.begin() + 8);
    }
    ConvCase plain = all;
    plain.kind = 0;
    for (CpuLevel level : test::pack8_form_levels()) {
      test::ScopedCpuLevel forced(level);
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + name);
      const FormRun both = test::run_form(plain, level, FormOptions());
      const FormRun single = test::run_form(first, level, FormOptions());
      const FormRun pair = test::run_form(last_first, level, FormOptions());
      ASSERT_EQ(both.result, 0);
      ASSERT_EQ(single.result, 0);
      ASSERT_EQ(pair.result, 0);
      EXPECT_EQ(single.kernel, both.kernel);
      EXPECT_EQ(pair.kernel, both.kernel);
      const std::vector<float> a = test::unpacked_values(both.top);
      const std::vector<float> s = test::unpacked_values(single.top);
      const std::vector<float> p = test::unpacked_values(pair.top);
      const size_t group = static_cast<size_t>(8) * all.oh * all.ow;
      ASSERT_EQ(a.size(), 3 * group);
      ASSERT_EQ(s.size(), group);
      ASSERT_EQ(p.size(), 2 * group);
      EXPECT_EQ(std::memcmp(s.data(), a.data(), group * sizeof(float)), 0) << "group 0";
      EXPECT_EQ(std::memcmp(p.data(), a.data() + 2 * group, group * sizeof(float)), 0) << "group 2";
    }
  }
}

}  // namespace
}  // namespace vorn
