// Scale steps: down-scaling against NumPy's slicing, the doubling, step text
// and the step rules for packages of every class.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/ScalePlan.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"
#include "support/testing/RunProcess.h"

namespace {

using bcode::testing::GreyRaster;

// NumPy's a[::2, ::2] and that sliced again, as PGM files.
void numpyHalves(const std::string& input, const std::string& half, const std::string& quarter) {
    // A stepped slice is a view with gaps between its elements, so ascontiguousarray packs it
    // before Pillow takes it. With -c, sys.argv[0] is "-c" itself and the paths start at index 1.
    const std::string script = R"(
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]))
Image.fromarray(np.ascontiguousarray(a[::2, ::2])).save(sys.argv[2])
Image.fromarray(np.ascontiguousarray(a[::2, ::2][::2, ::2])).save(sys.argv[3])
)";
    const auto run = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, input, half, quarter});
    // A failure here leaves only this helper; the standard error of Python goes into the message,
    // for example when NumPy or Pillow is not installed.
    ASSERT_EQ(run.status, 0) << run.err;
}

TEST(OvrinScaling, DownscalingKeepsTheTopLeftPixelOfEachBlockAsNumpySlicing) {
    bcode::testing::TempDir dir;
    // The odd sizes test the rounding: 101 x 77 becomes 51 x 39 and then 26 x 20, while 1 x 3
    // becomes 1 x 2 and then 1 x 1, so no side drops to zero.
    for (const auto& [width, height] : {std::pair{101, 77}, std::pair{64, 48}, std::pair{1, 3}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const GreyRaster image = bcode::testing::randomRaster(width, height, 7);
        const std::string input = dir.path() + "/in.pgm";
        bcode::testing::writePgm(input, image);
        numpyHalves(input, dir.path() + "/half.pgm", dir.path() + "/quarter.pgm");
        const GreyRaster half = bcode::testing::readPgm(dir.path() + "/half.pgm");
        const GreyRaster quarter = bcode::testing::readPgm(dir.path() + "/quarter.pgm");

        bcode::ArrayRef<unsigned char> pixels(image.pixels.data(), width * height);
        // ScaleImage works without Init, so the test needs no mode or readers.
        OvrinDecode engine;
        for (const auto& [scale, expected] : {std::pair{0.5f, &half}, std::pair{0.25f, &quarter}}) {
            // Each scale needs a fresh step, because a step that already has its image is kept as
            // it is.
            ScaleStep step;
            step.scale = scale;
            ASSERT_EQ(engine.ScaleImage(pixels, width, height, step), 0);
            ASSERT_EQ(step.width, expected->width);
            ASSERT_EQ(step.height, expected->height);
            // The comparison reads width * height bytes in one run, so the rows of a step must
            // follow each other without padding.
            EXPECT_EQ(std::vector<uint8_t>(step.image.data(), step.image.data() + step.width * step.height),
                      expected->pixels);
        }
    }
}

TEST(OvrinScaling, ScaleOneSharesDoublingDoublesOthersAreRefused) {
    const GreyRaster image = bcode::testing::randomRaster(9, 5, 3);
    bcode::ArrayRef<unsigned char> pixels(image.pixels.data(), 45);
    OvrinDecode engine;
    ScaleStep one;
    ASSERT_EQ(engine.ScaleImage(pixels, 9, 5, one), 0);
    // Equal addresses show that scale 1 uses the caller's pixels without a copy. Writing to the
    // image of such a step would change the source as well.
    EXPECT_EQ(one.image.data(), pixels.data());
    EXPECT_EQ(one.width, 9);

    ScaleStep two;
    two.scale = 2;
    ASSERT_EQ(engine.ScaleImage(pixels, 9, 5, two), 0);
    EXPECT_EQ(two.width, 18);
    EXPECT_EQ(two.height, 10);
    // Bilinear: every output lies within the range of the input.
    for (int i = 0; i < two.width * two.height; ++i) {
        // Interpolation only mixes neighbouring pixels, so a value outside the input range would
        // point to an overflow or a read beyond the image.
        EXPECT_LE(two.image[i], *std::max_element(image.pixels.begin(), image.pixels.end()));
        EXPECT_GE(two.image[i], *std::min_element(image.pixels.begin(), image.pixels.end()));
    }
    // A step already made is kept.
    const unsigned char* made = two.image.data();
    ASSERT_EQ(engine.ScaleImage(pixels, 9, 5, two), 0);
    // The address is compared and not just the content, since a second scaling would produce equal
    // pixels in a new buffer.
    EXPECT_EQ(two.image.data(), made);

    ScaleStep odd;
    odd.scale = 3;
    EXPECT_EQ(engine.ScaleImage(pixels, 9, 5, odd), -1);
    // A refused scale leaves the step without an image, so it cannot be mistaken for one that was
    // made.
    EXPECT_TRUE(odd.image.empty());
}

TEST(OvrinScaling, StepText) {
    auto steps = [](std::vector<float> scales) {
        std::vector<ScaleStep> list;
        for (float s : scales) {
            ScaleStep step;
            step.scale = s;
            list.push_back(step);
        }
        return list;
    };
    // Scales are joined in plan order and written without trailing zeros, so 1.0 becomes "1". The
    // result record carries text of this form in strings[3].
    EXPECT_EQ(stepText(steps({1.0f, 0.5f})), "1|0.5");
    EXPECT_EQ(stepText(steps({0.5f, 1.0f})), "0.5|1");
    EXPECT_EQ(stepText(steps({1.0f, 2.0f})), "1|2");
    EXPECT_EQ(stepText(steps({0.25f})), "0.25");
    EXPECT_EQ(stepText(steps({})), "");
}

TEST(OvrinScaling, StepRulesPerClass) {
    struct Case {
        int cls;
        int width;
        int height;
        std::vector<float> scales;
    };
    // Classes 2, 3 and 5 count as small below 200, but class 4 below 300, so 250 x 250 gets a half
    // step in the first case and a doubled one in the sixth. At 800 x 800 the half is 400, above
    // the 320 that lets it go first, except for class 1.
    const Case cases[] = {
        {2, 250, 250, {1.0f, 0.5f}},  // at least 200, half below 320: 1 first
        {2, 180, 180, {1.0f, 2.0f}},  // below 200
        {3, 199, 900, {1.0f, 2.0f}},  // one side below 200 is enough
        {5, 800, 800, {0.5f, 1.0f}},  // large: half first
        {1, 800, 800, {1.0f, 0.5f}},  // one-dimensional: always 1 first
        {4, 250, 250, {1.0f, 2.0f}},  // other classes: below 300
        {4, 1200, 160, {1.0f, 2.0f}},
    };
    std::vector<OvrinProcessPackage> packages;
    for (const Case& c : cases) {
        OvrinProcessPackage package;
        package.cls = c.cls;
        package.width = c.width;
        package.height = c.height;
        packages.push_back(package);
    }
    // The plan is written into the packages themselves, which keep their places in the list, so
    // packages[i] can be checked against cases[i].
    planScaleSteps(packages, OvrinTuning());
    for (size_t i = 0; i < packages.size(); ++i) {
        std::vector<float> scales;
        for (const ScaleStep& step : packages[i].steps) scales.push_back(step.scale);
        EXPECT_EQ(scales, cases[i].scales) << "case " << i;
    }

    OvrinTuning off;
    off.upsample = false;
    off.downsample = false;
    // The steps of the first plan must go first, or the check for an empty plan would find them
    // still there.
    for (OvrinProcessPackage& package : packages) package.steps.clear();
    planScaleSteps(packages, off);
    for (const OvrinProcessPackage& package : packages) EXPECT_TRUE(package.steps.empty());
}

}  // namespace
