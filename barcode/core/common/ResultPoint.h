#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// A point in image coordinates: x is the column, y the row, in pixels.
class ResultPoint : public Counted {
public:
    ResultPoint();
    ResultPoint(float x, float y);
    ResultPoint(int x, int y);

    virtual float getX() const;
    virtual float getY() const;
    virtual void setX(float x);
    virtual void setY(float y);

    // Euclidean distance: differences and their squares in single precision,
    // the root in double precision, the result rounded to float.
    static float distance(Ref<ResultPoint> a, Ref<ResultPoint> b);

    // True when both coordinates differ by at most 1e-6.
    bool equals(Ref<ResultPoint> other) const;

    // Reorders three points in place to (a, corner, c): the corner is the point
    // opposite the longest side, and a and c are ordered by the sign of the
    // cross product so that the triple always turns the same way.
    static void orderCornerTriple(std::vector<Ref<ResultPoint>>& points);

protected:
    float x_;
    float y_;
};

}  // namespace bcode
