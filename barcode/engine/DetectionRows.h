#pragma once

#include <vector>

#include "barcode/engine/VornInfo.h"

// The detector's input size for a picture. Still pictures (and video frames
// scanned with the filter flag) keep their aspect ratio and are scaled, up
// or down, to an area of about minInputSize squared (160,000 pixels for
// video); unfiltered video frames go in as 300 x 300. 0 x 0 when no input of
// at least one pixel each way comes out (a size below 1, a degenerate
// picture).
struct DetectorInputSize {
    int width = 0;
    int height = 0;
};
DetectorInputSize detectorInputSize(int width, int height, bool video, bool filter, int minInputSize);

// Floats in one detector row.
constexpr int kDetectionRowFloats = 6;

// Which detector rows become detections.
struct DetectionRowRules {
    // Video mode with the filter flag: rows scoring below the threshold go.
    bool dropLowScores = false;
    float videoScoreThreshold = 0.3f;
};

// The detector's rows (label, score, xmin, ymin, xmax, ymax; coordinates as
// fractions of its input) as detections in pixels of the width x height
// picture, highest score first (rows of equal score keep their order).
// `count` rows of `stride` floats (at least 6). Rows that name no code kind
// (a label outside 1..5), carry a score or coordinate that is not a number,
// or lie far outside the picture (a coordinate below -1 or above 2, or a
// pixel value no int holds) are skipped.
std::vector<VornInfo> detectionsFromRows(const float* rows, int count, int stride, int width, int height,
                                         const DetectionRowRules& rules);
