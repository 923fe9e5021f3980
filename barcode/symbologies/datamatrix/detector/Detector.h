#pragma once

#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/PerspectiveTransform.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/symbologies/datamatrix/detector/ResultPointsAndTransitions.h"

namespace bcode {
namespace datamatrix {

// Finds one Data Matrix symbol in a black matrix: the white rectangle around
// the dark area gives four points, the two sides with the fewest colour
// changes are the solid "L" of the finder, the dotted sides give the module
// counts, and the grid is sampled through a perspective transform. Square and
// rectangular symbols.
class Detector : public Counted {
public:
    // Counts per corner point, in the order the points were first counted so
    // that the outcome never depends on where objects live in memory.
    using CornerTally = std::vector<std::pair<Ref<ResultPoint>, int>>;

    // The first module counts of the top and right sides, and whether the
    // symbol is taken as rectangular.
    struct Sizing {
        int dimensionTop = 0;
        int dimensionRight = 0;
        bool rectangular = false;
    };

    explicit Detector(Ref<BitMatrix> image);

    // The sampled grid and the points topLeft, bottomLeft, topRight,
    // bottomRight; empty with an error on failure.
    Ref<DetectorResult> detect(ErrorHandler& err);

    virtual Ref<PerspectiveTransform> createTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                      Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                                      int dimensionX, int dimensionY);

    // Colour changes along the line (Bresenham walk); modules outside the
    // image read as white.
    Ref<ResultPointsAndTransitions> transitionsBetween(Ref<ResultPoint> from, Ref<ResultPoint> to);
    Ref<ResultPoint> correctTopRight(Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                     Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, int dimension);
    Ref<ResultPoint> correctTopRightRectangular(Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                                Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                int dimensionTop, int dimensionRight);
    bool isValid(Ref<ResultPoint> p) const;
    static int distance(Ref<ResultPoint> a, Ref<ResultPoint> b);
    Ref<BitMatrix> sampleGrid(Ref<BitMatrix> image, int dimensionX, int dimensionY,
                              Ref<PerspectiveTransform> transform, ErrorHandler& err);
    // Stable: sides with equal counts keep their order.
    static void insertionSort(std::vector<Ref<ResultPointsAndTransitions>>& sides);
    static void increment(CornerTally& tally, Ref<ResultPoint> key);
    // Sizes from the transitions along the two dotted sides: first from the
    // uncorrected corner, then, once it is corrected, a rectangular side or
    // the side of a square grid.
    static Sizing sizeFromTransitions(int topTransitions, int rightTransitions);
    static int rectangularDimension(int transitions);
    static int squareDimension(int topTransitions, int rightTransitions);

private:
    // The two corrected top-right candidates: along the top side, up the right side.
    std::vector<Ref<ResultPoint>> rectangularCandidates(Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                                        Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                        int dimensionTop, int dimensionRight);
    bool blackAt(int x, int y) const;

    Ref<BitMatrix> image;
};

}  // namespace datamatrix
}  // namespace bcode
