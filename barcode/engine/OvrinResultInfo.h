#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OvrinPoint {
    float x = 0;
    float y = 0;
    bool operator==(const OvrinPoint&) const = default;
};

// The engine's description of one decoded symbol.
struct OvrinResultInfo {
    int32_t formatIndex = 0;
    std::string formatName;
    std::string text;
    std::string textCharset;
    // The result points in the scanned image's coordinates.
    std::vector<OvrinPoint> points;
    // The result's version number and its reserved value.
    int32_t values[2] = {-1, -1};
    // "", then the result's error-correction level and last-segment mode,
    // then the step text of the package that decoded it.
    std::string strings[4] = {"", "0", "", ""};
    // The result's engine values: scale x 100, detector and super-resolution
    // milliseconds.
    int32_t numbers[3] = {0, 0, 0};
    uint8_t repeat = 0;
    // 0 new, 1 repeated, 2 seen before.
    int32_t videoStatus = 0;
};
