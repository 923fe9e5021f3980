/*
 * Chooses the scales at which each package is decoded and their order, and writes them as text.
 * Up-sampling picks small packages first; down-sampling then handles only those still without
 * steps. With both switches off, no steps are added.
 */
#include "barcode/engine/ScalePlan.h"

#include <cstdio>
#include <utility>

namespace {

constexpr int kOneDimensionalClass = 1;

bool isSquareClass(int cls) { return cls == 2 || cls == 3 || cls == 5; }

void appendStep(OvrinProcessPackage& package, float scale) {
    ScaleStep step;
    step.scale = scale;
    package.steps.push_back(step);
}

}  // namespace

void planScaleSteps(std::vector<OvrinProcessPackage>& packages, const OvrinTuning& tuning) {
    if (tuning.upsample) {
        for (OvrinProcessPackage& package : packages) {
            const int limit = isSquareClass(package.cls) ? tuning.squareLimit : tuning.otherLimit;
            // One short side is enough: with the default limit of 200, a class 2 package of 250 x
            // 190 gets scales 1 and 2.
            if (package.width < limit || package.height < limit) {
                appendStep(package, 1.0f);
                appendStep(package, 2.0f);
            }
        }
    }
    if (tuning.downsample) {
        for (OvrinProcessPackage& package : packages) {
            if (!package.steps.empty()) continue;
            const double halfWidth = package.width * 0.5;
            const double halfHeight = package.height * 0.5;
            // Both sides must exceed 160 pixels for the half scale.
            if (halfWidth > 80 && halfHeight > 80) appendStep(package, 0.5f);
            appendStep(package, 1.0f);
            // Half scale stays first only for large packages: 600 x 500 halves to 300 x 250 and is
            // swapped to 1, then 0.5.
            if (package.steps.size() == 2 &&
                ((halfWidth < 320 && halfHeight < 320) || package.cls == kOneDimensionalClass)) {
                std::swap(package.steps[0], package.steps[1]);
            }
        }
    }
}

std::string stepText(const std::vector<ScaleStep>& steps) {
    std::string text;
    for (const ScaleStep& step : steps) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(step.scale));
        if (!text.empty()) text += '|';
        text += number;
    }
    return text;
}
