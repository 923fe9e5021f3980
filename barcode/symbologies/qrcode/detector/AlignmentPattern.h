// The small square near the fourth corner of a QR symbol, or a candidate for
// the fourth reference point. A pattern at (0, 0) stands for "no fourth point".
#pragma once

#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace qrcode {

class AlignmentPattern : public ResultPoint {
public:
    AlignmentPattern(float x, float y, float estimatedModuleSize);

    // Same rule as FinderPattern::isNear.
    bool isNear(float moduleSize, float i, float j) const;
    // The midpoint of this pattern and the observation, sizes averaged.
    Ref<AlignmentPattern> mergeEstimate(float i, float j, float newModuleSize) const;

    float getEstimatedModuleSize() const { return estimatedModuleSize; }

private:
    float estimatedModuleSize;
};

}  // namespace qrcode
}  // namespace bcode
