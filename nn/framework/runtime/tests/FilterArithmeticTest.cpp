/*
 * Checks output-size and padding rules for single windows and for two- and three-axis filters. The
 * first test walks a grid in step with the lines a reference script prints, so the loop nesting
 * here and the line order there must agree. The other tests pin hand-computed results, inputs that
 * must be refused and the warnings logged for transposed convolution. Output sizes are passed on
 * to the padding functions, which reject a size that does not follow from the input.
 */
#include "nn/framework/runtime/FilterArithmetic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

// Takes stride and dilation ahead of the paddings, while the braces follow the member order of
// Filter1DParams: kernel, mode, before, after, stride, dilation. The arguments are plain integers,
// so a swapped pair would still compile.
Filter1DParams window(int32_t k, int32_t s, int32_t d, int32_t before, int32_t after, int32_t mode = PaddingExplicit) {
  return {k, mode, before, after, s, d};
}

// Spells a refusal as a word, so that a refused size is compared with the script's line as text,
// just like a computed one.
std::string sizeOr(bool ok, int32_t size) { return ok ? std::to_string(size) : "fail"; }

// Every size rule over a grid of windows against the Python replay of the
// rules (filter_reference.py, C division toward zero), and, where the
// window fits the padded input, against a count of the window positions.
TEST(FilterArithmeticTest, SizesAgainstTheReplayAndWindowCounts) {
  const auto reference = test::runReferenceScript("filter_reference.py", {});
  ASSERT_EQ(reference.status, 0) << reference.describe();
  const std::vector<std::string> expected = test::linesOf(reference.out);
  testing::ScopedLogCapture quiet;  // the transposed-size warnings
  size_t line = 0;
  size_t counted = 0;
  for (int32_t k = 1; k <= 5; ++k) {
    for (int32_t s = 1; s <= 3; ++s) {
      for (int32_t d = 1; d <= 2; ++d) {
        for (int32_t b = 0; b <= 2; ++b) {
          for (int32_t a = 0; a <= 2; ++a) {
            // The line index advances with the innermost loop, which makes 5 * 3 * 2 * 3 * 3 * 12
            // = 3240 lines, one per combination.
            for (int32_t in = 1; in <= 12; ++in, ++line) {
              const Filter1DParams explicitWindow = window(k, s, d, b, a);
              const Filter1DParams sameWindow = window(k, s, d, b, a, PaddingSame);
              int32_t conv = 0, convT = 0, floor = 0, ceil = 0, same = 0, sameT = 0, before = -1, after = -1;
              ASSERT_TRUE(CalcConvOutSize(conv, explicitWindow, in));
              ASSERT_TRUE(CalcConvTransposeOutSize(convT, explicitWindow, in));
              ASSERT_TRUE(CalcPoolingOutSize(floor, explicitWindow, false, in));
              // Not asserted, because ceil mode may refuse a window: with k=1 s=1 d=1 b=0 a=2 in=1
              // the third window would start at 2, past the input's end at 1.
              const bool ceilOk = CalcPoolingOutSize(ceil, explicitWindow, true, in);
              ASSERT_TRUE(CalcConvOutSize(same, sameWindow, in));
              int32_t samePool = 0;
              ASSERT_TRUE(CalcPoolingOutSize(samePool, sameWindow, true, in));
              EXPECT_EQ(samePool, same);
              ASSERT_TRUE(CalcConvTransposeOutSize(sameT, sameWindow, in));
              // The window passed here is in explicit mode; the call still succeeds and splits the
              // padding that the given 'SAME' size needs.
              ASSERT_TRUE(CalcSamePadding1D(explicitWindow, in, same, before, after));
              const std::string ours = "k=" + std::to_string(k) + " s=" + std::to_string(s) +
                                       " d=" + std::to_string(d) + " b=" + std::to_string(b) +
                                       " a=" + std::to_string(a) + " in=" + std::to_string(in) +
                                       " conv=" + std::to_string(conv) + " convT=" + std::to_string(convT) +
                                       " floor=" + std::to_string(floor) + " ceil=" + sizeOr(ceilOk, ceil) +
                                       " same=" + std::to_string(same) + " sameT=" + std::to_string(sameT) +
                                       " samePad=" + std::to_string(before) + "/" + std::to_string(after) + " ";
              ASSERT_LT(line, expected.size());
              // The trailing space in the prefix closes its last number, so "1/1 " cannot match a
              // line that holds "1/12". The window counts follow the prefix.
              ASSERT_EQ(expected[line].substr(0, ours.size()), ours);
              const std::string counts = expected[line].substr(ours.size());
              // Skips an 11-character label and reads up to the next space, hence the space's
              // position less 11 as the length.
              const std::string floorCount = counts.substr(11, counts.find(' ') - 11);
              const std::string ceilCount = counts.substr(counts.find("countCeil=") + 10);
              // A dash means the script gives no count. Where there is one, floor pooling and
              // explicit convolution must both equal it.
              if (floorCount != "-") {
                EXPECT_EQ(std::to_string(floor), floorCount) << ours;
                EXPECT_EQ(std::to_string(conv), floorCount) << ours;
                ++counted;
              }
              if (ceilCount != "-" && ceilOk) {
                EXPECT_EQ(std::to_string(ceil), ceilCount) << ours;
                ++counted;
              }
            }
          }
        }
      }
    }
  }
  // Running short of lines stops the loop above; this catches a script that printed more than the
  // grid has.
  EXPECT_EQ(line, expected.size());
  // A line adds at most two, one for floor and one for ceil, so passing the line count proves that
  // more than half of the possible count checks ran.
  EXPECT_GT(counted, expected.size());
}

TEST(FilterArithmeticTest, WorkedCases) {
  int32_t out = 0;
  // Convolution, in 7, kernel 3, stride 2: explicit 3, 'SAME' 4, split 1/1.
  ASSERT_TRUE(CalcConvOutSize(out, window(3, 2, 1, 0, 0), 7));
  // (7 - 3) / 2 + 1 = 3.
  EXPECT_EQ(out, 3);
  ASSERT_TRUE(CalcConvOutSize(out, window(3, 2, 1, 0, 0, PaddingSame), 7));
  EXPECT_EQ(out, 4);
  int32_t before = 0, after = 0;
  ASSERT_TRUE(CalcSamePadding1D(window(3, 2, 1, 0, 0), 7, 4, before, after));
  // The last of 4 windows ends at 3 * 2 + 3 = 9, two past the input of 7, so the total is 2.
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(CalcSamePadding1D(window(3, 2, 1, 0, 0), 7, 3, before, after)) << "not ceil(in / stride)";
  // An odd total puts the extra pixel after: kernel 4, stride 1, in 5 -> 3.
  ASSERT_TRUE(CalcSamePadding1D(window(4, 1, 1, 0, 0), 5, 5, before, after));
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 2);
  // Pooling, in 6, kernel 3, stride 2: floor 2, ceil 3; padded by 1 and 1, ceil 4.
  ASSERT_TRUE(CalcPoolingOutSize(out, window(3, 2, 1, 0, 0), false, 6));
  // (6 - 3) / 2 is 1.5: floor gives 1 + 1 = 2, ceil gives 2 + 1 = 3.
  EXPECT_EQ(out, 2);
  ASSERT_TRUE(CalcPoolingOutSize(out, window(3, 2, 1, 0, 0), true, 6));
  EXPECT_EQ(out, 3);
  ASSERT_TRUE(CalcPoolingOutSize(out, window(3, 2, 1, 1, 1), true, 6));
  EXPECT_EQ(out, 4);
  // A trailing padding so large that no last window starts inside: refused.
  EXPECT_FALSE(CalcPoolingOutSize(out, window(1, 1, 1, 0, 2), true, 1));
  // Sizes that leave 32 bits, and strides below 1, are refused.
  EXPECT_FALSE(CalcConvTransposeOutSize(out, window(2, 0x40000000, 1, 0, 0), 8));
  EXPECT_FALSE(CalcConvOutSize(out, window(1, 0, 1, 0, 0), 8));
  // The dilated kernel alone spans about 2^62 here. In the next case the padded input is 2^32 + 6,
  // which would wrap to a plausible 6 in 32 bits.
  EXPECT_FALSE(CalcPoolingOutSize(out, window(0x7FFFFFFF, 1, 0x7FFFFFFF, 0, 0), false, 8));
  EXPECT_FALSE(CalcConvOutSize(out, window(1, 1, 1, 0x7FFFFFFF, 0x7FFFFFFF), 8));
}

TEST(FilterArithmeticTest, TransposedWarningOncePerSmallKernelDimension) {
  testing::ScopedLogCapture capture;
  // The first axis has kernel 2 below stride 4 and warns; the second has kernel 5 and does not.
  Filter2DParams filter{{window(2, 4, 1, 0, 0), window(5, 4, 1, 0, 0)}};
  const int32_t in[2] = {5, 5};
  int32_t out[2] = {};
  ASSERT_TRUE(CalcConvTransposeOutSize(out, filter, in));
  EXPECT_EQ(out[0], (2 - 1) * 1 + 4 * (5 - 1) + 1);
  EXPECT_EQ(out[1], (5 - 1) * 1 + 4 * (5 - 1) + 1);
  EXPECT_EQ(capture.texts(logging::LogLevel::Warning),
            std::vector<std::string>{"transposed convolution with stride above kernel size: output size follows the "
                                     "explicit-padding rule"});
  filter.axes[1].kernelSize = 1;
  capture.clear();
  ASSERT_TRUE(CalcConvTransposeOutSize(out, filter, in));
  EXPECT_EQ(capture.texts(logging::LogLevel::Warning).size(), 2u);
  // Both kernels are still below their strides, but in 'SAME' mode the size is 5 * 4 = 20 and
  // nothing is logged.
  filter.SetPaddingMode(PaddingSame);
  capture.clear();
  ASSERT_TRUE(CalcConvTransposeOutSize(out, filter, in));
  EXPECT_EQ(out[0], 20);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(FilterArithmeticTest, MultiDimensionalPaddings) {
  // 'SAME' on 7 x 6 with stride 2 and a 3 x 3 kernel: 4 x 3.
  Filter2DParams filter{{window(3, 2, 1, 0, 0, PaddingSame), window(3, 2, 1, 0, 0, PaddingSame)}};
  const int32_t in[2] = {7, 6};
  int32_t out[2] = {};
  ASSERT_TRUE(CalcConvOutSize(out, filter, in));
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 3);
  int32_t pads[4] = {};
  ASSERT_TRUE(CalcSamePadding2D(filter, in, out, pads));
  // Pairs of before and after, axis by axis: the first needs 3 * 2 + 3 - 7 = 2, the second 2 * 2 +
  // 3 - 6 = 1, which goes after.
  EXPECT_EQ(std::vector<int32_t>(pads, pads + 4), (std::vector<int32_t>{1, 1, 0, 1}));
  const int32_t wrong[2] = {4, 4};
  EXPECT_FALSE(CalcSamePadding2D(filter, in, wrong, pads));

  Filter3DParams cube{{window(2, 1, 1, 0, 0), window(3, 2, 2, 0, 0), window(1, 3, 1, 0, 0)}};
  const int32_t in3[3] = {4, 9, 10};
  const int32_t out3[3] = {4, 5, 4};
  int32_t pads3[6] = {};
  ASSERT_TRUE(CalcSamePadding3D(cube, in3, out3, pads3));
  // Depth total 1 (0/1); height 2*4+4+1-9 = 4 (2/2); width 3*3+0+1-10 = 0.
  EXPECT_EQ(std::vector<int32_t>(pads3, pads3 + 6), (std::vector<int32_t>{0, 1, 2, 2, 0, 0}));

  // Transposed 'SAME': out = in * stride; total (k - 1) * d - s + 1.
  Filter2DParams up{{window(4, 2, 1, 0, 0), window(3, 2, 2, 0, 0)}};
  const int32_t small[2] = {5, 6};
  const int32_t doubled[2] = {10, 12};
  ASSERT_TRUE(CalcSamePaddingTranspose2D(up, small, doubled, pads));
  // Totals are 3 * 1 - 2 + 1 = 2 and 2 * 2 - 2 + 1 = 3; the odd pixel again goes after.
  EXPECT_EQ(std::vector<int32_t>(pads, pads + 4), (std::vector<int32_t>{1, 1, 1, 2}));
  EXPECT_FALSE(CalcSamePaddingTranspose2D(up, small, small, pads));
}

}  // namespace
}  // namespace drav
