#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {

// Finds the white frame around a symbol: a 30 x 30 box at the centre grows
// side by side until a whole pass meets no black module, then the nearest
// black module inside each corner gives the four corner points.
class WhiteRectangleDetector : public Counted {
public:
    static constexpr int INIT_SIZE = 30;
    static constexpr int CORR = 1;

    // Matrices under 31 x 31 are refused with "Invalid dimensions
    // WhiteRectangleDetector".
    WhiteRectangleDetector(Ref<BitMatrix> image, ErrorHandler& err);

    // Four corner points (t, z, x, y order as cornersFromEdges gives them), or
    // an empty list with a not-found error.
    std::vector<Ref<ResultPoint>> detect(ErrorHandler& err);

    Ref<ResultPoint> findBlackPointOnSegment(int aX, int aY, int bX, int bY);
    std::vector<Ref<ResultPoint>> cornersFromEdges(Ref<ResultPoint> y, Ref<ResultPoint> z, Ref<ResultPoint> x,
                                                   Ref<ResultPoint> t);

private:
    // Whether any module of the segment [a, b] (a row when horizontal, else a
    // column) at `fixed` is black.
    bool containsBlackPoint(int a, int b, int fixed, bool horizontal) const;

    Ref<BitMatrix> image_;
    int width_;
    int height_;
    int leftInit_;
    int rightInit_;
    int downInit_;
    int upInit_;
    bool valid_;
};

}  // namespace bcode
