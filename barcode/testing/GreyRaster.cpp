/*
 * Makes synthetic grey pictures and degrades them with blur, uneven light and noise. The
 * generators start from a uniform raster and overwrite its pixels, so its allocation fixes the
 * size for them all. Blurring returns a new picture, while the gradient and the noise change the
 * one passed in, so the order in which a test applies them affects the result. Random values come
 * from generators seeded inside each call, which leaves no state between calls.
 */
#include "barcode/testing/GreyRaster.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace bcode {
namespace testing {

GreyRaster uniformRaster(int width, int height, uint8_t grey) {
    GreyRaster image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), grey);
    return image;
}

GreyRaster randomRaster(int width, int height, unsigned seed) {
    GreyRaster image = uniformRaster(width, height, 0);
    std::mt19937 random(seed);
    for (uint8_t& pixel : image.pixels) {
        // The generator yields 32-bit values and the low byte is kept, so the 256 grey levels are
        // equally likely.
        pixel = static_cast<uint8_t>(random() & 0xFF);
    }
    return image;
}

// Flattened: the generator's members are templates that a test compiled
// without optimization instantiates too, and the linker may keep that copy
// of them; inlined here they run optimized.
[[gnu::flatten]] GreyRaster blockNoiseRaster(int width, int height, int block, unsigned seed) {
    GreyRaster raster = uniformRaster(width, height, 0);
    // A block's value is drawn once per block row: seeding a generator is
    // far dearer than copying its value.
    std::vector<uint8_t> blockRow(static_cast<size_t>((width + block - 1) / block));
    for (int y = 0; y < height; ++y) {
        if (y % block == 0) {
            for (size_t bx = 0; bx < blockRow.size(); ++bx) {
                // With seed 1, block row 2 and block column 3 the cell's seed is 7919 + 2000 + 3 =
                // 9922. Rows step by 1000, so the blocks of one picture have different seeds as
                // long as a row holds at most 1000 of them.
                std::mt19937 cell(seed * 7919u + static_cast<unsigned>((y / block) * 1000) + static_cast<unsigned>(bx));
                blockRow[bx] = static_cast<uint8_t>(cell() & 0xFF);
            }
        }
        for (int x = 0; x < width; ++x) {
            // A width of 10 with blocks of 4 needs three entries, as columns 8 and 9 read the
            // third. That is why the length of blockRow is rounded up.
            raster.pixels[static_cast<size_t>(y) * width + x] = blockRow[static_cast<size_t>(x / block)];
        }
    }
    return raster;
}

// Flattened: the clamps and the raster's accessors are inline templates a
// test compiled without optimization may also emit, unoptimized.
[[gnu::flatten]] GreyRaster gaussianBlurred(const GreyRaster& image, double sigma) {
    // A sigma of 1.5 gives radius 5 and eleven weights. Sigma must be above zero, because the
    // weights divide by its square.
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        kernel[k + radius] = std::exp(-(k * k) / (2.0 * sigma * sigma));
        sum += kernel[k + radius];
    }
    // Scales the weights to a sum of 1, so that an even area keeps its grey level instead of
    // growing brighter.
    for (double& k : kernel) k /= sum;
    const int w = image.width, h = image.height;
    // The horizontal pass keeps its results as doubles, so rounding happens once, after the
    // vertical pass.
    std::vector<double> tmp(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 0.0;
            for (int k = -radius; k <= radius; ++k) {
                // Beyond the border the nearest edge pixel is repeated: at x = 0, k = -2 reads
                // column 0. Counting outside pixels as 0 would darken the edges.
                v += kernel[k + radius] * image.at(std::clamp(x + k, 0, w - 1), y);
            }
            tmp[static_cast<size_t>(y) * w + x] = v;
        }
    }
    GreyRaster out = image;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 0.0;
            for (int k = -radius; k <= radius; ++k) {
                v += kernel[k + radius] * tmp[static_cast<size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
            }
            out.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    }
    return out;
}

void applyGradient(GreyRaster& image, double left, double right, double bottom) {
    for (int y = 0; y < image.height; ++y) {
        // For 101 rows and bottom 0.5, row 50 gets 1 - 0.5 * 50 / 100 = 0.75. The max keeps a
        // one-row picture from dividing by zero and leaves its factor at 1.
        const double vertical = 1.0 + (bottom - 1.0) * y / std::max(1, image.height - 1);
        for (int x = 0; x < image.width; ++x) {
            const double horizontal = left + (right - left) * x / std::max(1, image.width - 1);
            uint8_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            // Factors may exceed 1: a pixel of 200 times 1.5 is 300 and stops at 255, where the
            // bare cast would wrap it to 44.
            pixel = static_cast<uint8_t>(std::clamp(std::lround(pixel * horizontal * vertical), 0L, 255L));
        }
    }
}

// The standard leaves the algorithm of normal_distribution open, so a seed repeats its picture
// with one standard library but not necessarily with another. Because of the clamp, a pixel at 255
// can only stay or get darker, and one at 0 only stay or get lighter.
void addNoise(GreyRaster& image, double sigma, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (uint8_t& pixel : image.pixels) {
        pixel = static_cast<uint8_t>(std::clamp(std::lround(pixel + noise(random)), 0L, 255L));
    }
}

}  // namespace testing
}  // namespace bcode
