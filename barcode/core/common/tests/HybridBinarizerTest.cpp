// The hybrid binarizer: block statistics, 5 x 5 averaging, the small-image
// fallback and images narrower or lower than one block.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace {

using testing::MemoryLuminanceSource;

Ref<HybridBinarizer> hybrid(int width, int height, std::vector<uint8_t> pixels) {
    return Ref<HybridBinarizer>(
        new HybridBinarizer(Ref<LuminanceSource>(new MemoryLuminanceSource(width, height, std::move(pixels)))));
}

TEST(BcodeHybridBinarizer, UniformImages) {
    for (int grey : {0, 1, 128, 255}) {
        Ref<HybridBinarizer> binarizer = hybrid(48, 48, std::vector<uint8_t>(48 * 48, static_cast<uint8_t>(grey)));
        ErrorHandler err;
        Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
        ASSERT_FALSE(matrix.empty()) << grey << ": " << err.getErrorMessage();
        int black = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                black += matrix->get(x, y);
            }
        }
        EXPECT_EQ(black, grey == 0 ? 48 * 48 : 0) << "grey " << grey;
    }
}

TEST(BcodeHybridBinarizer, SmallImagesTakeTheGlobalHistogram) {
    // A uniform dark 39 x 100 image: the global histogram has no threshold, so the
    // hybrid binarizer reports that failure.
    Ref<HybridBinarizer> narrow = hybrid(39, 100, std::vector<uint8_t>(3900, 10));
    ErrorHandler err;
    EXPECT_TRUE(narrow->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "NotFound GlobalHistogramBinarizer");
    // At 40 x 40 the blocks are used: the same uniform grey is all white.
    Ref<HybridBinarizer> square = hybrid(40, 40, std::vector<uint8_t>(1600, 10));
    err.reset();
    EXPECT_FALSE(square->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorCode(), 0);
}

// Blocks of 31 pixels at 50, 32 at 150 and one at 100 have the mean 100: every
// block's black point and so every 5 x 5 average is 100, and the pixel equal
// to it is black.
TEST(BcodeHybridBinarizer, PixelEqualToTheAverageIsBlack) {
    std::vector<uint8_t> pixels(40 * 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int inBlock = (y % 8) * 8 + (x % 8);
            pixels[y * 40 + x] = inBlock == 0 ? 100 : (inBlock <= 31 ? 50 : 150);
        }
    }
    Ref<HybridBinarizer> binarizer = hybrid(40, 40, pixels);
    ASSERT_EQ(binarizer->getSubWidth(), 5);
    ASSERT_EQ(binarizer->getSubHeight(), 5);
    for (int by = 0; by < 5; ++by) {
        for (int bx = 0; bx < 5; ++bx) {
            EXPECT_EQ(binarizer->getBlock(bx, by).threshold, 100);
        }
    }
    ErrorHandler err;
    Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty());
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(matrix->get(x, y), pixels[y * 40 + x] <= 100) << x << "," << y;
        }
    }
}

TEST(BcodeHybridBinarizer, DynamicRangeLimit) {
    struct Case {
        int low, high;
        int threshold;
    };
    // Half the block at `low`, half at `high`; block (0, 0) has no neighbours.
    const Case cases[] = {
        {100, 124, 50},   // range 24: flat, min >> 1
        {100, 125, 112},  // range 25: contrasty, the mean (6400 >> 6 = 112)
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(48 * 48, 200);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                pixels[y * 48 + x] = x < 4 ? c.low : c.high;
            }
        }
        Ref<HybridBinarizer> binarizer = hybrid(48, 48, pixels);
        const BINARIZER_BLOCK& block = binarizer->getBlock(0, 0);
        EXPECT_EQ(block.min, c.low);
        EXPECT_EQ(block.max, c.high);
        EXPECT_EQ(block.sum, 32 * c.low + 32 * c.high);
        EXPECT_EQ(block.threshold, c.threshold) << "range " << c.high - c.low;
    }
}

TEST(BcodeHybridBinarizer, FlatBlockTakesItsNeighboursBlackPoint) {
    // The top block row and the left block column are contrasty (columns
    // alternating 100 and 125, black point 112); the rest is flat at 100
    // (min >> 1 = 50), except block (3, 3), which is flat at 200.
    std::vector<uint8_t> pixels(48 * 48, 100);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (y < 8 || x < 8) {
                pixels[y * 48 + x] = x % 2 == 0 ? 100 : 125;
            } else if (x >= 24 && x < 32 && y >= 24 && y < 32) {
                pixels[y * 48 + x] = 200;
            }
        }
    }
    Ref<HybridBinarizer> binarizer = hybrid(48, 48, pixels);
    EXPECT_EQ(binarizer->getBlock(0, 0).threshold, 112);
    EXPECT_EQ(binarizer->getBlock(1, 0).threshold, 112);
    EXPECT_EQ(binarizer->getBlock(0, 1).threshold, 112);
    // Darker than its neighbours' black point: takes it, and passes it on.
    EXPECT_EQ(binarizer->getBlock(1, 1).threshold, 112);
    EXPECT_EQ(binarizer->getBlock(2, 2).threshold, 112);
    // Not darker: keeps min >> 1.
    EXPECT_EQ(binarizer->getBlock(3, 3).threshold, 100);
}

TEST(BcodeHybridBinarizer, LastBlockIsPulledInside) {
    // 41 pixels wide: 6 block columns, the last one covering columns 33..40.
    std::vector<uint8_t> pixels(41 * 48);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 41; ++x) {
            pixels[y * 41 + x] = x >= 33 ? 200 : 100;
        }
    }
    Ref<HybridBinarizer> binarizer = hybrid(41, 48, pixels);
    EXPECT_EQ(binarizer->getSubWidth(), 6);
    EXPECT_EQ(binarizer->getSubHeight(), 6);
    EXPECT_EQ(binarizer->getBlock(5, 0).min, 200);
    EXPECT_EQ(binarizer->getBlock(5, 0).sum, 64 * 200);
    EXPECT_EQ(binarizer->getBlock(4, 0).min, 100);
    EXPECT_EQ(binarizer->getBlock(4, 0).max, 200);
}

// Images narrower or lower than a block: the statistics stay inside the image
// (the sanitizer build checks the reads) and describe the clipped block.
TEST(BcodeHybridBinarizer, ImagesSmallerThanABlock) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{1, 1}, {7, 7}, {3, 100}, {100, 5}, {8, 7}, {7, 8}};
    for (const auto& c : cases) {
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>(10 + i % 7);
        }
        Ref<HybridBinarizer> binarizer = hybrid(c.width, c.height, pixels);
        EXPECT_EQ(binarizer->getSubWidth(), (c.width + 7) / 8);
        EXPECT_EQ(binarizer->getSubHeight(), (c.height + 7) / 8);
        if (c.width <= 8 && c.height <= 8) {
            long long sum = 0;
            int low = 255;
            int high = 0;
            for (uint8_t p : pixels) {
                sum += p;
                low = std::min<int>(low, p);
                high = std::max<int>(high, p);
            }
            EXPECT_EQ(binarizer->getBlock(0, 0).sum, sum);
            EXPECT_EQ(binarizer->getBlock(0, 0).min, low);
            EXPECT_EQ(binarizer->getBlock(0, 0).max, high);
        }
        ErrorHandler err;
        Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
        if (matrix.empty()) {
            EXPECT_EQ(err.getErrorMessage(), "NotFound GlobalHistogramBinarizer");
        } else {
            EXPECT_EQ(matrix->getWidth(), c.width);
            EXPECT_EQ(matrix->getHeight(), c.height);
        }
    }
}

TEST(BcodeHybridBinarizer, MatrixIsComputedOnceAndRowsUseIt) {
    std::mt19937 random(3);
    std::vector<uint8_t> pixels(64 * 64);
    for (uint8_t& p : pixels) {
        p = static_cast<uint8_t>(random());
    }
    auto* grey = new MemoryLuminanceSource(64, 64, pixels);
    Ref<HybridBinarizer> binarizer(new HybridBinarizer(Ref<LuminanceSource>(grey)));
    ErrorHandler err;
    Ref<BitArray> row = binarizer->getBlackRow(5, Ref<BitArray>(), err);
    ASSERT_FALSE(row.empty());
    Ref<BitMatrix> first = binarizer->getBlackMatrix(err);
    EXPECT_EQ(binarizer->getBlackMatrix(err).get(), first.get());
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(row->get(x), first->get(x, 5));
    }
    // createBinarizer is the global-histogram one.
    Ref<Binarizer> child = binarizer->createBinarizer(binarizer->getLuminanceSource());
    EXPECT_EQ(dynamic_cast<HybridBinarizer*>(child.get()), nullptr);
    EXPECT_NE(dynamic_cast<GlobalHistogramBinarizer*>(child.get()), nullptr);
}

}  // namespace
}  // namespace bcode
