/*
 * Covers the shape type and the arithmetic on it: element counts, assignment, equality, dense
 * strides and the checked count. The limits matter most here: a rank of at most 8, element totals
 * that fit an int32_t, and the different treatment of zero dims, which strides accept and the
 * checked count refuses.
 */
#include "nn/framework/runtime/TensorShape.h"

#include <gtest/gtest.h>

#include <vector>

namespace drav {
namespace {

TEST(TensorShapeTest, CountsAndAssignment) {
  const TensorShape shape{2, 3, 4};
  EXPECT_EQ(shape.Dim(), 3);
  EXPECT_EQ(shape.Count(), 24);
  // Count(n) multiplies the dims from n on, here 3 * 4. With no dims left the product is 1, which
  // also makes a rank 0 shape hold one element.
  EXPECT_EQ(shape.Count(1), 12);
  EXPECT_EQ(shape.Count(3), 1) << "from the rank on";
  EXPECT_EQ(shape.Count(7), 1) << "from beyond the rank";
  EXPECT_EQ(TensorShape().Count(), 1) << "rank 0";

  TensorShape s;
  const int32_t dims[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Eight dims is the limit. Null is refused as soon as the rank is above 0 but accepted for rank
  // 0.
  EXPECT_FALSE(s.Set(9, dims));
  EXPECT_FALSE(s.Set(2, nullptr));
  EXPECT_FALSE(s.Set(-1, dims));
  EXPECT_TRUE(s.Set(0, nullptr));
  EXPECT_EQ(s.Dim(), 0);
  ASSERT_TRUE(s.Set(8, dims));
  EXPECT_EQ(s.Dim(), 8);
  EXPECT_EQ(s[7], 8);
  s.Set(1, 5, 7, 9);
  EXPECT_EQ(s, (TensorShape{1, 5, 7, 9}));
  EXPECT_FALSE(s == (TensorShape{1, 5, 7}));
  // Dims beyond the rank do not take part in equality.
  TensorShape a{2, 3};
  TensorShape b{2, 3};
  a.mDims[5] = 9;
  EXPECT_EQ(a, b);
}

TEST(TensorShapeTest, DenseStridesAndElementCounts) {
  struct Case {
    std::vector<int32_t> dims;
    bool ok;
    std::vector<int32_t> strides;
  };
  // Strides are built from the last dim outwards: {2, 3, 4} gives 1, then 4, then 3 * 4 = 12. A
  // zero dim makes the strides outside it 0. For {2, 1073741824} each stride would fit, but the
  // total of 2^31 does not.
  const Case cases[] = {
      {{2, 3, 4}, true, {12, 4, 1}},
      {{}, true, {}},
      {{5}, true, {1}},
      {{2, 0, 4}, true, {0, 4, 1}},
      {{2, -1}, false, {}},
      // Past 2^31 - 1 with only dim 0 to blame.
      {{2, 1073741824}, false, {}},
      {{1, 2147483647}, true, {2147483647, 1}},
  };
  for (const Case& k : cases) {
    TensorShape shape;
    ASSERT_TRUE(shape.Set(static_cast<int32_t>(k.dims.size()), k.dims.data()));
    TensorStrides strides;
    EXPECT_EQ(CalcDenseStrides(strides, shape), k.ok) << k.dims.size();
    if (!k.ok) continue;
    for (size_t i = 0; i < k.strides.size(); ++i) EXPECT_EQ(strides[static_cast<int32_t>(i)], k.strides[i]);
    EXPECT_TRUE(IsDenseStrides(strides, shape));
    // Rank 0 has no stride to disturb. For the others dim 0 is shifted by one, and the {1,
    // 2147483647} row shows that this counts even where that dim is 1.
    if (!k.strides.empty()) {
      strides[0] -= 1;
      // A tensor of no elements has none out of place, whatever its strides.
      EXPECT_EQ(IsDenseStrides(strides, shape), shape.Count() == 0) << k.dims.size();
    }
  }
  TensorShape tooLong;
  // Set refuses rank 9, so the size is written directly to reach the check inside
  // CalcDenseStrides.
  tooLong.mSize = 9;
  TensorStrides unused;
  EXPECT_FALSE(CalcDenseStrides(unused, tooLong));

  struct CountCase {
    std::vector<int32_t> dims;
    bool ok;
    int32_t count;
  };
  // 46340 squared is 2147395600 and still fits; 65536 * 32768 is 2^31 and does not.
  const CountCase counts[] = {
      {{2, 3, 4}, true, 24},      {{}, true, 1},
      {{2, 0}, false, 0},         {{2, -3}, false, 0},
      {{65536, 32768}, false, 0}, {{46340, 46340}, true, 2147395600},
  };
  for (const CountCase& k : counts) {
    int32_t count = -7;
    EXPECT_EQ(CalcElementCount(count, static_cast<int32_t>(k.dims.size()), k.dims.data()), k.ok);
    if (k.ok) {
      EXPECT_EQ(count, k.count);
    }
  }
  int32_t count = 0;
  EXPECT_FALSE(CalcElementCount(count, 2, nullptr));
  EXPECT_FALSE(CalcElementCount(count, -1, nullptr));
}

}  // namespace
}  // namespace drav
