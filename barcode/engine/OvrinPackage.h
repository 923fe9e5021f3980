#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/ArrayRef.h"

// One scale at which a package is decoded; the image stays empty until made.
struct ScaleStep {
    bcode::ArrayRef<unsigned char> image;
    int32_t width = 0;
    int32_t height = 0;
    float scale = 1;
};

// One region of the scanned image to decode.
struct OvrinProcessPackage {
    // width x height grey pixels, row-major, no padding.
    bcode::ArrayRef<unsigned char> image;
    int32_t width = 0;
    int32_t height = 0;
    // Reader class: 0 for the whole image, 1 to 5 from the detector.
    int32_t cls = 0;
    // The region's top-left pixel in the scanned image.
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t boxX0 = 0;
    int32_t boxY0 = 0;
    int32_t boxX1 = 0;
    int32_t boxY1 = 0;
    float score = 0;
    std::vector<ScaleStep> steps;
};
