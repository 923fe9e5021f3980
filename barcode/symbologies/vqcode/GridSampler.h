// Samples the own round code through a square grid of cells: the centre of
// every cell is mapped into the image and the pixel there is read. Binary
// sampling first refuses transforms that put the symbol's outline far
// outside the image or distort the square grid too much.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/PerspectiveTransform.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace vqcode {

class GridSampler {
public:
    static GridSampler& getInstance();

    // Null with a reader error in `err` on failure.
    Ref<BitMatrix> sampleGrid(Ref<BitMatrix> image, int dimension, Ref<PerspectiveTransform> transform,
                              float moduleSize, ErrorHandler& err);
    Ref<ByteMatrix> sampleGridGray(Ref<ByteMatrix> image, int dimension, Ref<PerspectiveTransform> transform,
                                   ErrorHandler& err);

    // Counts the points (x, y pairs) that lie more than one pixel outside a
    // width x height image and moves every outside point onto the border.
    // A point that is not finite counts as outside. -1 and a reader error for
    // an empty list.
    static int checkAndNudgePoints(int width, int height, std::vector<float>& points, ErrorHandler& err);

private:
    GridSampler() = default;
};

}  // namespace vqcode
}  // namespace bcode
