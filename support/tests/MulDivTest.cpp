#include "support/MulDiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(SupportMulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t number, numerator, denominator, expected;
  };
  const Case cases[] = {
      {5, 144, 96, 8},    // 7.5: a half goes up
      {-5, 144, 96, -8},  // and down when negative
      {5, -144, 96, -8},
      {5, 144, -96, -8},
      {-5, 144, -96, 8},
      {7, 144, 96, 11},  // 10.5
      {1, 1, 3, 0},      // 0.33
      {2, 1, 3, 1},      // 0.67 rounds to the nearest, not down
      {-2, 1, 3, -1},
      {10, 96, 144, 7},  // 6.67
      {10, 96, 120, 8},
      {0, 5, 7, 0},
      {kMax, 2, 2, kMax},  // the 64-bit product does not overflow
      {kMax, kMax, kMax, kMax},
      {kMin, 1, 1, -1},  // no 32-bit magnitude for 2^31
      {kMax, 2, 1, -1},  // overflow
      {kMin, -1, 1, -1},
      {5, 5, 0, -1},  // zero divisor
      {0, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

}  // namespace
