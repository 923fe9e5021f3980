#include "barcode/testing/GreyRaster.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace bcode {
namespace testing {

GreyRaster renderGrid(const QrModuleGrid& grid, int scale, int margin, uint8_t dark, uint8_t light) {
    GreyRaster image;
    image.width = (grid.size + 2 * margin) * scale;
    image.height = image.width;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, light);
    for (int y = 0; y < grid.size; ++y) {
        for (int x = 0; x < grid.size; ++x) {
            if (!grid.dark(x, y)) {
                continue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const int px = (x + margin) * scale + dx;
                    const int py = (y + margin) * scale + dy;
                    image.pixels[static_cast<size_t>(py) * image.width + px] = dark;
                }
            }
        }
    }
    return image;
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
