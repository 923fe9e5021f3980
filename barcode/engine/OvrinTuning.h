#pragma once

#include <cstdint>

// The engine's tuning values in one record: the constructor takes the
// defaults below and the scale rules of "./global.ini"; tests set their own.
struct OvrinTuning {
    // A detection continues a code track above this box overlap.
    float trackOverlap = 0.68f;
    // Video mode: detections scoring below this are dropped.
    float videoScoreThreshold = 0.3f;
    // Video mode: tracks kept besides the unmatched ones.
    int32_t trackLimit = 4;
    // A track that went more scans than this without a package is removed.
    int32_t missingScanLimit = 1;
    // Non-zero: public results go through each track's result filter.
    int32_t filterSwitch = 3;
    int32_t filterCapacity = 5;
    int32_t stabilityMinimum = 3;
    int32_t countHistoryLength = 3;
    int32_t frameGap = 5;
    // GetResults hands out at most this many results.
    int32_t resultLimit = 3;

    // Scale rules ("./global.ini").
    bool upsample = true;
    bool downsample = true;
    // Size limits for the up-sampling steps: QR Code, own 2D code and Data
    // Matrix packages, then all others.
    int32_t squareLimit = 200;
    int32_t otherLimit = 300;
    // Square root of the area below which scale 2 uses super resolution.
    int32_t superResolutionLimit = 160;
    float probabilityThreshold = 0.3f;
    int32_t minInputSize = 400;

    // The defaults with the scale rules as "./global.ini" gives them.
    static OvrinTuning fromGlobalIni();
};
