// The detector's place in the scan: the installed detection pass (the
// detector net's, or a test's) finds the packages that feed the code tracks.
#include <exception>
#include <utility>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/engine/OvrinDecode.h"

// Passing null uninstalls the pass: ObjDetect then returns 0 without touching its packages, and
// UpdateFrameCache refuses with -2 when AI is on.
void OvrinDecode::SetDetectionPass(std::shared_ptr<OvrinDetectionPass> pass) {
    detectionPass_ = std::move(pass);
    detectorLoaded_ = detectionPass_ != nullptr;
}

// Returns 0 both when no pass is installed and when the pass ran, so 0 does not prove that
// detection took place; -1 means the pass threw.
int OvrinDecode::ObjDetect(const unsigned char* grey, int width, int height, std::vector<OvrinProcessPackage>& packages,
                           bool filter) {
    if (!detectionPass_) return 0;
    OvrinDetectionContext context;
    context.classMask = classMask_;
    context.video = video_;
    context.detectorWatch = &detectorWatch_;
    context.minInputSize = tuning_.minInputSize;
    context.probabilityThreshold = tuning_.probabilityThreshold;
    context.videoScoreThreshold = tuning_.videoScoreThreshold;
    context.detections = &detections_;
    int status = 0;
    try {
        detectionPass_->Detect(grey, width, height, filter, context, packages);
    } catch (const std::exception& e) {
        bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:ObjDetect->VonrDetect exception:%s",
                          __FILE__, __func__, __LINE__, e.what());
        // The pass writes straight into both lists through the arguments and the context, so a
        // throw can leave them half filled; emptying them keeps partial detections from later
        // stages.
        packages.clear();
        detections_.clear();
        status = -1;
    }
    if (timing_ && !packages.empty()) cropped_ = true;
    if (timing_) detectorMs_ = detectorWatch_.Elapsed();
    return status;
}
