// Three finder patterns taken as the corners of one QR symbol, with scores of
// how well they fit together.
#pragma once

#include <array>
#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"

namespace bcode {
namespace qrcode {

class FinderPatternInfo : public Counted {
public:
    // Element 0 is the bottom-left, 1 the top-left (corner), 2 the top-right pattern.
    explicit FinderPatternInfo(const std::vector<Ref<FinderPattern>>& patterns);

    Ref<FinderPattern> getBottomLeft() const { return bottomLeft; }
    Ref<FinderPattern> getTopLeft() const { return topLeft; }
    Ref<FinderPattern> getTopRight() const { return topRight; }
    // 0 to 1: half from the observation counts, half from the angle score.
    float getScore() const { return score; }
    // At most 1: how close the triangle is to a right isosceles one.
    float getAngleScore() const { return angleScore; }

    // The squared side lengths of the triangle a, b, c, longest first.
    static std::array<float, 3> sortedSquaredSides(const FinderPattern& a, const FinderPattern& b,
                                                   const FinderPattern& c);

private:
    Ref<FinderPattern> bottomLeft;
    Ref<FinderPattern> topLeft;
    Ref<FinderPattern> topRight;
    float score;
    float angleScore;
};

}  // namespace qrcode
}  // namespace bcode
