// Detector pieces on small hand-made black matrices: the Bresenham transition
// count (end points outside the image included), point checks, the side sort,
// the sizing rules, the corner correction, and the failure when the calmest
// sides do not meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/symbologies/datamatrix/detector/Detector.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/MatrixFromRows.h"

namespace bcode {
namespace datamatrix {
namespace {

using bcode::testing::matrixFromRows;

Ref<ResultPoint> dmPoint(float x, float y) { return Ref<ResultPoint>(new ResultPoint(x, y)); }

TEST(DataMatrixDetectorTest, TransitionsAlongLinesInAndOutsideTheImage) {
    Ref<BitMatrix> bits = matrixFromRows({
        "..........",
        ".#.#.#.#..",
        "..........",
        "...####...",
        "..........",
    });
    Detector detector(bits);
    struct Case {
        float fromX, fromY, toX, toY;
        int transitions;
    };
    const Case cases[] = {
        {0, 1, 9, 1, 8},     // the dotted row
        {9, 1, 0, 1, 7},     // walked backwards: the end module (dark) is not read
        {0, 3, 9, 3, 2},     // the solid run
        {3, 0, 3, 4, 3},     // steep: down column 3, rows 0 to 3
        {-20, 3, 30, 3, 2},  // both ends far outside: outside reads white
        {5, -7, 5, 12, 4},   // steep and outside
        {-3.5f, 1, 2.9f, 1, 1},  // ends cut toward zero (-3 to 2), the last module not read
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detector.transitionsBetween(dmPoint(c.fromX, c.fromY), dmPoint(c.toX, c.toY))->getTransitions(),
                  c.transitions)
            << c.fromX << "," << c.fromY << " to " << c.toX << "," << c.toY;
    }
}

TEST(DataMatrixDetectorTest, PointChecksAndDistances) {
    ErrorHandler err;
    Ref<BitMatrix> bits(new BitMatrix(40, 30, err));
    Detector detector(bits);
    // Row 0 is no place for a corner, column 0 is.
    EXPECT_FALSE(detector.isValid(dmPoint(5, 0)));
    EXPECT_TRUE(detector.isValid(dmPoint(0, 5)));
    EXPECT_TRUE(detector.isValid(dmPoint(39.9f, 29.9f)));
    EXPECT_FALSE(detector.isValid(dmPoint(40, 5)));
    EXPECT_FALSE(detector.isValid(dmPoint(5, 30)));
    EXPECT_FALSE(detector.isValid(dmPoint(-0.1f, 5)));
    // Halves go to the even neighbour.
    EXPECT_EQ(Detector::distance(dmPoint(0, 0), dmPoint(2.5f, 0)), 2);
    EXPECT_EQ(Detector::distance(dmPoint(0, 0), dmPoint(3.5f, 0)), 4);
    EXPECT_EQ(Detector::distance(dmPoint(0, 0), dmPoint(3, 4)), 5);
}

TEST(DataMatrixDetectorTest, SizesFromTheDottedSides) {
    struct Case {
        int topTransitions, rightTransitions;
        int dimensionTop, dimensionRight;
        bool rectangular;
    };
    const Case cases[] = {
        {9, 10, 12, 12, false},                       // odd counts go up to even, then two more
        {16, 8, 18, 10, true},                        // 4 x 18 = 72 reaches 7 x 10 = 70
        {8, 16, 10, 18, true},                        // the same the other way round
        {14, 8, 16, 10, false},                       // 64 stays below 70: square, of the smaller side
        {15, 7, 18, 10, true},                        // 15 -> 16 -> 18, 7 -> 8 -> 10
        {5, 7, 8, 10, false},   {0, 0, 2, 2, false},  // an empty walk still gives a size, which the decoder refuses
    };
    for (const Case& c : cases) {
        const Detector::Sizing sizing = Detector::sizeFromTransitions(c.topTransitions, c.rightTransitions);
        EXPECT_EQ(sizing.dimensionTop, c.dimensionTop) << c.topTransitions << "/" << c.rightTransitions;
        EXPECT_EQ(sizing.dimensionRight, c.dimensionRight) << c.topTransitions << "/" << c.rightTransitions;
        EXPECT_EQ(sizing.rectangular, c.rectangular) << c.topTransitions << "/" << c.rightTransitions;
    }
    // After the correction a rectangular side gets no two more: transitions 15
    // and 7 give 16 columns by 8 rows.
    EXPECT_EQ(Detector::rectangularDimension(15), 16);
    EXPECT_EQ(Detector::rectangularDimension(7), 8);
    EXPECT_EQ(Detector::rectangularDimension(8), 8);
    // A square grid is the larger count plus one, raised to even.
    EXPECT_EQ(Detector::squareDimension(9, 10), 12);
    EXPECT_EQ(Detector::squareDimension(11, 9), 12);
    EXPECT_EQ(Detector::squareDimension(12, 12), 14);
}

TEST(DataMatrixDetectorTest, CornerCorrectionFallsBackWhenBothCandidatesLeaveTheImage) {
    ErrorHandler err;
    Ref<BitMatrix> bits(new BitMatrix(40, 30, err));
    Detector detector(bits);
    const Ref<ResultPoint> bottomLeft = dmPoint(0, 29);
    const Ref<ResultPoint> bottomRight = dmPoint(39, 29);
    const Ref<ResultPoint> topLeft = dmPoint(0, 1);
    // One module on from the top right runs past the right edge and one module
    // up runs above row 0: neither candidate is valid.
    const Ref<ResultPoint> topRight = dmPoint(39, 1);
    EXPECT_FALSE(detector.correctTopRight(bottomLeft, bottomRight, topLeft, topRight, 10));
    EXPECT_FALSE(detector.correctTopRightRectangular(bottomLeft, bottomRight, topLeft, topRight, 10, 10));
    // Further in, the step up lands on a valid point while the step right
    // still leaves the image: the valid one is taken.
    const Ref<ResultPoint> inside = dmPoint(39, 20);
    for (const Ref<ResultPoint>& corrected :
         {detector.correctTopRight(bottomLeft, bottomRight, topLeft, inside, 10),
          detector.correctTopRightRectangular(bottomLeft, bottomRight, topLeft, inside, 10, 10)}) {
        ASSERT_TRUE(corrected);
        EXPECT_FLOAT_EQ(corrected->getX(), 39.0f);
        EXPECT_LT(corrected->getY(), 20.0f);
    }
}

TEST(DataMatrixDetectorTest, SideSortIsStableAndTallyKeepsFirstCountOrder) {
    Ref<ResultPoint> a = dmPoint(0, 0);
    Ref<ResultPoint> b = dmPoint(1, 0);
    Ref<ResultPoint> c = dmPoint(0, 1);
    Ref<ResultPoint> d = dmPoint(1, 1);
    std::vector<Ref<ResultPointsAndTransitions>> sides = {
        Ref<ResultPointsAndTransitions>(new ResultPointsAndTransitions(a, b, 7)),
        Ref<ResultPointsAndTransitions>(new ResultPointsAndTransitions(a, c, 3)),
        Ref<ResultPointsAndTransitions>(new ResultPointsAndTransitions(b, d, 7)),
        Ref<ResultPointsAndTransitions>(new ResultPointsAndTransitions(c, d, 3)),
    };
    Detector::insertionSort(sides);
    EXPECT_EQ(sides[0]->getFrom(), a);  // a-c
    EXPECT_EQ(sides[1]->getFrom(), c);  // c-d
    EXPECT_EQ(sides[2]->getFrom(), a);  // a-b
    EXPECT_EQ(sides[3]->getFrom(), b);  // b-d

    Detector::CornerTally tally;
    for (const Ref<ResultPoint>& p : {c, a, d, c}) {
        Detector::increment(tally, p);
    }
    ASSERT_EQ(tally.size(), 3u);
    EXPECT_EQ(tally[0].first, c);
    EXPECT_EQ(tally[0].second, 2);
    EXPECT_EQ(tally[1].first, a);
    EXPECT_EQ(tally[2].first, d);
}

// A box whose two solid sides face each other has no corner shared by the two
// calmest sides.
TEST(DataMatrixDetectorTest, OppositeSolidSidesAreNotAFinder) {
    // 12 x 12 modules of 3 pixels with a 4-module quiet zone: rows 0 and 11
    // solid, columns 0 and 11 alternating.
    const int scale = 3;
    const int offset = 4 * scale;
    std::vector<std::string> rows(60, std::string(60, '.'));
    auto fill = [&](int mx, int my) {
        for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
                rows[static_cast<size_t>(offset + my * scale + dy)][static_cast<size_t>(offset + mx * scale + dx)] = '#';
            }
        }
    };
    for (int m = 0; m < 12; ++m) {
        fill(m, 0);
        fill(m, 11);
        if (m % 2 == 0) {
            fill(0, m);
            fill(11, m);
        }
    }
    for (bool transpose : {false, true}) {
        std::vector<std::string> picture = rows;
        if (transpose) {
            for (size_t y = 0; y < rows.size(); ++y) {
                for (size_t x = 0; x < rows.size(); ++x) {
                    picture[y][x] = rows[x][y];
                }
            }
        }
        Detector detector(matrixFromRows(picture));
        ErrorHandler err;
        EXPECT_FALSE(detector.detect(err)) << transpose;
        EXPECT_EQ(err.getErrorMessage(), "NotFound datamatrix") << transpose;
    }
}

TEST(DataMatrixDetectorTest, SamplesSquareAndRectangularSymbols) {
    struct Case {
        const char* size;
        int columns, rows;
    };
    for (const Case& c : {Case{"12x12", 12, 12}, Case{"16x48", 48, 16}, Case{"8x18", 18, 8}, Case{"8x32", 32, 8}}) {
        std::string error;
        const std::optional<testing::DmtxSymbol> symbol = testing::dmtxwriteSymbol("DM", 'a', c.size, &error);
        ASSERT_TRUE(symbol) << error;
        // Three pixels a module, a four-module quiet zone, drawn directly as a black matrix.
        const int scale = 3;
        const int margin = 4;
        std::vector<std::string> rows(static_cast<size_t>((c.rows + 2 * margin) * scale),
                                      std::string(static_cast<size_t>((c.columns + 2 * margin) * scale), '.'));
        for (int y = 0; y < c.rows * scale; ++y) {
            for (int x = 0; x < c.columns * scale; ++x) {
                if (symbol->grid.dark(x / scale, y / scale)) {
                    rows[static_cast<size_t>(y + margin * scale)][static_cast<size_t>(x + margin * scale)] = '#';
                }
            }
        }
        Detector detector(matrixFromRows(rows));
        ErrorHandler err;
        Ref<DetectorResult> result = detector.detect(err);
        ASSERT_TRUE(result) << c.size << ": " << err.getErrorMessage();
        Ref<BitMatrix> bits = result->getBits();
        ASSERT_EQ(bits->getWidth(), c.columns) << c.size;
        ASSERT_EQ(bits->getHeight(), c.rows) << c.size;
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.columns; ++x) {
                EXPECT_EQ(bits->get(x, y), symbol->grid.dark(x, y)) << c.size << " module " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace datamatrix
}  // namespace bcode
