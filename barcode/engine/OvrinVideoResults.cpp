// The video-mode parts of the result protocol: the frame cache, the
// reduction of equal texts and the classification of results.
#include <cstddef>

#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/PackageBox.h"

void OvrinDecode::ReduceEqualTexts(std::vector<OVRIN_RESULT>& results) {
    size_t i = 0;
    while (i < results.size()) {
        bool removedFirst = false;
        size_t j = i + 1;
        while (j < results.size()) {
            const OVRIN_RESULT& a = results[i];
            const OVRIN_RESULT& b = results[j];
            if ((a.frameDistance == 0 && b.frameDistance == 0) || a.info.text != b.info.text) {
                ++j;
                continue;
            }
            if (a.frameDistance > b.frameDistance) {
                results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
                removedFirst = true;
                break;
            }
            results.erase(results.begin() + static_cast<std::ptrdiff_t>(j));
        }
        // The result now at i has not been compared with the later ones yet.
        if (!removedFirst) ++i;
    }
}

int OvrinDecode::ClassifyVideoResults(std::vector<OVRIN_RESULT>& results, int32_t /*needed*/, int32_t /*report*/) {
    if (!useAi_ || !video_) return -1;
    if (!initialised_ || !detectorLoaded_) return -2;
    if (!resultsReady_) return -3;
    // The recent-text lists stay empty, so no result was seen before.
    for (OVRIN_RESULT& result : results) result.info.videoStatus = 0;
    return 0;
}

int OvrinDecode::UpdateFrameCache(std::vector<OvrinBox>& slot) {
    slot.clear();
    if (!useAi_) return -1;
    if (!initialised_ || !detectorLoaded_) return -2;
    if (!resultsReady_) return -3;
    for (const OvrinProcessPackage& package : packages_) {
        if (package.cls == 0) continue;
        slot.push_back(packageBox(package));
    }
    return 0;
}
