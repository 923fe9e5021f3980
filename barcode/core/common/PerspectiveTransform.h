// Projective transform of the plane, used to map module coordinates of a
// symbol to image coordinates.
#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

class PerspectiveTransform : public Counted {
public:
    // Maps (x0, y0) .. (x3, y3) onto (x0p, y0p) .. (x3p, y3p).
    static Ref<PerspectiveTransform> fromQuads(float x0, float y0, float x1, float y1, float x2, float y2,
                                               float x3, float y3, float x0p, float y0p, float x1p, float y1p,
                                               float x2p, float y2p, float x3p, float y3p);
    // Maps the unit square (0,0), (1,0), (1,1), (0,1) onto the four points.
    static Ref<PerspectiveTransform> fromUnitSquare(float x0, float y0, float x1, float y1, float x2, float y2,
                                                    float x3, float y3);

    // The adjugate: the inverse up to a scale factor that mapping cancels.
    Ref<PerspectiveTransform> adjoint() const;
    // The transform that applies `other` first, then this one.
    Ref<PerspectiveTransform> multiply(Ref<PerspectiveTransform> other) const;
    // Replaces each pair (x, y) of the list by its image. A degenerate
    // transform, or a point it sends to infinity, gives non-finite (NaN)
    // coordinates; callers check them before any conversion to integers.
    void mapPoints(std::vector<float>& points) const;

    float a11, a12, a13, a21, a22, a23, a31, a32, a33;

private:
    PerspectiveTransform(float a11, float a21, float a31, float a12, float a22, float a32, float a13, float a23,
                         float a33);
};

}  // namespace bcode
