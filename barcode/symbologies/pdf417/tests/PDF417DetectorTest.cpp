// The detector's geometric steps on small hand-made matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barcode/symbologies/pdf417/Detector.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace pdf417 {
namespace {

Ref<BitMatrix> matrix(int width, int height) {
    ErrorHandler err;
    return Ref<BitMatrix>(new BitMatrix(width, height, err));
}

// All sixteen slots get a point at the origin, so the detector meets no null, and a slot it leaves
// alone still reads 0, 0. The tests put the outer ends of the guard patterns in 0 to 3, their
// inner ends in 4 to 7 and the corners of the codeword area in 12 to 15.
ArrayRef<Ref<ResultPoint>> vertices() {
    ArrayRef<Ref<ResultPoint>> v(16);
    for (int i = 0; i < 16; ++i) {
        v[i] = new ResultPoint(0.0f, 0.0f);
    }
    return v;
}

TEST(PDF417DetectorTest, CrossingPoints) {
    Ref<BitMatrix> m = matrix(100, 50);
    struct Case {
        const char* name;
        float a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y;
        const char* error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first pair is x = 10 and y = 5, which meet at 10, 5. The nearly parallel line drifts
    // 0.0001 in 40 rows, so it reaches x = 10 only some four million rows above the matrix. The
    // line below the last row crosses near y = 60.1 in a matrix of height 50. Ordered comparisons
    // with NaN are false, so a range check must be written to refuse it.
    const Case cases[] = {
        {"crossing inside", 10, 0, 10, 40, 0, 5, 90, 5, ""},
        {"parallel", 10, 0, 10, 40, 20, 0, 20, 40, "PDF:Detector: cannot find the crossing of parallel lines!"},
        // Nearly parallel: a huge but finite crossing, far outside.
        {"nearly parallel", 10, 0, 10, 40, 20, 0, 20.0001f, 40, "PDF:Detector: crossing points out of region!"},
        {"outside to the left", 10, 0, 10, 40, -30, 0, -30.5f, 40, "PDF:Detector: crossing points out of region!"},
        {"below the last row", 10, 0, 10, 40, 0, 60, 90, 61, "PDF:Detector: crossing points out of region!"},
        {"not a number", nan, 0, 10, 40, 0, 5, 90, 5, "PDF:Detector: crossing points out of region!"},
    };
    for (const Case& c : cases) {
        ArrayRef<Ref<ResultPoint>> v = vertices();
        v[4] = new ResultPoint(c.a1x, c.a1y);
        v[5] = new ResultPoint(c.a2x, c.a2y);
        v[8] = new ResultPoint(c.b1x, c.b1y);
        v[10] = new ResultPoint(c.b2x, c.b2y);
        ErrorHandler err = Detector::findCrossingPoint(v, 12, 4, 5, 8, 10, m);
        EXPECT_EQ(err.getErrorMessage(), c.error) << c.name;
        if (*c.error == '\0') {
            EXPECT_FLOAT_EQ(v[12]->getX(), 10.0f);
            EXPECT_FLOAT_EQ(v[12]->getY(), 5.0f);
        } else {
            // A failed call leaves the target slot untouched.
            EXPECT_FLOAT_EQ(v[12]->getX(), 0.0f) << c.name;
        }
    }
}

TEST(PDF417DetectorTest, WideBarSearchStaysInsideTheMatrix) {
    // Black up to the right edge: the next thin bar is never found, and the
    // search looks just past the last column, on the last row.
    const int width = 20;
    const int height = 12;
    Ref<BitMatrix> m = matrix(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            m->set(x, y);
        }
    }
    ArrayRef<Ref<ResultPoint>> v = vertices();
    v[0] = new ResultPoint(0.0f, static_cast<float>(height - 1));
    v[4] = new ResultPoint(17.0f, static_cast<float>(height - 1));
    // The start pattern lies between v[0] and v[4] at one pixel a module, its wide bar is 8 of the
    // 17 modules, and the point found goes to v[8]. The last argument is the row step, -1 for
    // upwards.
    Detector::findWideBarTopBottom(m, v, 0, 0, 8, 17, -1);
    EXPECT_GE(v[8]->getX(), 0.0f);
    EXPECT_LT(v[8]->getX(), static_cast<float>(width));
    EXPECT_GE(v[8]->getY(), 0.0f);
    EXPECT_LT(v[8]->getY(), static_cast<float>(height));

    // A wide bar of rows 2..8 with a thin bar beside it that ends with it:
    // the search ends on the top and the bottom row of the bar.
    Ref<BitMatrix> bar = matrix(40, 12);
    for (int y = 2; y <= 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bar->set(x, y);
        }
        bar->set(9, y);
    }
    ArrayRef<Ref<ResultPoint>> w = vertices();
    w[0] = new ResultPoint(0.0f, 6.0f);
    w[4] = new ResultPoint(17.0f, 6.0f);
    Detector::findWideBarTopBottom(bar, w, 0, 0, 8, 17, -1);
    EXPECT_FLOAT_EQ(w[8]->getY(), 2.0f);
    // The same start points serve the other direction; the call overwrites w[8], so the first
    // answer is checked before it.
    Detector::findWideBarTopBottom(bar, w, 0, 0, 8, 17, 1);
    EXPECT_FLOAT_EQ(w[8]->getY(), 8.0f);
}

TEST(PDF417DetectorTest, GuardPatternsMustSpanTwoRows) {
    Ref<BitMatrix> m = matrix(60, 40);
    // Only the left pattern's height varies, one row against two; the right one spans twenty. Two
    // rows pass this check but may still fail a later one, so the test rules out this message
    // only.
    for (float apart : {1.0f, 2.0f}) {
        ArrayRef<Ref<ResultPoint>> v = vertices();
        v[4] = new ResultPoint(10.0f, 10.0f);
        v[5] = new ResultPoint(10.0f, 10.0f + apart);
        v[6] = new ResultPoint(40.0f, 10.0f);
        v[7] = new ResultPoint(40.0f, 30.0f);
        ErrorHandler err = Detector::correctVertices(m, v, false);
        if (apart < 2.0f) {
            EXPECT_EQ(err.getErrorMessage(), "Cannot find enough PDF417 guard patterns!");
        } else {
            EXPECT_NE(err.getErrorMessage(), "Cannot find enough PDF417 guard patterns!");
        }
    }
}

TEST(PDF417DetectorTest, GuardPatternAfterAQuietZone) {
    // White quiet zone, then 81111113 at two pixels a module, then a bar.
    Ref<BitMatrix> m = matrix(60, 1);
    const int runs[] = {8, 1, 1, 1, 1, 1, 1, 3};
    int x = 7;
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 2 * runs[i]; ++k, ++x) {
            if (i % 2 == 0) {
                m->set(x, 0);
            }
        }
    }
    // The pattern ends in a three-module space, and this bar closes it; without it the space would
    // run on to the edge of the row.
    m->set(x, 0);
    const int start[] = {8, 1, 1, 1, 1, 1, 1, 3};
    ArrayRef<int> counters(8);
    ArrayRef<int> found = Detector::findGuardPattern(m, 0, 0, 60, false, start, 8, counters);
    ASSERT_FALSE(found.empty());
    // The result is a half-open range, 7 up to 7 + 2 * 17 = 41: the white pixels in front are
    // skipped and the closing bar is not part of it.
    EXPECT_EQ(found[0], 7);
    EXPECT_EQ(found[1], x);
}

TEST(PDF417DetectorTest, MeasuresAndLinesMatrixSize) {
    ArrayRef<Ref<ResultPoint>> v = vertices();
    // Start pattern 17 modules, stop pattern 18, at exactly one pixel each.
    v[0] = new ResultPoint(0.0f, 0.0f);
    v[4] = new ResultPoint(17.0f, 0.0f);
    v[1] = new ResultPoint(0.0f, 9.0f);
    v[5] = new ResultPoint(17.0f, 9.0f);
    v[6] = new ResultPoint(51.0f, 0.0f);
    v[2] = new ResultPoint(69.0f, 0.0f);
    v[7] = new ResultPoint(51.0f, 9.0f);
    v[3] = new ResultPoint(69.0f, 9.0f);
    // The outer and inner points are 17 pixels apart on the left and 18 on the right, the module
    // counts of the two patterns, so each side measures one pixel a module.
    EXPECT_FLOAT_EQ(Detector::computeModuleWidth(v), 1.0f);
    Ref<ResultPoint> tl(new ResultPoint(17.0f, 0.0f));
    Ref<ResultPoint> tr(new ResultPoint(51.0f, 0.0f));
    Ref<ResultPoint> bl(new ResultPoint(17.0f, 90.0f));
    Ref<ResultPoint> br(new ResultPoint(51.0f, 90.0f));
    // 51 - 17 = 34 modules are two characters of 17. The width is rounded to whole characters,
    // while the height of 90 is not.
    EXPECT_EQ(Detector::computeDimension(tl, tr, bl, br, 1.0f), 34);
    EXPECT_EQ(Detector::computeYDimension(tl, tr, bl, br, 1.0f), 90);
    // 25 modules round to 17, 26 to 34.
    Ref<ResultPoint> tr25(new ResultPoint(42.0f, 0.0f));
    Ref<ResultPoint> br25(new ResultPoint(42.0f, 90.0f));
    // 42 - 17 = 25 modules are 1.47 characters, rounded down to one.
    EXPECT_EQ(Detector::computeDimension(tl, tr25, bl, br25, 1.0f), 17);

    testing::GreyRaster grey;
    grey.width = 100;
    grey.height = 120;
    grey.pixels.assign(static_cast<size_t>(grey.width) * grey.height, 255);
    Detector detector(testing::binarizedBitmap(grey, 0));
    ArrayRef<Ref<ResultPoint>> corners = vertices();
    corners[12] = new ResultPoint(10.0f, 10.0f);
    corners[14] = new ResultPoint(60.0f, 10.0f);
    corners[13] = new ResultPoint(10.0f, 100.0f);
    corners[15] = new ResultPoint(60.0f, 100.0f);
    ErrorHandler err;
    Ref<BitMatrix> lines = detector.sampleLines(corners, 34, 90, err);
    ASSERT_TRUE(lines) << err.getErrorMessage();
    // The lines matrix lies on its side: its width is the 90 of the y dimension times 8, its
    // height the 34 modules times 4.
    EXPECT_EQ(lines->getWidth(), 720);
    EXPECT_EQ(lines->getHeight(), 136);
}

// Start and stop patterns of one-pixel modules on every row with bars between
// them, in a white margin: a codeword area of about `width` modules.
testing::GreyRaster guardedRows(int width, int height) {
    testing::GreyRaster grey;
    grey.width = width;
    grey.height = height;
    grey.pixels.assign(static_cast<size_t>(width) * height, 255);
    const int start[] = {8, 1, 1, 1, 1, 1, 1, 3};
    const int stop[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
    std::vector<bool> row(static_cast<size_t>(width), false);
    int x = 10;
    bool dark = true;
    for (int run : start) {
        for (int i = 0; i < run; ++i) {
            row[static_cast<size_t>(x++)] = dark;
        }
        dark = !dark;
    }
    // Leaves ten white columns on the right and 18 for the stop pattern. The codeword area starts
    // at 10 + 17 = 27, so a width of 600 gives it 572 - 27 = 545 modules.
    const int stopAt = width - 10 - 18;
    for (int i = 0; x < stopAt; ++i, ++x) {
        // Filler bars of uneven width. The column at i = 0 is dark, which closes the three-module
        // space at the end of the start pattern.
        row[static_cast<size_t>(x)] = (i / (1 + i % 3)) % 2 == 0;
    }
    x = stopAt;
    dark = true;
    for (int run : stop) {
        for (int i = 0; i < run; ++i) {
            row[static_cast<size_t>(x++)] = dark;
        }
        dark = !dark;
    }
    for (int y = 10; y < height - 10; ++y) {
        for (int column = 0; column < width; ++column) {
            if (row[static_cast<size_t>(column)]) {
                grey.pixels[static_cast<size_t>(y) * width + column] = 0;
            }
        }
    }
    return grey;
}

TEST(PDF417DetectorTest, CodewordAreaWiderThanAnySymbolIsNotSampled) {
    // Within the widest symbol's area the lines are sampled; far beyond it
    // the detector stops before it builds a lines matrix of 32 bits a module.
    struct Case {
        int width;
        bool sampled;
    };
    // A PDF417 row holds at most 30 data columns and two indicators, 32 * 17 = 544 modules. The
    // 545 modules drawn at width 600 round to that, while 1400 leaves 1345.
    for (const Case& c : {Case{600, true}, Case{1400, false}, Case{4000, false}}) {
        Detector detector(testing::binarizedBitmap(guardedRows(c.width, 80), 2));
        Ref<DetectorResult> result;
        ErrorHandler err = detector.detect(ReaderHints(), result);
        if (c.sampled) {
            ASSERT_TRUE(result) << c.width << ": " << err.getErrorMessage();
            EXPECT_LE(result->dimension, Detector::MAX_DIMENSION);
        } else {
            EXPECT_FALSE(result) << c.width;
            EXPECT_EQ(err.getErrorMessage(), "Bad dimension.") << c.width;
        }
    }
}

TEST(PDF417DetectorTest, EmptyAndTinyImagesFindNothing) {
    for (int size : {1, 7, 40}) {
        testing::GreyRaster grey;
        grey.width = size;
        grey.height = size;
        // Size 40 is solid black, 1 and 7 are white. An image of one colour has no guard pattern,
        // and the two small ones are narrower than the 17 modules of one anyway.
        grey.pixels.assign(static_cast<size_t>(size) * size, size == 40 ? 0 : 255);
        Detector detector(testing::binarizedBitmap(grey, 0));
        Ref<DetectorResult> result;
        ErrorHandler err = detector.detect(ReaderHints(), result);
        EXPECT_NE(err.getErrorCode(), 0) << size;
        EXPECT_FALSE(result) << size;
    }
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode
