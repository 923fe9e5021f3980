// The binarizer base (cached matrices, rows, inversion) and the global
// histogram threshold.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/GlobalHistogramBinarizer.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace {

using testing::MemoryLuminanceSource;

Ref<MemoryLuminanceSource> source(int width, int height, std::vector<uint8_t> pixels) {
    return Ref<MemoryLuminanceSource>(new MemoryLuminanceSource(width, height, std::move(pixels)));
}

// Pixels with x < width / 2 get grey 20 and the rest 230, so an odd middle column is light. At 8
// greys per bucket these fall into buckets 2 and 28; with equal counts the valley is bucket 19, a
// black point of 152, so the left half comes out black.
Ref<MemoryLuminanceSource> halves(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] = x < width / 2 ? 20 : 230;
        }
    }
    return source(width, height, pixels);
}

// The inverted matrix is derived from a black matrix that must already exist. Asking too early
// gives an empty reference without an error, so a caller has to test the reference and not just
// the handler.
TEST(BcodeBinarizer, InvertedMatrixNeedsABlackMatrixFirst) {
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(halves(10, 10)));
    ErrorHandler err;
    EXPECT_TRUE(binarizer->getInvertedMatrix(err).empty());
    EXPECT_EQ(err.getErrorCode(), 0);

    Ref<BitMatrix> black = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(black.empty());
    Ref<BitMatrix> inverted = binarizer->getInvertedMatrix(err);
    ASSERT_FALSE(inverted.empty());
    ASSERT_EQ(inverted->getWidth(), 10);
    ASSERT_EQ(inverted->getHeight(), 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(black->get(x, y), x < 5);
            EXPECT_NE(inverted->get(x, y), black->get(x, y));
        }
    }
    // Kept: the same object again, even after a new black matrix.
    EXPECT_EQ(binarizer->getInvertedMatrix(err).get(), inverted.get());
    binarizer->getBlackMatrix(err);
    EXPECT_EQ(binarizer->getInvertedMatrix(err).get(), inverted.get());
}

// A passed row is filled in place when it is long enough for the image width; otherwise a new
// array comes back. At width 10 a row of 10 keeps its identity, while a row of 9 is replaced, so
// callers must go on with the returned row.
TEST(BcodeBinarizer, BlackRowReusesLongEnoughRows) {
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(halves(10, 4)));
    ErrorHandler err;
    Ref<BitArray> exact(new BitArray(10));
    Ref<BitArray> filled = binarizer->getBlackRow(2, exact, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(filled.get(), exact.get());
    EXPECT_TRUE(filled->get(4));
    EXPECT_FALSE(filled->get(5));

    Ref<BitArray> fresh = binarizer->getBlackRow(0, Ref<BitArray>(), err);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh->getSize(), 10);
    Ref<BitArray> replaced = binarizer->getBlackRow(0, Ref<BitArray>(new BitArray(9)), err);
    EXPECT_EQ(replaced->getSize(), 10);

    EXPECT_TRUE(binarizer->getBlackRow(4, exact, err).empty());
    EXPECT_EQ(err.getErrorMessage(), "Requested row is outside the image.");
}

// The base class refuses in two ways: getBlackMatrix returns an empty reference and leaves the
// handler clear, while getBlackRow also sets an error. The handler is shared, so the zero code has
// to be checked before the row call.
TEST(BcodeBinarizer, PlainBinarizerHasNoRowsAndSaysSo) {
    Ref<Binarizer> parent(new GlobalHistogramBinarizer(halves(10, 4)));
    Ref<Binarizer> plain(new Binarizer(halves(6, 3)));
    EXPECT_EQ(plain->getWidth(), 6);
    EXPECT_EQ(plain->getHeight(), 3);
    ErrorHandler err;
    EXPECT_TRUE(plain->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorCode(), 0);
    EXPECT_TRUE(plain->getBlackRow(0, Ref<BitArray>(), err).empty());
    EXPECT_NE(err.getErrorCode(), 0);
    EXPECT_TRUE(plain->createBinarizer(halves(2, 2))->getBlackMatrix(err).empty());

    // The call goes through the base type, so it shows that createBinarizer is overridden: the
    // child has its parent's kind but takes its size from the new source.
    Ref<Binarizer> child = parent->createBinarizer(halves(12, 12));
    EXPECT_NE(dynamic_cast<GlobalHistogramBinarizer*>(child.get()), nullptr);
    EXPECT_EQ(child->getWidth(), 12);
}

// The second peak search starts at bucket 0: a uniform image has no
// threshold only when its grey lies within two buckets of 0; a lighter one
// gets a black point far below its grey and comes out all white.
TEST(BcodeGlobalHistogramBinarizer, UniformImages) {
    // Grey 23 is the last one in bucket 2 (23 / 8), still too close to bucket 0.
    for (int grey : {0, 10, 23}) {
        Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(
            source(20, 20, std::vector<uint8_t>(400, static_cast<uint8_t>(grey)))));
        ErrorHandler err;
        EXPECT_TRUE(binarizer->getBlackMatrix(err).empty()) << grey;
        EXPECT_EQ(err.getErrorMessage(), "NotFound GlobalHistogramBinarizer");
        EXPECT_EQ(err.getHandlerType(), 0) << "the caller's plain handler keeps its own type";
    }
    // Grey 24 opens bucket 3, the first one far enough from 0; its valley is bucket 2, a black
    // point of 16. For 128 the black point is 88 and for 255 it is 168, each below the grey.
    for (int grey : {24, 128, 255}) {
        Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(
            source(20, 20, std::vector<uint8_t>(400, static_cast<uint8_t>(grey)))));
        ErrorHandler err;
        Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
        ASSERT_FALSE(matrix.empty()) << grey;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                ASSERT_FALSE(matrix->get(x, y)) << grey;
            }
        }
    }
}

// Only rows 1 to 4 and, in them, columns 2 to 7 of a 10 x 5 image are
// sampled: everything else is set to a value that would move the threshold.
TEST(BcodeGlobalHistogramBinarizer, SamplesFourRowsAndTheMiddleColumns) {
    // Grey 200 is in bucket 25. If the outer four columns of rows 1 to 4 were sampled too, their
    // 16 counts would outnumber the 12 each of 0 and 255, the valley would move to bucket 17 and
    // the black point to 136, and the 167 at (0, 0) would turn white.
    std::vector<uint8_t> pixels(50, 200);
    for (int y = 1; y <= 4; ++y) {
        for (int x = 2; x <= 7; ++x) {
            pixels[y * 10 + x] = x < 5 ? 0 : 255;
        }
    }
    // Unsampled row 0 holds the two values around the expected black point.
    pixels[0] = 167;
    pixels[1] = 168;
    Ref<MemoryLuminanceSource> grey = source(10, 5, pixels);
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(grey));
    ErrorHandler err;
    Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty()) << err.getErrorMessage();
    EXPECT_EQ(grey->rowsRequested(), (std::vector<int>{1, 2, 3, 4}));
    // Peaks in buckets 0 and 31, valley at 21: black point 168.
    EXPECT_TRUE(matrix->get(0, 0)) << "167 is below the black point";
    EXPECT_FALSE(matrix->get(1, 0)) << "a value equal to the black point stays white";
    EXPECT_FALSE(matrix->get(9, 4));
}

// The threshold is the valley bucket times 8. For peaks 4 and 7 with 10 counts each, the score (x
// - 4)^2 * (7 - x) * 10 is 40 at bucket 6 and 20 at bucket 5, which gives 6 * 8 = 48.
TEST(BcodeGlobalHistogramBinarizer, HistogramThreshold) {
    struct Case {
        std::vector<std::pair<int, int>> counts;  // bucket, count
        int blackPoint;                           // -1: no threshold
    };
    const std::vector<Case> cases = {
        {{{4, 10}, {7, 10}}, 48},          // 3 apart: accepted, valley at 6
        {{{4, 10}, {6, 10}}, -1},          // 2 apart: refused
        {{{0, 50}, {31, 50}}, 168},        // far apart: valley at 21
        {{}, -1},                          // empty histogram
        {{{10, 5}}, 56},                   // a single peak: the second is bucket 0
        {{{2, 5}}, -1},                    // a single peak next to bucket 0
        {{{3, 40}, {20, 5}, {28, 30}}, 0},  // filled in below
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Buckets a case doesn't list are not written here, so the cases rely on a new array
        // starting at zero.
        ArrayRef<int> buckets(GlobalHistogramBinarizer::BUCKET_COUNT);
        for (const auto& [bucket, count] : cases[i].counts) {
            buckets[bucket] = count;
        }
        int expected = cases[i].blackPoint;
        if (i == 6) {
            // Plain reference: first peak 3; second peak maximises
            // count * distance^2 (28: 30 * 625); valley maximises
            // (x - 3)^2 * (28 - x) * (40 - count).
            long long best = -1;
            for (int x = 27; x > 3; --x) {
                // The leading 1LL makes the whole product 64-bit. The 5 counts in bucket 20 decide
                // this case: it scores 289 * 8 * 35 = 80920 and loses to bucket 19 with 256 * 9 *
                // 40 = 92160, so 152 is expected. An empty bucket 20 would have won with 92480.
                const long long score = 1LL * (x - 3) * (x - 3) * (28 - x) * (40 - buckets[x]);
                if (score > best) {
                    best = score;
                    expected = x * 8;
                }
            }
        }
        ErrorHandler err;
        EXPECT_EQ(GlobalHistogramBinarizer::computeHistogramThreshold(buckets, err), expected) << "case " << i;
        EXPECT_EQ(err.failed(), expected < 0) << "case " << i;
    }
}

TEST(BcodeGlobalHistogramBinarizer, EveryBlackMatrixCallRecomputes) {
    Ref<MemoryLuminanceSource> grey = halves(10, 10);
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(grey));
    ErrorHandler err;
    Ref<BitMatrix> first = binarizer->getBlackMatrix(err);
    // Both references stay alive until the comparison; had the first matrix been released, the
    // second could occupy the same address.
    Ref<BitMatrix> second = binarizer->getBlackMatrix(err);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(grey->matrixCalls(), 2);
    // Rows come from the matrix already computed.
    binarizer->getBlackRow(3, Ref<BitArray>(), err);
    EXPECT_EQ(grey->matrixCalls(), 2);
}

// Without a matrix, a request for one row computes and keeps the whole black matrix, hence four
// sampled rows and one matrix read. Row 7 is then served from it.
TEST(BcodeGlobalHistogramBinarizer, FirstRowBinarizesOnce) {
    Ref<MemoryLuminanceSource> grey = halves(10, 10);
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(grey));
    ErrorHandler err;
    Ref<BitArray> row = binarizer->getBlackRow(3, Ref<BitArray>(), err);
    ASSERT_FALSE(row.empty()) << err.getErrorMessage();
    EXPECT_TRUE(row->get(4));
    EXPECT_FALSE(row->get(5));
    EXPECT_EQ(grey->matrixCalls(), 1);
    EXPECT_EQ(grey->rowCalls(), 4) << "one histogram";
    binarizer->getBlackRow(7, row, err);
    EXPECT_EQ(grey->matrixCalls(), 1);
}

TEST(BcodeGlobalHistogramBinarizer, SourceFailuresAreReported) {
    Ref<MemoryLuminanceSource> grey = halves(10, 10);
    // The image has 10 rows, but reads from row 4 on fail, so the error arises while the histogram
    // is being sampled and has to reach the caller with its message intact.
    grey->refuseRowsFrom(4);
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(grey));
    ErrorHandler err;
    EXPECT_TRUE(binarizer->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "Requested row is outside the image.");

    Ref<GlobalHistogramBinarizer> empty(new GlobalHistogramBinarizer(source(0, 3, {})));
    err.reset();
    EXPECT_TRUE(empty->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "Both dimensions must be greater than 0");
}

// A very wide image: sampled counts in one bucket far beyond what 32-bit
// valley scores could hold.
TEST(BcodeGlobalHistogramBinarizer, VeryWideImage) {
    const int width = 400000;
    // The sampled middle of each of the four rows holds 200000 light and 40000 dark pixels, so
    // bucket 31 counts 800000. The valley score at bucket 21 is 21^2 * 10 * 800000, about 3.5
    // billion, which exceeds a signed 32-bit integer.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 5, 250);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < width / 10; ++x) {
            pixels[static_cast<size_t>(y) * width + width / 2 + x] = 5;
        }
    }
    Ref<GlobalHistogramBinarizer> binarizer(new GlobalHistogramBinarizer(source(width, 5, pixels)));
    ErrorHandler err;
    Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty()) << err.getErrorMessage();
    EXPECT_TRUE(matrix->get(width / 2, 2));
    EXPECT_FALSE(matrix->get(width / 2 - 1, 2));
}

}  // namespace
}  // namespace bcode
