// The white rectangle around a symbol.
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/WhiteRectangleDetector.h"

namespace bcode {
namespace {

// Both ends are inclusive, so 30 to 69 gives a black square 40 modules a side. An end below the
// start, such as 0 and -1, leaves the matrix all white.
Ref<BitMatrix> square(int size, int from, int to) {
    ErrorHandler err;
    Ref<BitMatrix> matrix(new BitMatrix(size, err));
    if (to >= from) {
        matrix->setRegion(from, from, to - from + 1, to - from + 1, err);
    }
    return matrix;
}

// A side of 30 is refused and 31 is accepted. The constructor reports through the handler and
// still leaves an object, so detect() has to refuse again with an error of its own.
TEST(BcodeWhiteRectangleDetector, MinimumSize) {
    ErrorHandler err;
    WhiteRectangleDetector tooSmall(square(30, 0, -1), err);
    EXPECT_EQ(err.getErrorMessage(), "Invalid dimensions WhiteRectangleDetector");
    // A refused detector never walks the matrix.
    ErrorHandler again;
    EXPECT_TRUE(tooSmall.detect(again).empty());
    EXPECT_NE(again.getErrorCode(), 0);

    ErrorHandler ok;
    WhiteRectangleDetector smallest(square(31, 0, -1), ok);
    EXPECT_EQ(ok.getErrorCode(), 0);
}

TEST(BcodeWhiteRectangleDetector, NoFrame) {
    ErrorHandler err;
    Ref<BitMatrix> white = square(50, 0, -1);
    WhiteRectangleDetector onWhite(white, err);
    EXPECT_TRUE(onWhite.detect(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "No black point found on border");

    // A fresh handler, so the same message cannot be left over from the white case.
    ErrorHandler err2;
    WhiteRectangleDetector onBlack(square(50, 0, 49), err2);
    EXPECT_TRUE(onBlack.detect(err2).empty());
    EXPECT_EQ(err2.getErrorMessage(), "No black point found on border");
}

TEST(BcodeWhiteRectangleDetector, CornersOfABlackSquare) {
    ErrorHandler err;
    WhiteRectangleDetector detector(square(100, 30, 69), err);
    const std::vector<Ref<ResultPoint>> corners = detector.detect(err);
    ASSERT_EQ(corners.size(), 4u) << err.getErrorMessage();
    // Black covers 30 to 69 and each corner is moved one module inwards, giving 31 and 68. The
    // order is low x with low then high y, then high x the same way.
    const float expected[4][2] = {{31, 31}, {31, 68}, {68, 31}, {68, 68}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i]->getX(), expected[i][0]) << "corner " << i;
        EXPECT_EQ(corners[i]->getY(), expected[i][1]) << "corner " << i;
    }
}

TEST(BcodeWhiteRectangleDetector, BlackPointOnSegment) {
    ErrorHandler err;
    Ref<BitMatrix> matrix = square(40, 0, -1);
    matrix->set(10, 10);
    WhiteRectangleDetector detector(matrix, err);
    // The module at (10, 10) is black, yet a segment without length has no steps to test and finds
    // nothing.
    EXPECT_TRUE(detector.findBlackPointOnSegment(10, 10, 10, 10).empty()) << "length 0";
    Ref<ResultPoint> found = detector.findBlackPointOnSegment(5, 5, 15, 15);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found->getX(), 10.0f);
    EXPECT_EQ(found->getY(), 10.0f);
    // Leaves the matrix before any black module: stops at the first point outside.
    matrix->set(39, 0);
    // The first walk leaves the matrix at (-1, -1), the second at x = 40. The black module at (10,
    // 10) is behind both starting points.
    EXPECT_TRUE(detector.findBlackPointOnSegment(2, 2, -5, -5).empty());
    EXPECT_TRUE(detector.findBlackPointOnSegment(30, 10, 50, 10).empty());
}

// All edge points have x of at most 10, left of the middle at 20, which selects other one-module
// shifts than the inward ones of the black square. Results come in the order t, z, x, y: t (5,5)
// becomes (4,6), z (5,30) becomes (6,31), x (10,5) becomes (9,4) and y (10,30) becomes (11,29).
TEST(BcodeWhiteRectangleDetector, CornerOrderOnTheLeftHalf) {
    ErrorHandler err;
    WhiteRectangleDetector detector(square(40, 0, -1), err);
    Ref<ResultPoint> y(new ResultPoint(10, 30));
    Ref<ResultPoint> z(new ResultPoint(5, 30));
    Ref<ResultPoint> x(new ResultPoint(10, 5));
    Ref<ResultPoint> t(new ResultPoint(5, 5));
    const auto corners = detector.cornersFromEdges(y, z, x, t);
    const float expected[4][2] = {{4, 6}, {6, 31}, {9, 4}, {11, 29}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i]->getX(), expected[i][0]) << i;
        EXPECT_EQ(corners[i]->getY(), expected[i][1]) << i;
    }
}

}  // namespace
}  // namespace bcode
