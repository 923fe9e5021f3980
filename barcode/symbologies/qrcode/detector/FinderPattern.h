// One of the three large corner squares of a QR symbol as the finder search
// saw it: centre, module size, how often it was seen and which runs of the
// 1:1:3:1:1 test were trusted.
#pragma once

#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace qrcode {

class FinderPattern : public ResultPoint {
public:
    FinderPattern(float x, float y, float estimatedModuleSize);

    // Whether an observation at row i, column j with this module size is the
    // same pattern: within moduleSize in both directions and of a similar size.
    bool isNear(float moduleSize, float i, float j) const;
    // The pattern with one more observation. Position and size are averaged
    // over at most the first three observations; labels start at their defaults.
    Ref<FinderPattern> mergeEstimate(float i, float j, float newModuleSize) const;

    int getCount() const { return count; }
    float getModuleSize() const { return estimatedModuleSize; }
    float getEstimatedModuleSize() const { return estimatedModuleSize; }
    // 0: all five runs of the row test were used; 1: the first outer run was
    // dropped; 2: the last one. Other values are ignored.
    void setLabelA(int value);
    // The same for the vertical re-check, stored as 3 + value.
    void setLabelB(int value);
    int getLabelA() const { return labelA; }
    int getLabelB() const { return labelB; }

private:
    float estimatedModuleSize;
    int count;
    int labelA;
    int labelB;
};

}  // namespace qrcode
}  // namespace bcode
