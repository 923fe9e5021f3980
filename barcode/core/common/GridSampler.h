// Reads the module grid of a symbol: maps the centre of every module through a
// transform into the image and copies the image's value there.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/PerspectiveTransform.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

class GridSampler {
public:
    // The single, stateless sampler of the process.
    static GridSampler& instance();

    // A dimension x dimension grid. Fails with "Over 30% points out of bounds."
    // once about 30 % of the module centres sampled so far fell outside the image.
    Ref<BitMatrix> sampleGrid(Ref<BitMatrix> image, int dimension, Ref<PerspectiveTransform> transform,
                              ErrorHandler& err);
    // A dimensionX x dimensionY grid (width dimensionX), without the 30 % limit.
    Ref<BitMatrix> sampleGrid(Ref<BitMatrix> image, int dimensionX, int dimensionY,
                              Ref<PerspectiveTransform> transform, ErrorHandler& err);

    // Counts the points of the (x, y) list that lie outside the image and
    // clamps every point onto it. A point beyond the tolerance of three module
    // columns, or one that is not a finite number, fails the whole list with
    // -1. Points inside stay as they are.
    static int checkAndNudgePoints(int width, int height, std::vector<float>& points, ErrorHandler& err);

private:
    GridSampler() = default;
};

}  // namespace bcode
