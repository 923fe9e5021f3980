// Geometric and noise distortions of test images, made by Pillow and NumPy in
// a separate /usr/bin/python3 process so that they are independent of the code
// under test.
#pragma once

#include <vector>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

struct Distortion {
    // Keystone: the top edge is narrowed by this fraction of the width
    // (0.15 = 15 %), the bottom edge keeps its width.
    double keystone = 0.0;
    // Rotation in degrees, counter-clockwise; the canvas grows to hold it.
    double rotationDegrees = 0.0;
    // Standard deviation of the Gaussian noise added to every pixel (0 to 255 scale).
    double noiseSigma = 0.0;
    // Seed of the noise generator, so that every run sees the same image.
    unsigned seed = 1;
};

// The image, keystoned, rotated and noisy in that order. Uncovered canvas
// takes the colour of the image's top-left pixel (its quiet zone).
GreyRaster distort(const GreyRaster& image, const Distortion& distortion);

// Each image distorted by its distortion, all in one Python process: its
// start and the imports of NumPy and Pillow cost more than a small picture's
// distortion.
std::vector<GreyRaster> distortAll(const std::vector<GreyRaster>& images, const std::vector<Distortion>& distortions);

}  // namespace testing
}  // namespace bcode
