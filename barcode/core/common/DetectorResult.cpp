/*
 * Stores a detector's findings as given; the auxiliary object starts empty and is attached
 * separately through its setter.
 */
#include "barcode/core/common/DetectorResult.h"

namespace bcode {

DetectorResult::DetectorResult(Ref<BitMatrix> bits, ArrayRef<Ref<ResultPoint>> points, int dimension,
                               float moduleSize)
    : dimension(dimension), moduleSize(moduleSize), bits(bits), points(points) {}

}  // namespace bcode
