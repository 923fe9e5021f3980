// The normalisation and Softmax reference routines on hand-made tensors:
// the worked values, the refusals that must come before any write, and the
// scratch buffers going back to the workspace's storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nn/framework/cpu/KerGroupNorm.h"
#include "nn/framework/cpu/KerInstNorm.h"
#include "nn/framework/cpu/KerLayerNorm.h"
#include "nn/framework/cpu/KerLpNorm.h"
#include "nn/framework/cpu/KerNormalize.h"
#include "nn/framework/cpu/KerSoftmax.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::cpu {
namespace {

// The value list must be no longer than the shape's element count, because its full length is
// copied. An empty list leaves the tensor's contents unset.
CpuBufferTensor normTensor(const TensorShape& shape, const std::vector<float>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * sizeof(float));
  return t;
}

CpuBufferTensor normFilled(const TensorShape& shape, float value) {
  return normTensor(shape, std::vector<float>(static_cast<size_t>(shape.Count()), value));
}

// Returns a copy, so values taken before a later Execute on the same tensor stay as they were.
std::vector<float> normValues(const CpuBufferTensor& t) {
  const auto* p = reinterpret_cast<const float*>(t.Data());
  return std::vector<float>(p, p + t.mShape.Count());
}

class NormKernelsTest : public ::testing::Test {
 protected:
  // The storage must have its device before a routine draws scratch from it. gtest builds a new
  // fixture for each test, so the block counts checked in the tests start afresh.
  void SetUp() override { temp.Setup(GetCpuDevice()); }
  DnnCpuTempStorageManager temp;
};

TEST_F(NormKernelsTest, SoftmaxWorkedRowsAndForms) {
  const CpuBufferTensor in = normTensor({2, 3}, {1, 2, 3, 0, 0, 0});
  CpuBufferTensor out = normFilled({2, 3}, 0.0f);
  // The three settings are the axis, the factor on the inputs and the log form. For 1, 2, 3 the
  // first share is e / (e + e^2 + e^3) = 0.0900306, and a row of equal values splits evenly.
  uref::ImplRefCnnSoftmax softmax{-1, 1.0f, false};
  ASSERT_TRUE(softmax.Execute(out, in, temp));
  const std::vector<float> expected = {0.0900306f, 0.244728f, 0.665241f, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(normValues(out)[i], expected[i], 1e-6f) << i;
  EXPECT_EQ(temp.FreeBlocks().size(), 2u);  // both scratch buffers came back

  uref::ImplRefCnnSoftmax logForm{1, 1.0f, true};
  ASSERT_TRUE(logForm.Execute(out, in, temp));
  // The logarithm of the 0.0900306 found above.
  EXPECT_NEAR(normValues(out)[0], -2.40761f, 1e-5f);

  // A factor of 0 makes the exponents equal, so each row becomes uniform whatever its inputs.
  uref::ImplRefCnnSoftmax flat{-1, 0.0f, false};
  ASSERT_TRUE(flat.Execute(out, in, temp));
  for (float v : normValues(out)) EXPECT_FLOAT_EQ(v, 1 / 3.0f);

  // The maximum goes first: no overflow on large values.
  const CpuBufferTensor large = normTensor({1, 2}, {1000, 1001});
  CpuBufferTensor pair = normFilled({1, 2}, 0.0f);
  ASSERT_TRUE(softmax.Execute(pair, large, temp));
  EXPECT_NEAR(normValues(pair)[1], 0.7310586f, 1e-6f);

  // Axis 2 of a rank-2 input wraps to axis 0: columns are normalised.
  uref::ImplRefCnnSoftmax wrapped{2, 1.0f, false};
  ASSERT_TRUE(wrapped.Execute(out, in, temp));
  // Elements 0 and 3 form the first column. Had the rows been normalised, their sum would be about
  // 0.09 + 0.33 instead of 1.
  EXPECT_NEAR(normValues(out)[0] + normValues(out)[3], 1.0f, 1e-6f);

  // A single element along the axis: 1, and 0 in the log form.
  const CpuBufferTensor column = normTensor({3, 1}, {5, -2, 9});
  CpuBufferTensor columnOut = normFilled({3, 1}, 7.0f);
  ASSERT_TRUE(logForm.Execute(columnOut, column, temp));
  EXPECT_EQ(normValues(columnOut), (std::vector<float>{0, 0, 0}));
}

TEST_F(NormKernelsTest, SoftmaxRefusesBeforeWriting) {
  const CpuBufferTensor in = normTensor({2, 3}, {1, 2, 3, 0, 0, 0});
  uref::ImplRefCnnSoftmax softmax{-1, 1.0f, false};
  // An output of another element count would be overrun or left stale.
  for (const TensorShape& shape : {TensorShape{2, 2}, TensorShape{2, 4}, TensorShape{7}}) {
    // The fill of 9 lies outside what Softmax can produce, so a write before the refusal would
    // show.
    CpuBufferTensor out = normFilled(shape, 9.0f);
    EXPECT_FALSE(softmax.Execute(out, in, temp));
    for (float v : normValues(out)) EXPECT_EQ(v, 9.0f);
  }
  // Same count, other shape: the element count is what the kernel writes by.
  CpuBufferTensor flat = normFilled({6}, 9.0f);
  EXPECT_TRUE(softmax.Execute(flat, in, temp));
  // An axis below -rank names no dim: refused, not an end of the process.
  CpuBufferTensor out = normFilled({2, 3}, 9.0f);
  uref::ImplRefCnnSoftmax below{-3, 1.0f, false};
  EXPECT_FALSE(below.Execute(out, in, temp));
  EXPECT_EQ(normValues(out)[0], 9.0f);
  CpuBufferTensor unallocated;
  EXPECT_FALSE(softmax.Execute(unallocated, in, temp));
}

TEST_F(NormKernelsTest, LayerNormRangesAndAffineChecks) {
  std::vector<float> values(24);
  // Since 7 and 11 share no factor, the three values of a column, four steps apart, differ; no
  // column is constant and each has a variance to scale to 1.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 7) % 11) - 4.0f;
  const CpuBufferTensor in = normTensor({2, 3, 4}, values);
  CpuBufferTensor out = normFilled({2, 3, 4}, 0.0f);
  const CpuBufferTensor none;
  // endAxis -1: N = 3 with inner 4; each (sample, inner) column has mean 0
  // and variance 1 afterwards.
  uref::ImplRefCnnLayerNorm columns{1e-5f, 1, -1};
  ASSERT_TRUE(columns.Execute(out, in, none, none, temp));
  const std::vector<float> y = normValues(out);
  for (int o = 0; o < 2; ++o) {
    for (int i = 0; i < 4; ++i) {
      double mean = 0, sq = 0;
      for (int j = 0; j < 3; ++j) mean += y[(o * 3 + j) * 4 + i] / 3.0;
      for (int j = 0; j < 3; ++j) sq += std::pow(y[(o * 3 + j) * 4 + i] - mean, 2) / 3.0;
      EXPECT_NEAR(mean, 0.0, 1e-6);
      // The wider tolerance leaves room for the epsilon, which keeps the variance from coming out
      // as exactly 1.
      EXPECT_NEAR(sq, 1.0, 1e-3);
    }
  }
  EXPECT_EQ(temp.FreeBlocks().size(), 1u);

  // With gamma and beta of the range's 12 values; one more is refused.
  const CpuBufferTensor gamma = normFilled({12}, 2.0f);
  const CpuBufferTensor beta = normFilled({12}, 0.5f);
  // An end axis beyond rank 3 takes in axes 1 and 2, so the range is 3 x 4 = 12 values per sample,
  // the length gamma and beta must have.
  uref::ImplRefCnnLayerNorm whole{1e-5f, 1, 8};
  CpuBufferTensor plain = normFilled({2, 3, 4}, 0.0f);
  ASSERT_TRUE(whole.Execute(plain, in, none, none, temp));
  ASSERT_TRUE(whole.Execute(out, in, gamma, beta, temp));
  for (size_t i = 0; i < 24; ++i) EXPECT_NEAR(normValues(out)[i], normValues(plain)[i] * 2.0f + 0.5f, 1e-5f);
  const CpuBufferTensor longGamma = normFilled({13}, 2.0f);
  CpuBufferTensor kept = normFilled({2, 3, 4}, 9.0f);
  EXPECT_FALSE(whole.Execute(kept, in, longGamma, beta, temp));
  // This beta starts with a dim of 12 but holds 24 values, so the check has to go by the total
  // count.
  EXPECT_FALSE(whole.Execute(kept, in, gamma, normFilled({12, 1, 2}, 0.0f), temp));
  // The element count matches here, yet the output is refused: unlike Softmax, this routine asks
  // for the same shape.
  CpuBufferTensor otherShape = normFilled({2, 12}, 9.0f);
  EXPECT_FALSE(whole.Execute(otherShape, in, none, none, temp));
  // One of the two alone: no affine step.
  ASSERT_TRUE(whole.Execute(kept, in, gamma, none, temp));
  EXPECT_EQ(normValues(kept), normValues(plain));
}

TEST_F(NormKernelsTest, LpNormWorkedSlices) {
  const CpuBufferTensor in = normTensor({3, 2}, {1, -3, 3, 4, 0, 0});
  CpuBufferTensor out = normFilled({3, 2}, 9.0f);
  // Axis first, then the order of the norm. The slices are the rows: 1 and -3 are divided by 1 + 3
  // = 4 and keep their signs, and the zero row must stay 0 instead of turning into a division of 0
  // by 0.
  uref::ImplRefCnnLpNorm l1{-1, 1};
  ASSERT_TRUE(l1.Execute(out, in, temp));
  EXPECT_EQ(normValues(out), (std::vector<float>{0.25f, -0.75f, 3.0f / 7, 4.0f / 7, 0, 0}));
  uref::ImplRefCnnLpNorm l2{1, 2};
  ASSERT_TRUE(l2.Execute(out, in, temp));
  // The L2 norm of 3 and 4 is 5, giving 0.6 and 0.8.
  EXPECT_EQ(normValues(out)[2], 0.6f);
  EXPECT_EQ(normValues(out)[3], 0.8f);
  EXPECT_EQ(normValues(out)[4], 0.0f);
  // The same six elements in another shape are refused as well.
  CpuBufferTensor wrong = normFilled({2, 3}, 9.0f);
  EXPECT_FALSE(l2.Execute(wrong, in, temp));
  EXPECT_EQ(normValues(wrong)[0], 9.0f);
}

TEST_F(NormKernelsTest, GroupNormGroupsLayoutsAndRefusals) {
  // C = 6, G = 3 on [1, 6, 2, 2]: pairs of channels normalised apart.
  std::vector<float> nchw(24);
  // A group is 2 channels x 4 positions = 8 consecutive values. Adding 10 per group sets their
  // means far apart, so statistics taken across groups would leave the sums below away from 0.
  for (size_t i = 0; i < nchw.size(); ++i)
    nchw[i] = static_cast<float>(i * i % 13) * 0.25f + static_cast<float>(i / 8) * 10;
  std::vector<float> nhwc(24);
  for (int c = 0; c < 6; ++c) {
    for (int s = 0; s < 4; ++s) nhwc[static_cast<size_t>(s * 6 + c)] = nchw[static_cast<size_t>(c * 4 + s)];
  }
  uref::NCS::ImplRefCnnGroupNorm first;
  uref::NSC::ImplRefCnnGroupNorm last;
  const CpuBufferTensor none;
  ASSERT_TRUE(first.Compile(1e-5f, 3, false, none, none));
  ASSERT_TRUE(last.Compile(1e-5f, 3, false, none, none));
  CpuBufferTensor a = normFilled({1, 6, 2, 2}, 0.0f);
  CpuBufferTensor b = normFilled({1, 2, 2, 6}, 0.0f);
  ASSERT_TRUE(first.Execute(a, normTensor({1, 6, 2, 2}, nchw), temp));
  ASSERT_TRUE(last.Execute(b, normTensor({1, 2, 2, 6}, nhwc), temp));
  // Still one block after two runs, so scratch does not pile up from run to run.
  EXPECT_EQ(temp.FreeBlocks().size(), 1u);
  for (int g = 0; g < 3; ++g) {
    double sum = 0;
    for (int l = 0; l < 8; ++l) sum += normValues(a)[static_cast<size_t>(g * 8 + l)];
    EXPECT_NEAR(sum, 0.0, 1e-5) << g;  // each group centred on its own mean
  }
  for (int c = 0; c < 6; ++c) {
    for (int s = 0; s < 4; ++s) {
      EXPECT_NEAR(normValues(a)[static_cast<size_t>(c * 4 + s)], normValues(b)[static_cast<size_t>(s * 6 + c)], 1e-5f);
    }
  }
  // Groups that do not split the channels, and a short beta, are refused
  // before anything is written.
  uref::NCS::ImplRefCnnGroupNorm four;
  // Compile succeeds because it has not yet seen a channel count; that 4 does not divide 6 can
  // only come out in Execute.
  ASSERT_TRUE(four.Compile(1e-5f, 4, false, none, none));
  CpuBufferTensor kept = normFilled({1, 6, 2, 2}, 9.0f);
  EXPECT_FALSE(four.Execute(kept, normTensor({1, 6, 2, 2}, nchw), temp));
  uref::NSC::ImplRefCnnGroupNorm zero;
  // Zero groups passes Compile too, so here again the refusal has to come from Execute.
  ASSERT_TRUE(zero.Compile(1e-5f, 0, false, none, none));
  CpuBufferTensor keptLast = normFilled({1, 2, 2, 6}, 9.0f);
  EXPECT_FALSE(zero.Execute(keptLast, normTensor({1, 2, 2, 6}, nhwc), temp));
  uref::NCS::ImplRefCnnGroupNorm affine;
  ASSERT_TRUE(affine.Compile(1e-5f, 3, true, normFilled({6}, 1.0f), normFilled({5}, 0.0f)));
  EXPECT_FALSE(affine.Execute(kept, normTensor({1, 6, 2, 2}, nchw), temp));
  // This tensor was the target of two refused calls, the wrong group count and the short beta, and
  // must show no trace of either.
  EXPECT_EQ(normValues(kept), std::vector<float>(24, 9.0f));
  EXPECT_EQ(normValues(keptLast), std::vector<float>(24, 9.0f));
  // Batch, channels and element count agree with the input; only the split into height and width
  // differs.
  CpuBufferTensor otherShape = normFilled({1, 6, 4, 1}, 9.0f);
  EXPECT_FALSE(first.Execute(otherShape, normTensor({1, 6, 2, 2}, nchw), temp));
}

TEST_F(NormKernelsTest, InstanceNormAndNormalizeWorkedValues) {
  // A constant channel gives beta with weights, 0 without.
  uref::NSC::ImplRefCnnInstNorm inst;
  ASSERT_TRUE(inst.Compile(1e-5f, true, normTensor({2}, {3, 4}), normTensor({2}, {0.5f, -1})));
  // Channels come last, so channel 0 holds 7, 7 and channel 1 holds 1, 2.
  const CpuBufferTensor constant = normTensor({1, 2, 1, 2}, {7, 1, 7, 2});
  CpuBufferTensor out = normFilled({1, 2, 1, 2}, 0.0f);
  ASSERT_TRUE(inst.Execute(out, constant));
  EXPECT_NEAR(normValues(out)[0], 0.5f, 1e-5f);
  EXPECT_NEAR(normValues(out)[2], 0.5f, 1e-5f);
  // Channel 1 normalises to about -1 and 1, then 4x - 1 gives -5 and 3. The normalised values
  // cancel, so the sum is twice beta.
  EXPECT_NEAR(normValues(out)[1] + normValues(out)[3], -2.0f, 1e-4f);
  CpuBufferTensor otherShape = normFilled({1, 2, 2, 1}, 9.0f);
  EXPECT_FALSE(inst.Execute(otherShape, constant));
  EXPECT_EQ(normValues(otherShape)[0], 9.0f);

  // (3, 4) per position with scale (1, 10): (0.6, 8.0).
  uref::NCS::ImplRefCnnNormalize norm;
  // The norm of 3 and 4 is 5, and each channel is then multiplied by its own scale: 3 / 5 x 1 and
  // 4 / 5 x 10.
  ASSERT_TRUE(norm.Compile(false, false, 1e-10f, normTensor({2}, {1, 10})));
  const CpuBufferTensor pair = normTensor({1, 2, 1, 1}, {3, 4});
  CpuBufferTensor pairOut = normFilled({1, 2, 1, 1}, 0.0f);
  ASSERT_TRUE(norm.Execute(pairOut, pair));
  EXPECT_NEAR(normValues(pairOut)[0], 0.6f, 1e-6f);
  EXPECT_NEAR(normValues(pairOut)[1], 8.0f, 1e-5f);
  // Shared: scale[0] for every channel even with C values.
  uref::NCS::ImplRefCnnNormalize shared;
  ASSERT_TRUE(shared.Compile(true, true, 1e-10f, normTensor({2}, {2, 10})));
  ASSERT_TRUE(shared.Execute(pairOut, pair));
  // 4 / 5 x 2 = 1.6, whereas using the second scale value would give 8.
  EXPECT_NEAR(normValues(pairOut)[1], 1.6f, 1e-6f);
  CpuBufferTensor wrong = normFilled({1, 1, 2, 1}, 9.0f);
  EXPECT_FALSE(norm.Execute(wrong, pair));
  uref::NCS::ImplRefCnnNormalize shortScale;
  // One scale value for two channels passes Compile, which has no input to compare it with, and is
  // refused once Execute sees the channels.
  ASSERT_TRUE(shortScale.Compile(false, false, 1e-10f, normTensor({1}, {1})));
  EXPECT_FALSE(shortScale.Execute(pairOut, pair));
}

}  // namespace
}  // namespace drav::cpu
