/*
 * Matches a new sighting against a known centre and averages the two, taking i as the row and j as
 * the column.
 */
#include "barcode/symbologies/qrcode/detector/AlignmentPattern.h"

#include <cmath>

namespace bcode {
namespace qrcode {

AlignmentPattern::AlignmentPattern(float x, float y, float estimatedModuleSize)
    : ResultPoint(x, y), estimatedModuleSize(estimatedModuleSize) {}

bool AlignmentPattern::isNear(float moduleSize, float i, float j) const {
    if (std::fabs(i - getY()) <= moduleSize && std::fabs(j - getX()) <= moduleSize) {
        // For a stored size of 3, a module size of 6 still passes, but 6.5 does not.
        const float sizeDiff = std::fabs(moduleSize - estimatedModuleSize);
        return sizeDiff <= 1.0f || sizeDiff <= estimatedModuleSize;
    }
    return false;
}

// The newest sighting gets half the weight, however many were merged before.
Ref<AlignmentPattern> AlignmentPattern::mergeEstimate(float i, float j, float newModuleSize) const {
    return Ref<AlignmentPattern>(new AlignmentPattern((getX() + j) / 2.0f, (getY() + i) / 2.0f,
                                                      (estimatedModuleSize + newModuleSize) / 2.0f));
}

}  // namespace qrcode
}  // namespace bcode
