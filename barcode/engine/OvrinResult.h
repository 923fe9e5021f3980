#pragma once

#include <cstdint>
#include <vector>

#include "barcode/engine/OvrinResultInfo.h"

// The public result record that OvrinDecode::GetResults hands out.
struct OVRIN_RESULT {
    int32_t id = 0;
    int32_t cls = 0;
    // The track's detection box, or without the detector the bounding box of
    // the info points.
    std::vector<OvrinPoint> corners;
    float score = 0;
    OvrinResultInfo info;
    float confidence = 0;
    int32_t frameDistance = 0;
};
