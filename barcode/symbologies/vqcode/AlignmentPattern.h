// The fourth reference point of the own round 2D code: the solid disc near
// the corner the three finder patterns leave open, or an estimate of where
// it lies.
#pragma once

#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace vqcode {

class AlignmentPattern : public ResultPoint {
public:
    AlignmentPattern(float x, float y, float estimatedModuleSize)
        : ResultPoint(x, y), estimatedModuleSize(estimatedModuleSize) {}

    float getEstimatedModuleSize() const { return estimatedModuleSize; }

private:
    float estimatedModuleSize;
};

}  // namespace vqcode
}  // namespace bcode
