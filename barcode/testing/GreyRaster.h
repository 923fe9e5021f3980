#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bcode {
namespace testing {

// Grey test picture, row-major, 0 darkest.
struct GreyRaster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A picture of one grey level.
GreyRaster uniformRaster(int width, int height, uint8_t grey);

// A picture of independent, evenly spread grey levels, reproducible for one
// seed: nothing in it is a symbol.
GreyRaster randomRaster(int width, int height, unsigned seed);

// A picture of `block` x `block` squares of grey levels, each drawn from a
// generator seeded by `seed` and the square's place (so that the picture
// does not depend on the order it is drawn in).
GreyRaster blockNoiseRaster(int width, int height, int block, unsigned seed);

// The picture under a separable Gaussian blur of the given standard
// deviation (a kernel of three deviations each side), edges clamped.
GreyRaster gaussianBlurred(const GreyRaster& image, double sigma);

// Lighting that falls off across the picture: each pixel is multiplied by a
// factor going linearly from `left` at the left edge to `right` at the right
// edge, and from 1 at the top to `bottom` at the bottom.
void applyGradient(GreyRaster& image, double left, double right, double bottom);

// Adds Gaussian noise of the given standard deviation (clamped to 0..255),
// reproducibly for one seed.
void addNoise(GreyRaster& image, double sigma, unsigned seed);

}  // namespace testing
}  // namespace bcode
