#pragma once

#include <cstdint>
#include <vector>

#include "barcode/engine/OvrinPackage.h"
#include "barcode/engine/VornInfo.h"

// Which detections become packages.
struct DetectionPackageRules {
    // The engine's reader classes (bit 1 << class).
    uint32_t classMask = 0;
    // Video mode: detections below the probability threshold go, and so do
    // large QR and own-2D-code boxes that are not nearly certain (a code
    // filling much of a frame is more often a false hit than a code held to
    // the camera).
    bool video = false;
    float probabilityThreshold = 0.3f;
};

// Appends one package per accepted detection, in the detections' order: the
// crop of the box with a margin on every side (a share of the box by label,
// at least 15 pixels; the far edge measured from the clamped near one), its
// reader class, crop position, the box clamped to the picture and the score;
// no scale steps. A tall PDF417 or one-dimensional crop (more than 1.3 times
// as tall as wide) is transposed; the crop position stays its top-left
// corner. Detections whose crop misses the picture make no package. Returns
// the number of packages appended.
int packagesFromDetections(const unsigned char* grey, int width, int height, const std::vector<VornInfo>& detections,
                           const DetectionPackageRules& rules, std::vector<OvrinProcessPackage>& packages);

// The package image turned on its side: pixel (x, y) of the result is pixel
// (y, x) of the original, and width and height swap.
void transposePackage(OvrinProcessPackage& package);
