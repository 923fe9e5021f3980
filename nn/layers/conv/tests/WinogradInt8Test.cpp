// The int8 Winograd convolution's two halves at the kernel level, in every
// CPU form this processor runs: the weight transform against the matrices
// written out here, and the convolution sums against a plain integer 3x3
// cross-correlation computed here (exact, so bit for bit), including odd
// output sizes, a single output, channel counts that leave a remainder and
// the extreme values +-127; temporaries that cannot be made and operands
// that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nn/layers/conv/ConvDispatch.h"
#include "nn/layers/conv/WinogradInt8.h"
#include "nn/layers/conv/tests/ConvFormRun.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

// How a test fills its int8 values.
enum class Int8Fill {
  random,       // uniform in -127..127
  plus127,      // every value 127
  minus127,     // every value -127
  alternating,  // +-127 in a checkerboard over (row + column + channel): the largest transformed values
};

// G' = 2G of the integer transform, rows.
constexpr int kG2[4][3] = {{2, 0, 0}, {1, 1, 1}, {1, -1, 1}, {0, 0, 2}};

signed char wino8_value(Int8Fill fill, std::mt19937& rng, int parity) {
  switch (fill) {
    case Int8Fill::plus127: return 127;
    case Int8Fill::minus127: return -127;
    case Int8Fill::alternating: return parity % 2 == 0 ? 127 : -127;
    case Int8Fill::random: break;
  }
  return static_cast<signed char>(std::uniform_int_distribution<int>(-127, 127)(rng));
}

// Weights as the layer holds them: (p * inch + q) * 9 + 3r + c.
Mat wino8_weights(int inch, int outch, Int8Fill fill, std::mt19937& rng) {
  Mat weights(outch * inch * 9, 1u, nullptr);
  signed char* w = static_cast<signed char*>(weights.data);
  for (int p = 0; p < outch; ++p)
    for (int q = 0; q < inch; ++q)
      for (int k = 0; k < 9; ++k) w[(p * inch + q) * 9 + k] = wino8_value(fill, rng, p + q + k / 3 + k % 3);
  return weights;
}

// The padded input of an outw x outh output: (outw + 2) x (outh + 2) x inch.
Mat wino8_padded(int inch, int outw, int outh, Int8Fill fill, std::mt19937& rng) {
  Mat padded(outw + 2, outh + 2, inch, 1u, nullptr);
  for (int q = 0; q < inch; ++q) {
    signed char* d = reinterpret_cast<signed char*>(padded.channel_data(q));
    for (int y = 0; y < padded.h; ++y)
      for (int x = 0; x < padded.w; ++x) d[y * padded.w + x] = wino8_value(fill, rng, q + y + x);
  }
  return padded;
}

// The direct int8 computation: sum over input channels and the 3x3 taps of
// input times weight, no kernel flip, in 64 bits (none of the cases comes
// near the int32 range).
std::vector<int32_t> wino8_direct(const Mat& padded, const Mat& weights, int outch) {
  const int inch = padded.c, outw = padded.w - 2, outh = padded.h - 2;
  const signed char* w = static_cast<const signed char*>(weights.data);
  std::vector<int32_t> sums;
  for (int p = 0; p < outch; ++p)
    for (int y = 0; y < outh; ++y)
      for (int x = 0; x < outw; ++x) {
        int64_t s = 0;
        for (int q = 0; q < inch; ++q) {
          const signed char* d = reinterpret_cast<const signed char*>(padded.channel_data(q));
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s += int64_t{d[(y + r) * padded.w + x + c]} * w[(p * inch + q) * 9 + 3 * r + c];
        }
        sums.push_back(static_cast<int32_t>(s));
      }
  return sums;
}

// The sum tensor the path hands the kernel, every byte 0x5a so that an
// unwritten value shows.
Mat wino8_sums(int outw, int outh, int outch) {
  Mat sums(outw, outh, outch, 4u, nullptr);
  std::memset(sums.data, 0x5a, sums.channel_step * sums.c * 4);
  return sums;
}

std::vector<int32_t> wino8_values(const Mat& sums) {
  std::vector<int32_t> values;
  for (int p = 0; p < sums.c; ++p) {
    const int32_t* s = reinterpret_cast<const int32_t*>(sums.channel_data(p));
    values.insert(values.end(), s, s + sums.w * sums.h);
  }
  return values;
}

bool wino8_untouched(const Mat& sums) {
  for (int32_t v : wino8_values(sums))
    if (v != 0x5a5a5a5a) return false;
  return true;
}

RunOptions wino8_options(int threads, Allocator* scratch = nullptr) {
  RunOptions opt;
  opt.thread_count = threads;
  opt.scratch_allocator = scratch;
  return opt;
}

TEST(WinogradInt8, KernelIsNamedInTheTestApi) {
  EXPECT_STREQ(conv_kernel_name(ConvKernel::winograd_int8), "conv_3x3_s1_winograd_int8");
}

// U = G' g G'^T, stored at 4 * column + row, int16, one row of 16 per
// (output, input) pair; the checkerboard of +-127 reaches the bound 1143.
TEST(WinogradInt8, WeightTransformIsTwiceGOnBothSidesStoredByColumns) {
  std::mt19937 rng(71);
  for (Int8Fill fill : {Int8Fill::random, Int8Fill::plus127, Int8Fill::minus127, Int8Fill::alternating}) {
    const int inch = 5, outch = 7;
    SCOPED_TRACE(static_cast<int>(fill));
    const Mat weights = wino8_weights(inch, outch, fill, rng);
    Mat transformed;
    transform_weights_winograd_int8(weights, transformed, inch, outch, wino8_options(3));
    ASSERT_FALSE(transformed.is_empty());
    EXPECT_EQ(transformed.w, 16);
    EXPECT_EQ(transformed.h, inch);
    EXPECT_EQ(transformed.c, outch);
    EXPECT_EQ(transformed.elem_bytes, 2u);
    EXPECT_EQ(transformed.pack_count, 1);
    const signed char* w = static_cast<const signed char*>(weights.data);
    int largest = 0;
    for (int p = 0; p < outch; ++p)
      for (int q = 0; q < inch; ++q) {
        const int16_t* u = reinterpret_cast<const int16_t*>(transformed.channel_data(p)) + q * 16;
        for (int row = 0; row < 4; ++row)
          for (int col = 0; col < 4; ++col) {
            int expected = 0;
            for (int r = 0; r < 3; ++r)
              for (int c = 0; c < 3; ++c) expected += kG2[row][r] * w[(p * inch + q) * 9 + 3 * r + c] * kG2[col][c];
            ASSERT_EQ(u[4 * col + row], expected) << "p " << p << " q " << q << " U(" << row << ", " << col << ")";
            largest = std::max(largest, expected < 0 ? -expected : expected);
          }
      }
    if (fill == Int8Fill::alternating) {
      EXPECT_EQ(largest, 1143);
    }
  }
}

struct Wino8Case {
  int inch;
  int outch;
  int outw;
  int outh;
  Int8Fill fill;
};

// Every form gives the direct sums bit for bit, at 1 and 3 threads: 1x1
// and 5x5 outputs (one zero row and column added and cut), 16 and 17
// channels each way (17: four groups of 4 and one output alone, four
// input steps and one input alone), all +-127.
TEST(WinogradInt8, EveryFormEqualsTheDirectInt8Sums) {
  const Wino8Case cases[] = {
      {16, 16, 1, 1, Int8Fill::random},      {16, 16, 5, 5, Int8Fill::random},
      {17, 17, 5, 5, Int8Fill::random},      {16, 17, 1, 1, Int8Fill::random},
      {17, 16, 4, 6, Int8Fill::random},      {16, 16, 8, 8, Int8Fill::random},
      {18, 19, 7, 3, Int8Fill::random},      {19, 21, 6, 9, Int8Fill::random},
      {3, 2, 5, 4, Int8Fill::random},        {16, 16, 5, 5, Int8Fill::plus127},
      {17, 17, 5, 5, Int8Fill::minus127},    {16, 16, 1, 1, Int8Fill::plus127},
      {17, 17, 1, 1, Int8Fill::alternating}, {17, 17, 5, 5, Int8Fill::alternating},
      {16, 16, 6, 6, Int8Fill::alternating},
  };
  // Weights and inputs get their fills separately: the extremes against a
  // random partner as well as against each other.
  for (const Wino8Case& k : cases) {
    for (Int8Fill weight_fill : {k.fill, Int8Fill::random}) {
      std::mt19937 rng(k.inch * 1000 + k.outch * 10 + k.outw);
      const Mat weights = wino8_weights(k.inch, k.outch, weight_fill, rng);
      const Mat padded = wino8_padded(k.inch, k.outw, k.outh, k.fill, rng);
      const std::vector<int32_t> direct = wino8_direct(padded, weights, k.outch);
      Mat transformed;
      transform_weights_winograd_int8(weights, transformed, k.inch, k.outch, wino8_options(1));
      ASSERT_FALSE(transformed.is_empty());
      for (CpuLevel level : test::form_levels()) {
        test::ScopedCpuLevel forced(level);
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + std::to_string(k.inch) + " -> " +
                     std::to_string(k.outch) + " output " + std::to_string(k.outw) + "x" + std::to_string(k.outh) +
                     " fill " + std::to_string(static_cast<int>(k.fill)) + " weights " +
                     std::to_string(static_cast<int>(weight_fill)));
        for (int threads : {1, 3}) {
          Mat sums = wino8_sums(k.outw, k.outh, k.outch);
          ASSERT_EQ(conv_3x3_s1_winograd_int8(level, padded, sums, transformed, wino8_options(threads)), 0);
          EXPECT_EQ(wino8_values(sums), direct) << threads << " threads";
        }
      }
    }
  }
}

// The padded input may be shared with other tensors (the bordered input
// shares it when nothing is added): it is left as it was, for odd and even
// output sizes.
TEST(WinogradInt8, LeavesThePaddedInputAsItWas) {
  std::mt19937 rng(7);
  const Mat weights = wino8_weights(16, 16, Int8Fill::random, rng);
  Mat transformed;
  transform_weights_winograd_int8(weights, transformed, 16, 16, wino8_options(1));
  for (int outw : {5, 6}) {
    const Mat padded = wino8_padded(16, outw, 4, Int8Fill::random, rng);
    const Mat copy = padded.clone(nullptr);
    for (CpuLevel level : test::form_levels()) {
      Mat sums = wino8_sums(outw, 4, 16);
      ASSERT_EQ(conv_3x3_s1_winograd_int8(level, padded, sums, transformed, wino8_options(2)), 0);
      for (int q = 0; q < padded.c; ++q)
        EXPECT_EQ(std::memcmp(padded.channel_data(q), copy.channel_data(q), static_cast<size_t>(padded.w) * padded.h),
                  0);
    }
  }
}

// Each temporary is tested when made: -100 with the sums unwritten while
// one is missing. An odd output makes four (bordered input, transformed
// input, transformed output, bordered sums), an even one two.
TEST(WinogradInt8, TemporaryThatCannotBeMadeGivesEmptyTensorAndWritesNothing) {
  std::mt19937 rng(3);
  const Mat weights = wino8_weights(16, 17, Int8Fill::random, rng);
  Mat transformed;
  transform_weights_winograd_int8(weights, transformed, 16, 17, wino8_options(1));
  struct Shape {
    int outw, outh, temporaries;
  };
  for (const Shape shape : {Shape{5, 5, 4}, Shape{4, 6, 2}, Shape{5, 4, 4}}) {
    const Mat padded = wino8_padded(16, shape.outw, shape.outh, Int8Fill::random, rng);
    const std::vector<int32_t> direct = wino8_direct(padded, weights, 17);
    for (CpuLevel level : test::form_levels()) {
      for (int allowed = 0; allowed <= shape.temporaries; ++allowed) {
        SCOPED_TRACE(std::string(test::cpu_level_name(level)) + " " + std::to_string(shape.outw) + "x" +
                     std::to_string(shape.outh) + " allowed " + std::to_string(allowed));
        test::RationedAllocator scratch(allowed);
        Mat sums = wino8_sums(shape.outw, shape.outh, 17);
        const int result = conv_3x3_s1_winograd_int8(level, padded, sums, transformed, wino8_options(2, &scratch));
        if (allowed < shape.temporaries) {
          EXPECT_EQ(result, kEmptyTensor);
          EXPECT_TRUE(wino8_untouched(sums));
        } else {
          EXPECT_EQ(result, 0);
          EXPECT_EQ(wino8_values(sums), direct);
        }
      }
    }
  }
}

// Operands that do not belong together are refused with a message before
// anything is written: weights transformed for other channel counts, an
// input that is not 2 larger than the sums, an input packed by 8, 16-bit
// sums, weights not transformed.
TEST(WinogradInt8, OperandsThatDoNotFitAreRefusedWithAMessage) {
  std::mt19937 rng(5);
  const Mat weights = wino8_weights(16, 16, Int8Fill::random, rng);
  Mat transformed;
  transform_weights_winograd_int8(weights, transformed, 16, 16, wino8_options(1));
  Mat other_inputs;
  transform_weights_winograd_int8(wino8_weights(17, 16, Int8Fill::random, rng), other_inputs, 17, 16, wino8_options(1));
  const Mat padded = wino8_padded(16, 4, 4, Int8Fill::random, rng);
  Mat packed;
  packed.create(6, 6, 2, 8u, 8, nullptr);
  std::memset(packed.data, 1, packed.channel_step * packed.c * 8);
  struct Refusal {
    const char* what;
    const Mat* input;
    int sums_w, sums_h, sums_c;
    size_t sums_bytes;
    const Mat* weights;
  };
  const Refusal refusals[] = {
      {"weights for 17 inputs", &padded, 4, 4, 16, 4u, &other_inputs},
      {"17 outputs", &padded, 4, 4, 17, 4u, &transformed},
      {"sums 3 wide", &padded, 3, 4, 16, 4u, &transformed},
      {"sums 5 high", &padded, 4, 5, 16, 4u, &transformed},
      {"input packed by 8", &packed, 4, 4, 16, 4u, &transformed},
      {"16-bit sums", &padded, 4, 4, 16, 2u, &transformed},
      {"weights as loaded", &padded, 4, 4, 16, 4u, &weights},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    test::DiagnosticCapture capture;
    Mat sums(r.sums_w, r.sums_h, r.sums_c, r.sums_bytes, nullptr);
    std::memset(sums.data, 0x5a, sums.channel_step * sums.c * sums.elem_bytes);
    const Mat before = sums.clone(nullptr);
    EXPECT_EQ(conv_3x3_s1_winograd_int8(CpuLevel::sse2, *r.input, sums, *r.weights, wino8_options(1)), kFailed);
    EXPECT_EQ(std::memcmp(sums.data, before.data, sums.channel_step * sums.c * sums.elem_bytes), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("int8 Winograd"), std::string::npos) << capture.lines()[0];
  }
}

// Weights too few for the channel counts, or not int8, leave the
// destination empty with a message; an earlier transform is replaced.
TEST(WinogradInt8, WeightTransformRefusesWeightsThatDoNotFit) {
  std::mt19937 rng(9);
  Mat transformed;
  transform_weights_winograd_int8(wino8_weights(4, 4, Int8Fill::random, rng), transformed, 4, 4, wino8_options(1));
  ASSERT_FALSE(transformed.is_empty());
  test::DiagnosticCapture capture;
  transform_weights_winograd_int8(wino8_weights(4, 4, Int8Fill::random, rng), transformed, 4, 5, wino8_options(1));
  EXPECT_TRUE(transformed.is_empty());
  Mat float_weights(16 * 9, 4u, nullptr);
  transform_weights_winograd_int8(float_weights, transformed, 4, 4, wino8_options(1));
  EXPECT_TRUE(transformed.is_empty());
  EXPECT_EQ(capture.lines().size(), 2u);
}

}  // namespace
}  // namespace vorn
