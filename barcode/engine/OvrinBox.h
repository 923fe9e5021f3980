#pragma once

#include <cstdint>
#include <vector>

#include "barcode/engine/OvrinResultInfo.h"

// A code region's box: its reader class, four corners clockwise from the top
// left, and the detector's score.
struct OvrinBox {
    int32_t cls = 0;
    std::vector<OvrinPoint> corners;
    float score = 0;
};
