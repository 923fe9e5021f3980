// The scalar activation of the recurrent cells: one row per kind, with the
// NaN cases where max and min ignore it and where they do not.
#include "nn/framework/cpu/ScalarActivation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drav::cpu {
namespace {

TEST(ScalarActivationTest, EveryKind) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    uint32_t kind;
    float a, b, x, slope, want;
  } rows[] = {
      {0, 0, 0, -2.5f, 0, -2.5f},
      {1, 0, 0, -2.5f, 0, 2.5f},
      {2, -1, 1, 3.0f, 0, 1.0f},
      {2, -1, 1, nan, 0, -1.0f},  // max ignores the NaN, then min
      {3, 0.2f, 0.5f, 1.0f, 0, 0.7f},
      {3, 0.2f, 0.5f, 10.0f, 0, 1.0f},
      {4, 0.2f, 0.5f, -1.0f, 0, -0.3f},
      {5, 0, 0, 0.0f, 0, 0.5f},
      {6, 0, 0, 3.0f, 0, 3.0f},
      {7, 0.1f, 0, -2.0f, 0, -0.2f},
      {8, 2, 1, 3.0f, 0, 7.0f},
      {9, 0, 0, -2.0f, 0.25f, -0.5f},
      {10, 0, 0, -2.0f, 0, 0.0f},
      {10, 0, 0, nan, 0, 0.0f},  // ReLU of NaN is 0
      {11, 0.1f, 6, 8.0f, 0, 6.0f},
      {11, 0.1f, 6, -1.0f, 0, -0.1f},
      {13, 0, 0, 0.0f, 0, 0.5f},
      {15, 0, 0, -3.0f, 0, -0.75f},  // x / (1 + |x|)
      {17, 1, 1, 0.0f, 0, 0.0f},
      {18, 1, 0, 1.5f, 0, 1.0f},
      {18, 1, 0, 1.0f, 0, 0.0f},
      {19, 1, 0, 1.5f, 0, 1.5f},
      {19, 1, 0, 0.5f, 0, 0.0f},
  };
  for (const auto& row : rows) {
    EXPECT_FLOAT_EQ(ComputeActivation({row.kind, row.a, row.b}, row.x, row.slope), row.want) << row.kind;
  }
  EXPECT_TRUE(std::isnan(ComputeActivation({7, 0.1f, 0}, nan, 0)));  // LeakyReLU keeps NaN
  EXPECT_FLOAT_EQ(ComputeActivation({12, 1.6732632f, 1.0507010f}, -1.0f, 0),
                  1.0507010f * (1.6732632f * std::expm1(-1.0f)));
  EXPECT_FLOAT_EQ(ComputeActivation({14, 1, 1}, 0.0f, 0), static_cast<float>(std::log(2.0)));
  EXPECT_FLOAT_EQ(ComputeActivation({16, 1, 0}, 2.0f, 0), 2.0f / (static_cast<float>(std::exp(-2.0)) + 1.0f));
  EXPECT_FLOAT_EQ(ComputeActivation({17, 2, 0.5f}, 1.0f, 0), 2.0f * static_cast<float>(std::tanh(0.5)));
}

}  // namespace
}  // namespace drav::cpu
