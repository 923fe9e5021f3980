// What a detector hands its decoder: the sampled module matrix and the points
// where the symbol was found.
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {

class DetectorResult : public Counted {
public:
    DetectorResult(Ref<BitMatrix> bits, ArrayRef<Ref<ResultPoint>> points, int dimension, float moduleSize);

    Ref<BitMatrix> getBits() const { return bits; }
    ArrayRef<Ref<ResultPoint>> getPoints() const { return points; }
    Ref<Counted> getAuxiliary() const { return auxiliary; }
    void setAuxiliary(Ref<Counted> object) { auxiliary = object; }

    // Side of the symbol in modules as sampled (0 when the detector gives none).
    int dimension;
    // Module size a detector may attach (0 when none).
    float moduleSize;

private:
    Ref<BitMatrix> bits;
    Ref<Counted> auxiliary;
    ArrayRef<Ref<ResultPoint>> points;
};

}  // namespace bcode
