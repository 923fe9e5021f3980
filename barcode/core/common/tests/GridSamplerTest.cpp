#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/GridSampler.h"
#include "barcode/core/common/PerspectiveTransform.h"

using namespace bcode;

namespace {

// A w x h image whose modules follow `dark(x, y)` at `scale` pixels each.
template <typename F>
Ref<BitMatrix> drawn(int modules, int scale, F dark) {
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(modules * scale, modules * scale, err));
    for (int y = 0; y < modules * scale; ++y) {
        for (int x = 0; x < modules * scale; ++x) {
            if (dark(x / scale, y / scale)) {
                image->set(x, y);
            }
        }
    }
    return image;
}

Ref<PerspectiveTransform> scaling(float scale, float dx = 0.0f, float dy = 0.0f) {
    return PerspectiveTransform::fromUnitSquare(dx, dy, dx + scale, dy, dx + scale, dy + scale, dx, dy + scale);
}

TEST(GridSampler, CheckAndNudgePointsCountsClampsAndRefuses) {
    struct Case {
        float x, y;
        int outside;  // -1: refused
        float nx, ny;
    };
    // Width 100 with 21 points: tolerance 3 * (100 / 21) = 12 pixels.
    const Case cases[] = {
        {112.0f, 50.0f, 1, 99.0f, 50.0f},
        {112.9f, 50.0f, 1, 99.0f, 50.0f},
        {113.0f, 50.0f, -1, 0, 0},
        {-1.0f, -1.0f, 0, 0.0f, 0.0f},
        {-0.5f, 3.0f, 0, -0.5f, 3.0f},
        {-2.0f, 5.5f, 1, 0.0f, 5.5f},
        {-12.9f, 5.0f, 1, 0.0f, 5.0f},
        {-13.0f, 5.0f, -1, 0, 0},
        {100.0f, 100.5f, 0, 99.0f, 99.0f},
        {50.0f, 100.9f, 0, 50.0f, 99.0f},
        {50.0f, 101.0f, 1, 50.0f, 99.0f},
        {std::numeric_limits<float>::quiet_NaN(), 5.0f, -1, 0, 0},
        {5.0f, std::numeric_limits<float>::infinity(), -1, 0, 0},
        {-std::numeric_limits<float>::infinity(), 5.0f, -1, 0, 0},
        {3.0e30f, 5.0f, -1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> points(42, 10.0f);
        points[20] = c.x;
        points[21] = c.y;
        ErrorHandler err;
        const int outside = GridSampler::checkAndNudgePoints(100, 100, points, err);
        if (c.outside < 0) {
            EXPECT_EQ(outside, -1) << c.x << "," << c.y;
            EXPECT_EQ(err.getErrorMessage(), "checkAndNudgePoints::Out of bounds!") << c.x << "," << c.y;
            EXPECT_EQ(err.getHandlerType(), 0);
        } else {
            EXPECT_EQ(outside, c.outside) << c.x << "," << c.y;
            EXPECT_EQ(err.getErrorCode(), 0);
            EXPECT_FLOAT_EQ(points[20], c.nx) << c.x << "," << c.y;
            EXPECT_FLOAT_EQ(points[21], c.ny) << c.x << "," << c.y;
        }
    }
    std::vector<float> none;
    ErrorHandler err;
    EXPECT_EQ(GridSampler::checkAndNudgePoints(100, 100, none, err), -1);
    EXPECT_EQ(err.getErrorMessage(), "checkAndNudgePoints:: no points!");
}

TEST(GridSampler, SamplesModuleCentres) {
    auto pattern = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
    Ref<BitMatrix> image = drawn(21, 4, pattern);
    ErrorHandler err;
    Ref<BitMatrix> bits = GridSampler::instance().sampleGrid(image, 21, scaling(4.0f), err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    ASSERT_TRUE(bits);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            EXPECT_EQ(bits->get(x, y), pattern(x, y)) << x << "," << y;
        }
    }

    // The rectangular form reads a 21 x 10 part of the same image.
    Ref<BitMatrix> part = GridSampler::instance().sampleGrid(image, 21, 10, scaling(4.0f), err);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->getWidth(), 21);
    EXPECT_EQ(part->getHeight(), 10);
    EXPECT_EQ(part->get(20, 9), pattern(20, 9));
}

TEST(GridSampler, OutsidePointsAreClampedUntilThirtyPercent) {
    // 80 pixels wide, 20 modules of 4; only the last module column is dark.
    Ref<BitMatrix> image = drawn(20, 4, [](int x, int) { return x == 19; });

    // Shifted half a module right, 21 modules: the last column of centres lies
    // at x = 84, beyond the edge but within the tolerance of 3 * (80 / 21) = 9
    // pixels. Those points are counted, clamped onto column 79 and read dark.
    ErrorHandler err;
    Ref<BitMatrix> bits = GridSampler::instance().sampleGrid(image, 21, scaling(4.0f, 2.0f, 0.0f), err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    for (int y = 0; y < 20; ++y) {
        EXPECT_TRUE(bits->get(20, y)) << y;
        EXPECT_FALSE(bits->get(17, y)) << y;
    }

    // One pixel per module, 67 pixels right: seven centres per row (x = 81.5
    // to 87.5) lie outside. For dimension 21 the limit is 131 outside points,
    // reached in row 18 (19 x 7 = 133).
    ErrorHandler tooMany;
    Ref<BitMatrix> none = GridSampler::instance().sampleGrid(image, 21, scaling(1.0f, 67.0f, 0.0f), tooMany);
    EXPECT_FALSE(none);
    EXPECT_EQ(tooMany.getErrorMessage(), "Over 30% points out of bounds.");
    // Six centres per row (66 pixels right) stay below it: 21 x 6 = 126.
    ErrorHandler fewer;
    EXPECT_TRUE(GridSampler::instance().sampleGrid(image, 21, scaling(1.0f, 66.0f, 0.0f), fewer));
    EXPECT_EQ(fewer.getErrorCode(), 0) << fewer.getErrorMessage();
}

TEST(GridSampler, DegenerateTransformIsRefusedWithoutConverting) {
    auto allDark = [](int, int) { return true; };
    Ref<BitMatrix> image = drawn(21, 4, allDark);
    // Three corners on one line give non-finite coordinates.
    Ref<PerspectiveTransform> flat = PerspectiveTransform::fromUnitSquare(0, 0, 10, 0, 10, 10, 10, 20);
    ErrorHandler err;
    Ref<BitMatrix> bits = GridSampler::instance().sampleGrid(image, 21, flat, err);
    EXPECT_FALSE(bits);
    EXPECT_EQ(err.getErrorMessage(), "checkAndNudgePoints::Out of bounds!");

    ErrorHandler small;
    EXPECT_FALSE(GridSampler::instance().sampleGrid(image, 0, scaling(1.0f), small));
    EXPECT_NE(small.getErrorCode(), 0);
}

}  // namespace
