// The vision layer's pixel steps: the fixed-point resize bit for bit
// against a numpy replay (up, down, same size, one-pixel sources), and the
// float and colour conversions around the nets.
#include "barcode/engine/vision/ImageToolkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/engine/testing/HexBytes.h"
#include "support/testing/RunProcess.h"

namespace ovrin_kemora {
namespace {

using ovrin::testing::bytesFromHex;

// The script prints one case per line: source columns, rows and channels, target columns and rows,
// then the source and the expected pixels in hex. The resize has to give the same bytes, with no
// tolerance.
TEST(ImageToolkitTest, ResizeMatchesTheNumpyReplay) {
    const vantel::testing::ProcessResult run = vantel::testing::runProcess(
        {"/usr/bin/python3", std::string(OVRIN_VISION_TEST_SCRIPTS) + "/resize_reference.py"});
    ASSERT_EQ(run.status, 0) << run.describe();
    std::istringstream lines(run.out);
    int sc = 0, sr = 0, ch = 0, tc = 0, tr = 0;
    std::string srcHex, dstHex;
    int cases = 0;
    while (lines >> sc >> sr >> ch >> tc >> tr >> srcHex >> dstHex) {
        SCOPED_TRACE(std::to_string(sc) + "x" + std::to_string(sr) + "x" + std::to_string(ch) + " -> " +
                     std::to_string(tc) + "x" + std::to_string(tr));
        std::vector<uint8_t> src = bytesFromHex(srcHex);
        const std::vector<uint8_t> expected = bytesFromHex(dstHex);
        const int format = ch == 1 ? VnPixelGray : VnPixelRGB;
        // Wrap takes rows before columns, while ResizeBilinear takes the target's columns first.
        const VnImage source = VnImage::Wrap(src.data(), sr, sc, ch, sc * ch, format);
        VnImage target;
        ASSERT_TRUE(ResizeBilinear(tc, tr, target, source));
        ASSERT_EQ(target.Channels(), ch);
        ASSERT_EQ(target.Format(), format);
        std::vector<uint8_t> got;
        // Gathers only the tc * ch pixel bytes of each row, so the comparison does not depend on
        // the target's step.
        for (int r = 0; r < tr; ++r) got.insert(got.end(), target.Row(r), target.Row(r) + tc * ch);
        EXPECT_EQ(got, expected);
        if (sc == tc && sr == tr) {
            EXPECT_EQ(got, src);  // weights 4096 and 0 everywhere
        }
        ++cases;
    }
    // A malformed or missing line ends the loop quietly, so only this count shows that no case was
    // lost.
    EXPECT_EQ(cases, 7);
}

// The refused calls are an image without data, one with two channels, and a target width of 0. The
// target must come out of them still empty, which is why its rows are 0 and its format is the
// default.
TEST(ImageToolkitTest, ResizeRefusesWhatItCannotSample) {
    uint8_t pixels[8] = {};
    VnImage target;
    EXPECT_FALSE(ResizeBilinear(4, 4, target, VnImage()));
    EXPECT_FALSE(ResizeBilinear(4, 4, target, VnImage::Wrap(pixels, 2, 2, 2, 4, VnPixelGray)));
    EXPECT_FALSE(ResizeBilinear(0, 4, target, VnImage::Wrap(pixels, 2, 2, 1, 2, VnPixelGray)));
    EXPECT_EQ(target.Rows(), 0);
    EXPECT_EQ(target.Format(), VnPixelGray);
    // EnsureSize keeps a matching image and replaces another.
    ASSERT_TRUE(target.EnsureSize(3, 4, 1, VnPixelGray));
    // The same address after a second call with equal arguments shows that nothing was allocated
    // anew.
    uint8_t* kept = target.Data();
    ASSERT_TRUE(target.EnsureSize(3, 4, 1, VnPixelGray));
    EXPECT_EQ(target.Data(), kept);
    ASSERT_TRUE(target.EnsureSize(3, 4, 3, VnPixelRGB));
    // Four columns of three channels give a step of 12.
    EXPECT_EQ(target.Step(), 12);
}

TEST(ImageToolkitTest, TensorToGrayRoundsAndClamps) {
    const float means[3] = {0, 0, 0};
    const float scales[3] = {255, 255, 255};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equal channels keep their value through the grey weights (77+150+29 = 256).
    const std::vector<float> values = {1.0f, 0.5f, -0.2f, 3.0f, 0.0f, 0.25f, 1e30f, -1e30f, nan};
    std::vector<float> hwc;
    for (float v : values) hwc.insert(hwc.end(), {v, v, v});
    // Filled with 7, a value that no expected pixel has, so a pixel left unwritten would show.
    std::vector<uint8_t> gray(values.size(), 7);
    ASSERT_TRUE(TensorToGray(hwc.data(), 3, 3, means, scales, gray.data()));
    // 0.5 * 255 = 127.5 rounds up to 128 and 63.75 to 64. Values outside the range end at 0 or
    // 255, even 1e30, and NaN gives 0.
    EXPECT_EQ(gray, (std::vector<uint8_t>{255, 128, 0, 255, 0, 64, 255, 0, 0}));
    EXPECT_FALSE(TensorToGray(nullptr, 3, 3, means, scales, gray.data()));
}

TEST(ImageToolkitTest, ColorToGrayWeighsByFormat) {
    // The same bytes are read in both colour orders. The first pixel gives 31850 >> 8 = 124 as RGB
    // but 24650 >> 8 = 96 as BGR, so swapped weights cannot pass.
    uint8_t pixels[2 * 3 * 2] = {200, 100, 50, 0, 0, 255, 255, 255, 255, 10, 20, 30};
    VnImage gray;
    ASSERT_TRUE(ColorToGray(gray, VnImage::Wrap(pixels, 2, 2, 3, 6, VnPixelRGB)));
    ASSERT_EQ(gray.Channels(), 1);
    // (77 r + 150 g + 29 b) >> 8
    EXPECT_EQ(gray.Row(0)[0], (77 * 200 + 150 * 100 + 29 * 50) >> 8);
    EXPECT_EQ(gray.Row(0)[1], (29 * 255) >> 8);
    EXPECT_EQ(gray.Row(1)[0], 255);
    VnImage bgr;
    ASSERT_TRUE(ColorToGray(bgr, VnImage::Wrap(pixels, 2, 2, 3, 6, VnPixelBGR)));
    EXPECT_EQ(bgr.Row(0)[0], (29 * 200 + 150 * 100 + 77 * 50) >> 8);
    EXPECT_EQ(bgr.Row(1)[1], (29 * 10 + 150 * 20 + 77 * 30) >> 8);
    VnImage out;
    // Refused are three channels labelled grey, which leave the colour order open, and an image
    // that has one channel already.
    EXPECT_FALSE(ColorToGray(out, VnImage::Wrap(pixels, 2, 2, 3, 6, VnPixelGray)));
    EXPECT_FALSE(ColorToGray(out, VnImage::Wrap(pixels, 3, 2, 1, 2, VnPixelGray)));
}

TEST(ImageToolkitTest, GrayToNormalizedTensorFillsThreeChannels) {
    const uint8_t gray[4] = {0, 255, 128, 51};
    const float means[3] = {0, 0.5f, 0};
    // The 9s would spoil the second and third channels if they were read. The one non-zero mean
    // shows that the mean is taken off after scaling: grey 255 becomes 1, 0.5, 1.
    const float scales[3] = {1.0f / 255.0f, 9.0f, 9.0f};  // the first scale serves all three
    std::vector<float> out(12, -1.0f);
    ASSERT_TRUE(GrayToNormalizedTensor(gray, 2, 2, means, scales, out.data()));
    for (int p = 0; p < 4; ++p) {
        const float v = static_cast<float>(gray[p]) * (1.0f / 255.0f);
        // Exact equality is meant: the expected value is computed with the same float scale. The
        // three channels of a pixel lie side by side, so pixel p starts at 3 * p.
        EXPECT_EQ(out[3 * p], v);
        EXPECT_EQ(out[3 * p + 1], v - 0.5f);
        EXPECT_EQ(out[3 * p + 2], v);
    }
    EXPECT_FALSE(GrayToNormalizedTensor(gray, 2, 2, means, scales, nullptr));
}

}  // namespace
}  // namespace ovrin_kemora
