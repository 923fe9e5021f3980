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
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using test::ConvCase;
using test::FormOptions;
using test::FormRun;

constexpr const char* kConv3x3Pack8 = "conv_3x3_s1_pack8";

class Conv3x3Pack8 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    numpy_ = new test::NumpyReference;
    cases_ = new std::vector<ConvCase>(test::load_conv_cases_from(*numpy_, "conv_form_cases.py", {"pack8"}));
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete numpy_;
  }
  static test::NumpyReference* numpy_;
  static std::vector<ConvCase>* cases_;
};
test::NumpyReference* Conv3x3Pack8::numpy_ = nullptr;
std::vector<ConvCase>* Conv3x3Pack8::cases_ = nullptr;

TEST_F(Conv3x3Pack8, WithinBoundOfNumpyAndAgreesWithTheGenericMember) {
  ASSERT_EQ(cases_->size(), 14u);
  if (test::pack8_form_levels().empty()) GTEST_SKIP() << "no AVX";
  for (CpuLevel level : test::pack8_form_levels()) {
    test::ScopedCpuLevel forced(level);
    for (const ConvCase& c : *cases_) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + c.name);
      FormOptions f;
      const FormRun fast = test::run_form(c, level, f);
      ASSERT_EQ(fast.result, 0);
      EXPECT_EQ(fast.kernel, kConv3x3Pack8);
      EXPECT_EQ(fast.out_pack, 8);
      EXPECT_TRUE(test::within_bound(c, fast.top));
      f.threads = 3;
      EXPECT_TRUE(test::same_bits(test::run_form(c, level, f).top, fast.top));
      f.threads = 1;
      f.generic_only = true;
      const FormRun generic = test::run_form(c, level, f);
      ASSERT_EQ(generic.result, 0);
      EXPECT_EQ(generic.kernel, "conv_direct_pack8");
      if (c.integer) {
        EXPECT_TRUE(test::same_values(fast.top, generic.top));
      } else {
        EXPECT_TRUE(test::within_twice_bound(c, fast.top, generic.top));
      }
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
