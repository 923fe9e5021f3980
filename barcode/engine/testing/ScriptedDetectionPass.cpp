/*
 * Plays back prepared detections in place of a real detector. Tests queue scans with addScan, and
 * each Detect call takes one from the front, advances the manual clock by its time and turns its
 * accepted detections into cropped packages appended to the caller's list.
 */
#include "barcode/engine/testing/ScriptedDetectionPass.h"

#include <algorithm>
#include <utility>

#include "barcode/engine/CropRegion.h"
#include "barcode/engine/DetectorLabel.h"

namespace ovrin::testing {

void ScriptedDetectionPass::addScan(std::vector<ScriptedDetection> detections, int detectorMs) {
    script_.push_back(Scan{std::move(detections), detectorMs});
}

void ScriptedDetectionPass::Detect(const unsigned char* grey, int width, int height, bool /*filter*/,
                                   const OvrinDetectionContext& context, std::vector<OvrinProcessPackage>& packages) {
    ++scansRun_;
    // Stays empty with 0 ms once the script has run out; the call is still counted and the
    // stopwatch still started and stopped.
    Scan scan;
    if (!script_.empty()) {
        scan = std::move(script_.front());
        script_.pop_front();
    }
    if (context.detectorWatch != nullptr) context.detectorWatch->Start();
    // Widened before multiplying, since 3000000 ms times 1000 would overflow a 32-bit int.
    clock_->advance(static_cast<int64_t>(scan.detectorMs) * 1000);
    if (context.detectorWatch != nullptr) context.detectorWatch->Stop();

    for (const ScriptedDetection& d : scan.detections) {
        const int32_t cls = readerClassForLabel(d.label);
        // Drops labels without a reader class and classes whose bit is not set in the context's
        // mask.
        if (cls == 0 || (context.classMask & (1u << cls)) == 0) continue;
        // The crop rectangle as the detector pass cuts it with no margin:
        // the far edge is measured from the clamped near one.
        const int x0 = std::max(0, d.x);
        const int y0 = std::max(0, d.y);
        // For x = -10 and width 50 in a wide picture, the crop runs from 0 to 50, while boxX1
        // below is taken from the unclamped x and becomes 40.
        const int x1 = std::min(width - 1, x0 + d.width);
        const int y1 = std::min(height - 1, y0 + d.height);
        OvrinProcessPackage package;
        // A non-zero return means no crop was made, so that detection yields no package.
        if (CropRegion(grey, width, height, x0, y0, x1, y1, package) != 0) continue;
        package.cls = cls;
        package.cropX = x0;
        package.cropY = y0;
        package.boxX0 = std::max(0, d.x);
        package.boxY0 = std::max(0, d.y);
        package.boxX1 = std::min(d.x + d.width, width - 1);
        package.boxY1 = std::min(d.y + d.height, height - 1);
        package.score = d.score;
        packages.push_back(std::move(package));
    }
}

}  // namespace ovrin::testing
