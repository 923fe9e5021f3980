// The fast-window and simple-adaptive binarizers against direct window means
// computed pixel by pixel (no integral images, no running sums).
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace {

using testing::MemoryLuminanceSource;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// run and platform. The cast keeps the low eight bits, which covers all grey values from 0 to 255.
std::vector<uint8_t> randomPixels(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (uint8_t& p : pixels) {
        p = static_cast<uint8_t>(random());
    }
    return pixels;
}

Ref<LuminanceSource> binarizerSource(int width, int height, const std::vector<uint8_t>& pixels) {
    return Ref<LuminanceSource>(new MemoryLuminanceSource(width, height, pixels));
}

// Fast window by definition: block (bx, by) against the mean of the window
// rows/columns [6b + 6 - c, 6b + c) clipped to the image.
std::vector<uint8_t> fastWindowReference(const std::vector<uint8_t>& g, int width, int height, int c) {
    // Starts all white. The block loops run over whole blocks only, so the columns and rows left
    // over after division by 6 are never written and stay white.
    std::vector<uint8_t> out(g.size(), 0);
    for (int by = 0; by < height / 6; ++by) {
        for (int bx = 0; bx < width / 6; ++bx) {
            // The window reaches c - 6 pixels past the block on each side. With c = 12, block 2
            // covers rows 12 to 17 and averages rows 6 to 23, while block 0 is clipped to rows 0
            // to 11.
            const int top = std::max(0, 6 * by + 6 - c);
            const int bottom = std::min(height, 6 * by + c);
            const int left = std::max(0, 6 * bx + 6 - c);
            const int right = std::min(width, 6 * bx + c);
            long long sum = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    sum += g[static_cast<size_t>(y) * width + x];
                }
            }
            // Divides by the clipped area, not the full one, so windows at the border are not
            // darkened by missing pixels. The division rounds down: with a true mean of 10.9, a
            // pixel of 10 is compared with 10 and stays white.
            const long long mean = sum / ((right - left) * (bottom - top));
            for (int y = 6 * by; y < 6 * by + 6; ++y) {
                for (int x = 6 * bx; x < 6 * bx + 6; ++x) {
                    out[static_cast<size_t>(y) * width + x] = g[static_cast<size_t>(y) * width + x] < mean;
                }
            }
        }
    }
    return out;
}

// Simple adaptive by definition: the mean of the edge-extended window.
std::vector<uint8_t> boxFilterReference(const std::vector<uint8_t>& g, int width, int height) {
    // Finds the smallest power of two, from 16 up to 256, that is at least an eighth of the side
    // rounded up. A side of 128 gives 16 and keeps log 4; 129 gives 17 and needs log 5.
    auto sideLog = [](int side) {
        int log = 4;
        while (log < 8 && (1 << log) < ((side + 7) >> 3)) {
            ++log;
        }
        return log;
    };
    const int windW = 1 << sideLog(width);
    const int windH = 1 << sideLog(height);
    // The window's sum, edges repeated, in two passes: each row's window of
    // columns first, then those row sums down the window of rows (the same
    // integer sum as adding every pixel of the window, a twentieth of the work).
    std::vector<long long> rowSums(g.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            long long sum = 0;
            // The window has an even width, so it is not centred: for 16 it runs from x - 8 to x +
            // 7. Columns outside the image are clamped to the edge, so the edge pixel is added
            // once for every missing column.
            for (int wx = x - windW / 2; wx < x + windW / 2; ++wx) {
                sum += g[static_cast<size_t>(y) * width + std::clamp(wx, 0, width - 1)];
            }
            rowSums[static_cast<size_t>(y) * width + x] = sum;
        }
    }
    std::vector<uint8_t> out(g.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            long long sum = 0;
            for (int wy = y - windH / 2; wy < y + windH / 2; ++wy) {
                sum += rowSums[static_cast<size_t>(std::clamp(wy, 0, height - 1)) * width + x];
            }
            // Black means more than 3 below the window mean, tested by multiplying so that no
            // rounding enters. For a 16 x 16 window a pixel of 100 is black when the sum exceeds
            // 103 * 256 = 26368. The long long factor comes first, so the products are computed in
            // 64 bits.
            out[static_cast<size_t>(y) * width + x] = (g[static_cast<size_t>(y) * width + x] + 3LL) * windW * windH < sum;
        }
    }
    return out;
}

// Takes the expected picture row by row, nonzero for black. The ASSERT checks return from this
// helper only, so the calling test carries on with its next case.
void expectMatrix(const Ref<BitMatrix>& matrix, const std::vector<uint8_t>& expected, int width, int height) {
    ASSERT_FALSE(matrix.empty());
    ASSERT_EQ(matrix->getWidth(), width);
    ASSERT_EQ(matrix->getHeight(), height);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The counter is raised only when the pixels differ, because && stops before it
            // otherwise. The first five mismatches are printed with their position and the rest
            // are only counted, which keeps a badly wrong picture readable.
            if (matrix->get(x, y) != (expected[static_cast<size_t>(y) * width + x] != 0) && ++mismatches <= 5) {
                ADD_FAILURE() << "module " << x << "," << y << " of " << width << "x" << height;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(BcodeFastWindowBinarizer, WindowGrowsWithTheImage) {
    // The pairs sit on both sides of each step: 92 is the last side with window 6 and 93 the first
    // with 12. The window grows by 6, a whole block, about every 92 pixels.
    const std::pair<int, int> steps[] = {{6, 6},     {92, 6},   {93, 12},  {184, 12}, {185, 18},
                                         {276, 18},  {277, 24}, {369, 24}, {370, 30}, {461, 30},
                                         {462, 36},  {1000, 66}};
    for (const auto& [side, window] : steps) {
        EXPECT_EQ(FastWindowBinarizer::windowSize(side), window) << side;
    }
}

TEST(BcodeFastWindowBinarizer, MatchesDirectWindowMeans) {
    struct Case {
        int width, height;
    };
    // 100 x 100 uses c = 12 and leaves columns and rows 96..99 white.
    const Case cases[] = {{100, 100}, {6, 6}, {131, 97}, {300, 200}, {97, 400}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> pixels = randomPixels(c.width, c.height, static_cast<unsigned>(c.width * 7 + c.height));
        Ref<FastWindowBinarizer> binarizer(new FastWindowBinarizer(binarizerSource(c.width, c.height, pixels)));
        ErrorHandler err;
        Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
        // The shorter side sets the window for both directions, so 97 x 400 uses the 12 that
        // belongs to 97.
        const int window = FastWindowBinarizer::windowSize(std::min(c.width, c.height));
        expectMatrix(matrix, fastWindowReference(pixels, c.width, c.height, window), c.width, c.height);
        // A second call must return the same matrix object, not an equal copy.
        EXPECT_EQ(binarizer->getBlackMatrix(err).get(), matrix.get()) << "computed once";
    }
}

// The mean of a flat picture is exactly 90, and 90 < 90 is false, so no pixel may turn black.
TEST(BcodeFastWindowBinarizer, PixelEqualToTheMeanIsWhite) {
    std::vector<uint8_t> pixels(100 * 100, 90);
    Ref<FastWindowBinarizer> binarizer(new FastWindowBinarizer(binarizerSource(100, 100, pixels)));
    ErrorHandler err;
    Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty());
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_FALSE(matrix->get(x, y));
        }
    }
}

TEST(BcodeFastWindowBinarizer, ImagesSmallerThanTheWindowTakeTheGlobalHistogram) {
    // Five columns are fewer than the smallest window of 6, so the other method takes over. A
    // single grey level gives it no two peaks to separate, and the caller gets an empty matrix and
    // that method's error.
    Ref<FastWindowBinarizer> uniform(new FastWindowBinarizer(binarizerSource(5, 100, std::vector<uint8_t>(500, 10))));
    ErrorHandler err;
    EXPECT_TRUE(uniform->getBlackMatrix(err).empty());
    EXPECT_EQ(err.getErrorMessage(), "NotFound GlobalHistogramBinarizer");

    std::vector<uint8_t> halves(5 * 100);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Two well separated grey levels give the histogram a valley between 10 and 240, so
            // column 1 turns black and column 2 stays white.
            halves[y * 5 + x] = x < 2 ? 10 : 240;
        }
    }
    Ref<FastWindowBinarizer> split(new FastWindowBinarizer(binarizerSource(5, 100, halves)));
    // Clears the error left by the uniform picture before the handler is used again.
    err.reset();
    Ref<BitMatrix> matrix = split->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty()) << err.getErrorMessage();
    EXPECT_TRUE(matrix->get(1, 50));
    EXPECT_FALSE(matrix->get(2, 50));
    // createBinarizer() must return the same kind of binarizer, not the one used for small images.
    EXPECT_NE(dynamic_cast<FastWindowBinarizer*>(split->createBinarizer(split->getLuminanceSource()).get()), nullptr);
}

// Large enough that the integral image's sums pass 2^32: the window sums
// near the far corner must still be exact.
TEST(BcodeFastWindowBinarizer, IntegralSumsBeyond32Bits) {
    const int width = 4200;
    const int height = 4100;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 250);
    std::mt19937 random(11);
    // Random greys fill the last 400 rows and columns only; the rest is a flat 250. The blocks
    // compared below lie in this noisy corner, where pixels fall on both sides of their mean.
    for (int y = height - 400; y < height; ++y) {
        for (int x = width - 400; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(random() % 256);
        }
    }
    Ref<FastWindowBinarizer> binarizer(new FastWindowBinarizer(binarizerSource(width, height, pixels)));
    ErrorHandler err;
    Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
    ASSERT_FALSE(matrix.empty()) << err.getErrorMessage();
    const int c = FastWindowBinarizer::windowSize(height);
    int checked = 0;
    // Direct sums over large windows are slow, so every fourth block in each direction is checked
    // within the last 300 pixels. That is 13 x 13 = 169 blocks.
    for (int by = (height - 300) / 6; by < height / 6; by += 4) {
        for (int bx = (width - 300) / 6; bx < width / 6; bx += 4) {
            const int top = std::max(0, 6 * by + 6 - c);
            const int bottom = std::min(height, 6 * by + c);
            const int left = std::max(0, 6 * bx + 6 - c);
            const int right = std::min(width, 6 * bx + c);
            long long sum = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x) {
                    sum += pixels[static_cast<size_t>(y) * width + x];
                }
            }
            const long long mean = sum / ((right - left) * (bottom - top));
            for (int y = 6 * by; y < 6 * by + 6; ++y) {
                for (int x = 6 * bx; x < 6 * bx + 6; ++x) {
                    ASSERT_EQ(matrix->get(x, y), pixels[static_cast<size_t>(y) * width + x] < mean) << x << "," << y;
                }
            }
            ++checked;
        }
    }
    // Guards against loop bounds that would skip the comparisons and let the test pass without
    // checking anything.
    EXPECT_GT(checked, 100);
}

// Sides just below and above a power of two show where the window doubles: 256 gives log 5 and 257
// gives 6. From 1025 on the result stays at 8, however large the side.
TEST(BcodeSimpleAdaptiveBinarizer, WindowSides) {
    const std::pair<int, int> sides[] = {{1, 4},   {100, 4},  {128, 4},  {129, 5},  {256, 5},
                                         {257, 6}, {1000, 7}, {1024, 7}, {1025, 8}, {5000, 8}};
    for (const auto& [side, log] : sides) {
        EXPECT_EQ(SimpleAdaptiveBinarizer::windowLog(side), log) << side;
    }
}

TEST(BcodeSimpleAdaptiveBinarizer, MatchesDirectWindowMeans) {
    struct Case {
        int width, height;
    };
    // Some images are smaller than their window, so most of it is repeated edge: 1000 x 3 has a
    // window of 128 columns by 16 rows. 300 x 141 uses 64 by 32, which would expose swapped sides.
    const Case cases[] = {{1, 1}, {100, 100}, {37, 250}, {1000, 3}, {3, 7}, {300, 141}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> pixels = randomPixels(c.width, c.height, static_cast<unsigned>(c.width + 31 * c.height));
        Ref<SimpleAdaptiveBinarizer> binarizer(new SimpleAdaptiveBinarizer(binarizerSource(c.width, c.height, pixels)));
        ErrorHandler err;
        expectMatrix(binarizer->getBlackMatrix(err), boxFilterReference(pixels, c.width, c.height), c.width,
                     c.height);
        EXPECT_EQ(err.getErrorCode(), 0);
    }
}

// In a flat picture the edge-extended mean equals the pixel, and grey + 3 is never below grey. A
// single pixel is its own whole window, so it is white for the same reason, at grey 0 as well as
// 200.
TEST(BcodeSimpleAdaptiveBinarizer, UniformAndTinyImagesAreWhite) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{64, 64}}) {
        for (int grey : {0, 200}) {
            Ref<SimpleAdaptiveBinarizer> binarizer(new SimpleAdaptiveBinarizer(
                binarizerSource(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, grey))));
            ErrorHandler err;
            Ref<BitMatrix> matrix = binarizer->getBlackMatrix(err);
            ASSERT_FALSE(matrix.empty());
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_FALSE(matrix->get(x, y));
                }
            }
        }
    }
    Ref<SimpleAdaptiveBinarizer> binarizer(new SimpleAdaptiveBinarizer(binarizerSource(2, 2, {1, 2, 3, 4})));
    EXPECT_NE(dynamic_cast<SimpleAdaptiveBinarizer*>(binarizer->createBinarizer(binarizer->getLuminanceSource()).get()),
              nullptr);
}

}  // namespace
}  // namespace bcode
