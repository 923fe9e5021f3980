// The Range kernel's progression run by hand: exactly the counted values for
// either sign of delta (as np.arange gives them), and the refusals that
// leave the output untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "nn/framework/cpu/KerRange.h"
#include "nn/framework/runtime/Device.h"

namespace drav::test {
namespace {

using D = StorageDataKind;

// A one-element tensor holding the value. T must be the C++ type of the given data kind, since the
// bytes are copied without conversion.
template <class T>
CpuBufferTensor scalarTensor(D kind, T value) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), TensorShape({1}), kind, TensorLayoutParams{0, 0, 0}, 64));
  std::memcpy(t.Data(), &value, sizeof(T));
  return t;
}

// Fills the output with 77, runs the kernel and returns what the output then holds, with the
// kernel's verdict in ok. The output's size comes from outCount, not from the progression, so a
// caller can deliberately ask for a mismatch.
template <class T>
std::vector<T> runRange(D kind, T start, T limit, T delta, int32_t outCount, bool& ok) {
  CpuBufferTensor out;
  EXPECT_TRUE(out.Allocate(GetCpuDevice(), TensorShape({outCount}), kind, TensorLayoutParams{0, 0, 0}, 64));
  std::vector<T> sentinel(static_cast<size_t>(outCount), static_cast<T>(77));
  std::memcpy(out.Data(), sentinel.data(), sentinel.size() * sizeof(T));
  ok = uref::ImplRefRange().Run(out, scalarTensor(kind, start), scalarTensor(kind, limit), scalarTensor(kind, delta));
  std::vector<T> values(static_cast<size_t>(outCount));
  std::memcpy(values.data(), out.Data(), values.size() * sizeof(T));
  return values;
}

TEST(RangeKernelTest, WritesExactlyTheCountedValues) {
  bool ok = false;
  // The next value would be 1, which is the limit itself and is excluded.
  EXPECT_EQ(runRange<int32_t>(D::S32, 10, 1, -3, 3, ok), (std::vector<int32_t>{10, 7, 4}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(runRange<int32_t>(D::S32, 0, 10, 3, 4, ok), (std::vector<int32_t>{0, 3, 6, 9}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(runRange<int64_t>(D::S64, 5, -5, -2, 5, ok), (std::vector<int64_t>{5, 3, 1, -1, -3}));
  EXPECT_TRUE(ok);
  const int32_t lo = std::numeric_limits<int32_t>::min();
  const int32_t hi = std::numeric_limits<int32_t>::max();
  // Products i * delta past 32 bits while every value stays in range.
  EXPECT_EQ(runRange<int32_t>(D::S32, lo, hi, hi, 3, ok), (std::vector<int32_t>{lo, -1, hi - 1}));
  EXPECT_TRUE(ok);
  // Quarters are exact in binary, so the floats can be compared for equality.
  EXPECT_EQ(runRange<float>(D::Fp32, 1.0f, 0.0f, -0.25f, 4, ok), (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
  EXPECT_TRUE(ok);
}

TEST(RangeKernelTest, RefusalsWriteNothing) {
  bool ok = true;
  EXPECT_EQ(runRange<int32_t>(D::S32, 0, 10, 0, 2, ok), (std::vector<int32_t>{77, 77})) << "zero delta";
  EXPECT_FALSE(ok);
  // From 0 to 10 in steps of 3 there are four values, and the output holds three.
  EXPECT_EQ(runRange<int32_t>(D::S32, 0, 10, 3, 3, ok), (std::vector<int32_t>{77, 77, 77})) << "count unlike out";
  EXPECT_FALSE(ok);
  CpuBufferTensor out;
  // Two elements is the right count for 0 to 2 by 1, which leaves the data kind as the only reason
  // to refuse.
  ASSERT_TRUE(out.Allocate(GetCpuDevice(), TensorShape({2}), D::S64, TensorLayoutParams{0, 0, 0}, 64));
  EXPECT_FALSE(uref::ImplRefRange().Run(out, scalarTensor<int32_t>(D::S32, 0), scalarTensor<int32_t>(D::S32, 2),
                                        scalarTensor<int32_t>(D::S32, 1)))
      << "s32 inputs are not read as s64";
}

}  // namespace
}  // namespace drav::test
