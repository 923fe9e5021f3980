#pragma once

#include <cstdint>
#include <vector>

#include "barcode/engine/OvrinPackage.h"
#include "barcode/engine/OvrinStopwatch.h"
#include "barcode/engine/VornInfo.h"

// What the engine lends its detection pass for one scan.
struct OvrinDetectionContext {
    // The engine's reader classes: a detection whose class is not in it
    // makes no package.
    uint32_t classMask = 0;
    bool video = false;
    // Started and stopped around the detector itself; the engine reads the
    // detector time from it when timing is on.
    OvrinStopwatch* detectorWatch = nullptr;
    // The detector's input area for still pictures, as the side of a square.
    int32_t minInputSize = 400;
    // Video mode: detections below it make no package.
    float probabilityThreshold = 0.3f;
    // Video mode with the filter flag: detector rows below it are dropped.
    float videoScoreThreshold = 0.3f;
    // When set, receives every detection of the scan (before the class mask
    // and the package rules), highest score first.
    std::vector<VornInfo>* detections = nullptr;
};

// The detector's part of a scan: finds code regions in the grey image and
// appends one package per accepted detection (class, crop, clamped box and
// score; no scale steps). The engine runs it when AI is on and one is
// installed; it may throw, the engine then scans no package.
class OvrinDetectionPass {
public:
    virtual ~OvrinDetectionPass() = default;
    virtual void Detect(const unsigned char* grey, int width, int height, bool filter,
                        const OvrinDetectionContext& context, std::vector<OvrinProcessPackage>& packages) = 0;
};
