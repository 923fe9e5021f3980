#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "barcode/engine/OvrinDetectionPass.h"
#include "support/testing/ManualClock.h"

namespace ovrin::testing {

// One detection as the detector reports it: its label (1 QR Code, 2 own 2D
// code, 3 PDF417, 4 one-dimensional, 5 Data Matrix), its box and score.
struct ScriptedDetection {
    int32_t label = 1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float score = 1.0f;
};

// Stands in for the detector: every scan takes the next scripted list of
// detections (none once the script is used up) and makes one package per
// detection whose reader class is enabled, with the crop of its clamped box
// (no thresholds, margins or transposing). The detector's time passes as one
// step of the test's clock between the start and the stop of the engine's
// detector stopwatch.
class ScriptedDetectionPass : public OvrinDetectionPass {
public:
    explicit ScriptedDetectionPass(vantel::testing::ManualClock& clock) : clock_(&clock) {}

    void addScan(std::vector<ScriptedDetection> detections, int detectorMs);
    int scansRun() const { return scansRun_; }

    void Detect(const unsigned char* grey, int width, int height, bool filter, const OvrinDetectionContext& context,
                std::vector<OvrinProcessPackage>& packages) override;

private:
    struct Scan {
        std::vector<ScriptedDetection> detections;
        int detectorMs = 0;
    };

    vantel::testing::ManualClock* clock_;
    std::deque<Scan> script_;
    int scansRun_ = 0;
};

}  // namespace ovrin::testing
