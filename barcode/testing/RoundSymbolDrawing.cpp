/*
 * Paints grey test pictures by asking, for points in each pixel, whether the geometry there is
 * dark. Both functions start from a white raster. The symbol drawing maps picture points back into
 * module coordinates, which leaves no gaps under rotation, and averages nine samples; the bullseye
 * drawing tests just the pixel centre and so has hard edges.
 */
#include "barcode/testing/RoundSymbolDrawing.h"

#include <cmath>

namespace vqtest {

// Flattened, so that the inline geometry above runs optimized here even
// where a test compiled without optimization emits its own copy of it.
[[gnu::flatten]] bcode::testing::GreyRaster drawSymbol(int width, int height, const Placement& p, unsigned seed,
                                                       double alignmentDiameter) {
    bcode::testing::GreyRaster image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int dark = 0;
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    double u = 0.0, v = 0.0;
                    // The samples lie at 1/6, 1/2 and 5/6 of the pixel in both directions,
                    // symmetric about its centre, so the edges are not shifted.
                    toSymbol(p, x + (sx + 0.5) / 3.0, y + (sy + 0.5) / 3.0, u, v);
                    dark += darkAt(u, v, seed, alignmentDiameter) ? 1 : 0;
                }
            }
            // Nine dark samples give 0, none gives 255, and four give 255 - 113 = 142.
            image.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(255 - (255 * dark) / 9);
        }
    }
    return image;
}

bcode::testing::GreyRaster drawBullseyes(int width, int height, const std::vector<Bullseye>& targets) {
    bcode::testing::GreyRaster image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (const Bullseye& b : targets) {
                const double r = std::hypot(x + 0.5 - b.x, y + 0.5 - b.y) / b.module;
                // Radii are in modules: at 6 pixels a module the disc reaches 3 pixels and the
                // ring runs from 10.2 to 15. Targets only add black, so overlapping ones do not
                // erase each other.
                if (r < 0.5 || (r >= 1.7 && r < 2.5)) {
                    image.pixels[static_cast<size_t>(y) * width + x] = 0;
                }
            }
        }
    }
    return image;
}

}  // namespace vqtest
