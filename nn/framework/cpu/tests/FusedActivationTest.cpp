/*
 * Runs the fused activation step on small float tensors and checks its results three ways: against
 * a Python replay, against hand-worked values, and against inputs it must refuse. Prepare fixes
 * the kind, two parameters and any slope weight, and has to succeed before Apply reads a source
 * tensor and fills a destination. Kinds without weights go through one helper chain that builds
 * tensors, prepares, applies and copies the floats back out. Refused calls are checked by what
 * they leave behind, either the old destination contents or the previously prepared kind.
 */
#include "nn/framework/cpu/FusedActivation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav::cpu {
namespace {

// The copy length comes from values, so values must hold no more elements than shape. An empty
// list leaves the buffer as allocated, which suits outputs that Apply fills completely.
CpuBufferTensor floatTensor(const TensorShape& shape, const std::vector<float>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * sizeof(float));
  return t;
}

std::vector<float> valuesOf(const CpuBufferTensor& t, size_t n) {
  std::vector<float> v(n);
  std::memcpy(v.data(), t.Data(), n * sizeof(float));
  return v;
}

// Passes no weights and no weight indices, so it serves only kinds that need just a and b.
FusedActivation prepared(uint32_t kind, float a, float b) {
  FusedActivation activation;
  const std::vector<DnnROOperand> none;
  EXPECT_TRUE(activation.Prepare({kind, a, b}, none, {}, 0));
  return activation;
}

std::vector<float> apply(uint32_t kind, float a, float b, const std::vector<float>& xs) {
  const FusedActivation activation = prepared(kind, a, b);
  CpuBufferTensor src = floatTensor({1, static_cast<int32_t>(xs.size())}, xs);
  CpuBufferTensor dst = floatTensor({1, static_cast<int32_t>(xs.size())}, {});
  EXPECT_TRUE(activation.Apply(dst, src, TensorLayoutKind::NoLayout));
  return valuesOf(dst, xs.size());
}

// Float comparison treats -0.0f and 0.0f as equal, so the sign of a zero can only be checked
// through its bits.
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

TEST(FusedActivationTest, EveryFormulaMatchesTheNumpyReplay) {
  const float inf = std::numeric_limits<float>::infinity();
  const float sub = std::numeric_limits<float>::denorm_min();
  // Besides signed zeros, infinities and NaN, the list has subnormals (1e-39 lies below the
  // smallest normal float, about 1.18e-38), which flushing to zero would lose. It also has ±88.7,
  // just inside the range where exp still fits a float32 (ln of the largest float is about 88.72).
  const std::vector<float> xs{0.0f,   -0.0f,   inf,    -inf,    std::numeric_limits<float>::quiet_NaN(),
                              sub,    -sub,    1e-39f, -3e-39f, 3.0f,
                              -3.0f,  0.5f,    0.6f,   20.0f,   -20.0f,
                              88.7f,  -88.7f,  1.0f,   -1.0f,   -0.3f,
                              100.0f, -100.0f, 1e-3f,  7.25f,   -5.5f};
  // Kind 9 is absent because it needs a slope weight, which prepared() does not supply; the PReLU
  // test covers it.
  struct Kind {
    uint32_t kind;
    float a, b;
  } kinds[] = {{0, 0, 0},       {1, 0, 0},
               {2, 0, 6},       {2, -1, 1},
               {3, 0.2f, 0.5f}, {4, 1 / 6.0f, 0.5f},
               {5, 0, 0},       {6, 0, 0},
               {7, 0.1f, 0},    {8, 1.5f, -0.25f},
               {10, 0, 0},      {11, 0, 6},
               {11, 0.1f, -2},  {12, 1.6732632f, 1.050701f},
               {13, 0, 0},      {14, 1, 1},
               {14, 0.5f, 2},   {15, 0, 0},
               {16, 1, 0},      {16, 1.702f, 0},
               {17, 1, 1},      {17, 1.7159f, 0.6667f},
               {18, 0.5f, 0},   {19, 1, 0}};
  vantel::testing::TempDir dir;
  {
    // The inner block closes the stream, and so flushes it, before the script opens the file.
    std::ofstream out(dir.file("cases.bin"), std::ios::binary);
    for (const Kind& k : kinds) {
      const std::vector<float> ys = apply(k.kind, k.a, k.b, xs);
      const uint32_t n = static_cast<uint32_t>(xs.size());
      // Each record is kind, a, b and n in 4 bytes each, then n inputs and n outputs. With 25
      // inputs that is 16 + 100 + 100 = 216 bytes, and the script has to read the same order.
      out.write(reinterpret_cast<const char*>(&k.kind), 4);
      out.write(reinterpret_cast<const char*>(&k.a), 4);
      out.write(reinterpret_cast<const char*>(&k.b), 4);
      out.write(reinterpret_cast<const char*>(&n), 4);
      out.write(reinterpret_cast<const char*>(xs.data()), 4 * n);
      out.write(reinterpret_cast<const char*>(ys.data()), 4 * n);
    }
  }
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/activation_reference.py", dir.file("cases.bin")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(FusedActivationTest, CasesWorthNaming) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // SoftSign keeps the sign: x / (1 + |x|).
  EXPECT_EQ(apply(15, 0, 0, {0.0f, 3.0f, -3.0f}), (std::vector<float>{0.0f, 0.75f, -0.75f}));
  // Clamping to [1, 4] turns NaN into the lower bound, unlike kind 11 below, which lets NaN
  // through.
  EXPECT_EQ(apply(2, 1, 4, {nan})[0], 1.0f);
  // Kinds 10 and 1 must both turn -0.0f into +0.0f, whose bits are all zero.
  EXPECT_EQ(bitsOf(apply(10, 0, 0, {-0.0f})[0]), 0u);
  EXPECT_EQ(bitsOf(apply(1, 0, 0, {-0.0f})[0]), 0u);
  EXPECT_EQ(apply(5, 0, 0, {-3.0f, 3.0f}), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(apply(6, 0, 0, {1.0f})[0], static_cast<float>(4.0f / 6.0f));
  // The threshold is strict: an input equal to 0.5 gives 0, and only a larger one gives 1.
  EXPECT_EQ(apply(18, 0.5f, 0, {0.5f, 0.6f}), (std::vector<float>{0.0f, 1.0f}));
  // The upper limit 6 caps 7 to 6 and -1 becomes 0, yet negative infinity is expected to give NaN,
  // not 0.
  const std::vector<float> reluN = apply(11, 0, 6, {nan, -std::numeric_limits<float>::infinity(), 7.0f, -1.0f});
  EXPECT_TRUE(std::isnan(reluN[0]));
  EXPECT_TRUE(std::isnan(reluN[1]));
  EXPECT_EQ(reluN[2], 6.0f);
  EXPECT_EQ(reluN[3], 0.0f);

  // A kind past the table writes nothing.
  FusedActivation bad;
  const std::vector<DnnROOperand> none;
  // Prepare accepts a kind it has no formula for; the refusal comes only from Apply.
  ASSERT_TRUE(bad.Prepare({20, 0, 0}, none, {}, 0));
  CpuBufferTensor src = floatTensor({2}, {1.0f, 2.0f});
  CpuBufferTensor dst = floatTensor({2}, {9.0f, 9.0f});
  EXPECT_FALSE(bad.Apply(dst, src, TensorLayoutKind::NoLayout));
  EXPECT_EQ(valuesOf(dst, 2), (std::vector<float>{9.0f, 9.0f}));
}

DnnROOperand slopeWeight(const std::vector<float>& slopes) {
  DnnROOperand weight;
  const CpuBufferTensor t = floatTensor({static_cast<int32_t>(slopes.size())}, slopes);
  EXPECT_TRUE(weight.AssignFromTensor(t));
  return weight;
}

TEST(FusedActivationTest, PReLUSlopesPerLayout) {
  const std::vector<DnnROOperand> weights{slopeWeight({0.5f}), slopeWeight({1.0f, 2.0f, 3.0f})};
  FusedActivation one;
  // The last argument is the position in the index list where the slope's entry stands. Position 1
  // of {7, 0} selects weight 0; reading position 0 would ask for weight 7 of only two.
  ASSERT_TRUE(one.Prepare({9, 0, 0}, weights, {7, 0}, 1));
  std::vector<float> xs(12);
  // Every input is negative (-1 to -12), so the slope shows in each output element.
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = -1.0f - static_cast<float>(i);
  CpuBufferTensor src = floatTensor({2, 3, 2}, xs);
  CpuBufferTensor dst = floatTensor({2, 3, 2}, {});
  ASSERT_TRUE(one.Apply(dst, src, TensorLayoutKind::NoLayout));
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(valuesOf(dst, 12)[i], xs[i] * 0.5f);

  FusedActivation perChannel;
  ASSERT_TRUE(perChannel.Prepare({9, 0, 0}, weights, {0, 1}, 1));
  // Channels first: axis 1 of [2, 3, 2]; channels last: the last axis of [2, 2, 3].
  ASSERT_TRUE(perChannel.Apply(dst, src, TensorLayoutKind::NCS));
  std::vector<float> got = valuesOf(dst, 12);
  // With two elements per channel, i = 5 is channel (5 / 2) % 3 = 2, whose slope is 3, so -6
  // becomes -18.
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(got[i], xs[i] * static_cast<float>(1 + (i / 2) % 3)) << i;
  CpuBufferTensor srcLast = floatTensor({2, 2, 3}, xs);
  ASSERT_TRUE(perChannel.Apply(dst, srcLast, TensorLayoutKind::NSC));
  got = valuesOf(dst, 12);
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(got[i], xs[i] * static_cast<float>(1 + i % 3)) << i;
  // No slope count that fits, a packed layout, rank 1: refused.
  EXPECT_FALSE(perChannel.Apply(dst, srcLast, TensorLayoutKind::NCS));
  EXPECT_FALSE(perChannel.Apply(dst, src, TensorLayoutKind::NHWCc4));
  CpuBufferTensor flat = floatTensor({12}, xs);
  EXPECT_FALSE(one.Apply(flat, flat, TensorLayoutKind::NoLayout));

  // Channel blocks of 4 over 3 channels ([1, 1, 2, 4], logical C = 3): the
  // fourth lane of each position is left alone.
  CpuBufferTensor blocked = floatTensor({1, 1, 2, 4}, {-1, -1, -1, -1, -2, -2, -2, -2});
  // The third layout parameter carries the logical channel count, which the shape alone cannot
  // tell because its last axis is a full block of 4.
  blocked.mLayoutParams = {0, 0, 3};
  // The fill of 9 makes an untouched lane visible in the result.
  CpuBufferTensor blockedOut = floatTensor({1, 1, 2, 4}, std::vector<float>(8, 9.0f));
  ASSERT_TRUE(perChannel.Apply(blockedOut, blocked, TensorLayoutKind::NCHWcB));
  EXPECT_EQ(valuesOf(blockedOut, 8), (std::vector<float>{-1, -2, -3, 9, -2, -4, -6, 9}));
  blocked.mLayoutParams = {0, 0, 5};  // more channels than slopes
  EXPECT_FALSE(perChannel.Apply(blockedOut, blocked, TensorLayoutKind::NCHWcB));

  // A slope index past the weights fails and keeps what was prepared.
  FusedActivation keep = prepared(10, 0, 0);
  // Start position 2 lies past the end of the two-entry index list, so no weight can be found. The
  // earlier kind 10 must survive the failed call.
  EXPECT_FALSE(keep.Prepare({9, 0, 0}, weights, {0, 1}, 2));
  EXPECT_EQ(keep.Kind(), 10u);
}

}  // namespace
}  // namespace drav::cpu
