#pragma once

#include <cstdint>

// One detection of the code detector, in pixels of the scanned image.
struct VornInfo {
    // 1 QR Code, 2 own 2D code, 3 PDF417, 4 one-dimensional, 5 Data Matrix.
    int32_t label = 0;
    float score = 0;
    // Top-left corner and size; the box may reach past the image.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
