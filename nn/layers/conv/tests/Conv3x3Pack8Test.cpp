// The 3x3 pack 8 kernel of the AVX and AVX2 forms on layers with 1, 2 and 3
// input and output groups (fewer than 16 inputs or outputs), 7, 1 and 8
// wide outputs, explicit padding: numpy within B, the generic pack 8 member
// on the same layer, 1 and 3 threads, and its two partial sums to the bit.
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

constexpr const char* kConv3x3Pack8 = "conv_3x3_s1_pack8";

class Conv3x3Pack8 : public test::FormCaseTable<Conv3x3Pack8> {
 public:
  static constexpr const char* kTable = "pack8";
};

TEST_F(Conv3x3Pack8, WithinBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 14u);
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      test::expect_fast_kernel_agrees(c, level, FormOptions(), kConv3x3Pack8, 8);
    }
  }
}

int bit_misses(const std::vector<float>& got, const std::vector<float>& want) {
  int misses = 0;
  for (size_t k = 0; k < got.size() && k < want.size(); ++k)
    if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0) ++misses;
  return misses;
}

// Per input group a value takes the even input lanes onto its running sum
// (A) and the odd ones into a sum of its own (B), tap by tap, and becomes
// A + B: a scalar replay of that order gives the same bits in both forms
// (float cases, run without their activation), and one chain over the 72
// products does not.
TEST_F(Conv3x3Pack8, SumsTheEvenAndOddInputLanesApartToTheBit) {
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    const bool fused = level == CpuLevel::avx2;
    int replayed = 0, chain_misses = 0;
    for (ConvCase c : *cases_) {
      if (c.integer) continue;
      c.kind = 0;
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      const FormRun run = test::run_form(c, level, FormOptions());
      ASSERT_EQ(run.result, 0);
      EXPECT_EQ(run.kernel, kConv3x3Pack8);
      const std::vector<float> got = test::unpacked_values(run.top);
      const std::vector<float> want = test::replay_pack8(c, fused);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(bit_misses(got, want), 0) << "of " << got.size();
      chain_misses += bit_misses(got, test::replay_pack8(c, fused, true));
      ++replayed;
    }
    EXPECT_EQ(replayed, 7);
    EXPECT_GT(chain_misses, 0);
  }
}

}  // namespace
}  // namespace vorn
