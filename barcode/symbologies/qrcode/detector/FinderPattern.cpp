/*
 * Decides whether a new sighting belongs to a known finder pattern and folds it in by building a
 * new object, leaving the old one unchanged.
 */
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"

#include <cmath>

namespace bcode {
namespace qrcode {

FinderPattern::FinderPattern(float x, float y, float estimatedModuleSize)
    : ResultPoint(x, y), estimatedModuleSize(estimatedModuleSize), count(1), labelA(0), labelB(3) {}

bool FinderPattern::isNear(float moduleSize, float i, float j) const {
    if (std::fabs(i - getY()) <= moduleSize && std::fabs(j - getX()) <= moduleSize) {
        const float sizeDiff = std::fabs(moduleSize - estimatedModuleSize);
        // The first limit matters for sizes below 1: a stored 0.5 still accepts 1.5. A stored 4
        // accepts up to 8.
        return sizeDiff <= 1.0f || sizeDiff <= estimatedModuleSize;
    }
    return false;
}

Ref<FinderPattern> FinderPattern::mergeEstimate(float i, float j, float newModuleSize) const {
    const int combinedCount = count + 1;
    Ref<FinderPattern> merged;
    if (combinedCount <= 3) {
        const float n = static_cast<float>(combinedCount);
        const float c = static_cast<float>(count);
        // Weighted by earlier sightings: x 10 seen twice, then 13, gives (2 * 10 + 13) / 3 = 11.
        merged = new FinderPattern((c * getX() + j) / n, (c * getY() + i) / n,
                                   (c * estimatedModuleSize + newModuleSize) / n);
    } else {
        merged = new FinderPattern(getX(), getY(), estimatedModuleSize);
    }
    merged->count = combinedCount;
    return merged;
}

void FinderPattern::setLabelA(int value) {
    if (value >= 0 && value <= 2) {
        labelA = value;
    }
}

// Takes 0 to 2, not the stored 3 to 5, so copying a label needs getLabelB() - 3.
void FinderPattern::setLabelB(int value) {
    if (value >= 0 && value <= 2) {
        labelB = 3 + value;
    }
}

}  // namespace qrcode
}  // namespace bcode
