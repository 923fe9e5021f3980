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
                std::mt19937 cell(seed * 7919u + static_cast<unsigned>((y / block) * 1000) + static_cast<unsigned>(bx));
                blockRow[bx] = static_cast<uint8_t>(cell() & 0xFF);
            }
        }
        for (int x = 0; x < width; ++x) {
            raster.pixels[static_cast<size_t>(y) * width + x] = blockRow[static_cast<size_t>(x / block)];
        }
    }
    return raster;
}

void applyGradient(GreyRaster& image, double left, double right, double bottom) {
    for (int y = 0; y < image.height; ++y) {
        const double vertical = 1.0 + (bottom - 1.0) * y / std::max(1, image.height - 1);
        for (int x = 0; x < image.width; ++x) {
            const double horizontal = left + (right - left) * x / std::max(1, image.width - 1);
            uint8_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
            pixel = static_cast<uint8_t>(std::clamp(std::lround(pixel * horizontal * vertical), 0L, 255L));
        }
    }
}

void addNoise(GreyRaster& image, double sigma, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (uint8_t& pixel : image.pixels) {
        pixel = static_cast<uint8_t>(std::clamp(std::lround(pixel + noise(random)), 0L, 255L));
    }
}

}  // namespace testing
}  // namespace bcode
