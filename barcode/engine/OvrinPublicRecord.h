#pragma once

#include <cstdint>

#include "barcode/engine/OvrinBox.h"
#include "barcode/engine/OvrinResultInfo.h"

// The public record of a code track, and an entry of a track's result
// filter, which remembers such records newest first.
struct OvrinPublicRecord {
    int32_t hasBox = 0;
    OvrinBox box;
    int32_t hasInfo = 0;
    OvrinResultInfo info;
    float confidence = 0;
    // The engine's scan counter when the record was made.
    int32_t frameNumber = 0;
    int32_t frameDistance = 0;
};
