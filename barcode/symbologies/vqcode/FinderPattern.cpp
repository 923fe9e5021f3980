/*
 * Decides whether a sighting belongs to a known bullseye and folds it into a fresh pattern object,
 * leaving the old one unchanged.
 */
#include "barcode/symbologies/vqcode/FinderPattern.h"

#include <cmath>

namespace bcode {
namespace vqcode {

FinderPattern::FinderPattern(float x, float y, float moduleSize)
    : ResultPoint(x, y), estimatedModuleSize(moduleSize), count(1), labelA(0), labelB(3) {}

bool FinderPattern::isNear(float moduleSize, float i, float j) const {
    if (std::fabs(i - getY()) <= moduleSize && std::fabs(j - getX()) <= moduleSize) {
        const float sizeDiff = std::fabs(moduleSize - estimatedModuleSize);
        // A known size of 4 takes a sighting of size 7 (difference 3) but not one of 9 (difference
        // 5).
        return sizeDiff <= 1.0f || estimatedModuleSize >= sizeDiff;
    }
    return false;
}

Ref<FinderPattern> FinderPattern::mergeEstimate(float i, float j, float newModuleSize) const {
    const int combined = count + 1;
    Ref<FinderPattern> merged;
    if (combined > 3) {
        merged = new FinderPattern(getX(), getY(), estimatedModuleSize);
    } else {
        const float c = static_cast<float>(combined);
        // The old value weighs as much as its count: x 10 seen twice and a sighting at 13 give 11.
        merged = new FinderPattern((count * getX() + j) / c, (count * getY() + i) / c,
                                   (count * estimatedModuleSize + newModuleSize) / c);
    }
    merged->count = combined;
    return merged;
}

}  // namespace vqcode
}  // namespace bcode
