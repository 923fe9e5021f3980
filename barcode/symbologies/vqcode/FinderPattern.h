// One bullseye finder pattern of the own round 2D code as a finder saw it:
// centre, module size and how often it was observed.
#pragma once

#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace vqcode {

class FinderPattern : public ResultPoint {
public:
    FinderPattern(float x, float y, float moduleSize);

    float getModuleSize() const { return estimatedModuleSize; }
    int getCount() const { return count; }
    // Label pairs as the shared candidate order ranks them; (0, 3) is normal.
    void setLabelA(int value) { labelA = value; }
    void setLabelB(int value) { labelB = 3 + value; }
    int getLabelA() const { return labelA; }
    int getLabelB() const { return labelB; }

    // Whether an observation at row i, column j of this module size is this
    // pattern: within moduleSize both ways, with a similar module size.
    bool isNear(float moduleSize, float i, float j) const;
    // This pattern with one more observation; position and size are averaged
    // over the first three observations only.
    Ref<FinderPattern> mergeEstimate(float i, float j, float newModuleSize) const;

private:
    float estimatedModuleSize;
    int count;
    int labelA;
    int labelB;
};

}  // namespace vqcode
}  // namespace bcode
