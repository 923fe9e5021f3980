/*
 * Maps points from one quadrilateral to another by a projective transform of nine coefficients.
 * fromQuads goes through the unit square: first quad to square, then square to second quad, joined
 * by multiply. mapPoints divides by a denominator computed for each point, so scaling all nine
 * coefficients by one non-zero factor leaves the mapping the same.
 */
#include "barcode/core/common/PerspectiveTransform.h"

#include <cmath>
#include <limits>

namespace bcode {

// The arguments come in threes: x uses a11, a21, a31, y uses a12, a22, a32 and the denominator
// a13, a23, a33, so the second index picks the output.
PerspectiveTransform::PerspectiveTransform(float inA11, float inA21, float inA31, float inA12, float inA22,
                                           float inA32, float inA13, float inA23, float inA33)
    : a11(inA11), a12(inA12), a13(inA13), a21(inA21), a22(inA22), a23(inA23), a31(inA31), a32(inA32), a33(inA33) {}

Ref<PerspectiveTransform> PerspectiveTransform::fromQuads(float x0, float y0, float x1, float y1, float x2, float y2,
                                                          float x3, float y3, float x0p, float y0p, float x1p,
                                                          float y1p, float x2p, float y2p, float x3p, float y3p) {
    Ref<PerspectiveTransform> qToS = fromUnitSquare(x0, y0, x1, y1, x2, y2, x3, y3)->adjoint();
    Ref<PerspectiveTransform> sToQ = fromUnitSquare(x0p, y0p, x1p, y1p, x2p, y2p, x3p, y3p);
    // The right operand acts first, so the order of the two matters.
    return sToQ->multiply(qToS);
}

Ref<PerspectiveTransform> PerspectiveTransform::fromUnitSquare(float x0, float y0, float x1, float y1, float x2,
                                                               float y2, float x3, float y3) {
    // Both differences are 0 for a parallelogram. Corners (10,10), (30,10), (30,30), (10,30) give
    // x = 20u + 10 and y = 20v + 10.
    const float dx3 = x0 - x1 + x2 - x3;
    const float dy3 = y0 - y1 + y2 - y3;
    // A tolerance, not an exact zero test, decides the affine case.
    if (std::fabs(dx3) <= 1e-6f && std::fabs(dy3) <= 1e-6f) {
        return Ref<PerspectiveTransform>(
            new PerspectiveTransform(x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0.0f, 0.0f, 1.0f));
    }
    const float dx1 = x1 - x2;
    const float dx2 = x3 - x2;
    const float dy1 = y1 - y2;
    const float dy2 = y3 - y2;
    // Cross product of the edges from corner 2 to corners 1 and 3. For (0,0), (4,0), (3,2), (1,2)
    // it is -4, giving a13 = 0 and a23 = 1; square corner (1,1) then maps to (6/2, 4/2) = (3,2).
    const float denominator = dx1 * dy2 - dx2 * dy1;
    // Three corners on one line: no projective map exists. The coefficients
    // become NaN (as a division by zero would make them, without dividing),
    // and every point mapped through them is refused by the grid sampler.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float a13 = denominator != 0.0f ? (dx3 * dy2 - dx2 * dy3) / denominator : nan;
    const float a23 = denominator != 0.0f ? (dx1 * dy3 - dx3 * dy1) / denominator : nan;
    return Ref<PerspectiveTransform>(new PerspectiveTransform(x1 - x0 + a13 * x1, x3 - x0 + a23 * x3, x0,
                                                              y1 - y0 + a13 * y1, y3 - y0 + a23 * y3, y0, a13,
                                                              a23, 1.0f));
}

// The adjoint is the inverse times the determinant; that factor cancels in the division in
// mapPoints, so none is needed here.
Ref<PerspectiveTransform> PerspectiveTransform::adjoint() const {
    return Ref<PerspectiveTransform>(new PerspectiveTransform(
        a22 * a33 - a23 * a32, a23 * a31 - a21 * a33, a21 * a32 - a22 * a31, a13 * a32 - a12 * a33,
        a11 * a33 - a13 * a31, a12 * a31 - a11 * a32, a12 * a23 - a13 * a22, a13 * a21 - a11 * a23,
        a11 * a22 - a12 * a21));
}

Ref<PerspectiveTransform> PerspectiveTransform::multiply(Ref<PerspectiveTransform> other) const {
    const PerspectiveTransform& o = *other;
    return Ref<PerspectiveTransform>(new PerspectiveTransform(
        a11 * o.a11 + a21 * o.a12 + a31 * o.a13, a11 * o.a21 + a21 * o.a22 + a31 * o.a23,
        a11 * o.a31 + a21 * o.a32 + a31 * o.a33, a12 * o.a11 + a22 * o.a12 + a32 * o.a13,
        a12 * o.a21 + a22 * o.a22 + a32 * o.a23, a12 * o.a31 + a22 * o.a32 + a32 * o.a33,
        a13 * o.a11 + a23 * o.a12 + a33 * o.a13, a13 * o.a21 + a23 * o.a22 + a33 * o.a23,
        a13 * o.a31 + a23 * o.a32 + a33 * o.a33));
}

void PerspectiveTransform::mapPoints(std::vector<float>& points) const {
    // An odd trailing value has no partner and is left as it is.
    const size_t max = points.size() & ~static_cast<size_t>(1);
    for (size_t i = 0; i < max; i += 2) {
        // Both are copied first, as points[i] is overwritten before the new y is computed.
        const float x = points[i];
        const float y = points[i + 1];
        const float denominator = a13 * x + a23 * y + a33;
        if (denominator == 0.0f) {
            // A point mapped to infinity; left for the caller to refuse.
            points[i] = std::numeric_limits<float>::quiet_NaN();
            points[i + 1] = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        points[i] = (a11 * x + a21 * y + a31) / denominator;
        points[i + 1] = (a12 * x + a22 * y + a32) / denominator;
    }
}

}  // namespace bcode
