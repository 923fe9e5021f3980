/*
 * Checks that a perspective transform built from four corner pairs carries each corner onto its
 * partner, and that transforms can be inverted and chained. Corners are given in the order (0,0),
 * (1,0), (1,1), (0,1) of the unit square. mapPoints() overwrites a flat list of alternating x and
 * y values, so tests that need the input afterwards keep a copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barcode/core/common/PerspectiveTransform.h"

using bcode::PerspectiveTransform;
using bcode::Ref;

namespace {

std::vector<float> map(const PerspectiveTransform& t, float x, float y) {
    std::vector<float> p = {x, y};
    t.mapPoints(p);
    return p;
}

TEST(PerspectiveTransform, UnitSquareAffineAndProjective) {
    Ref<PerspectiveTransform> square = PerspectiveTransform::fromUnitSquare(0, 0, 10, 0, 10, 10, 0, 10);
    // The target is a square, so no perspective is needed and both of these terms vanish. Mapping
    // is then plain scaling: 0.5 and 0.25 times 10.
    EXPECT_FLOAT_EQ(square->a13, 0.0f);
    EXPECT_FLOAT_EQ(square->a23, 0.0f);
    EXPECT_EQ(map(*square, 0.5f, 0.25f), (std::vector<float>{5.0f, 2.5f}));

    // Within the 1e-6 tolerance the transform is still taken as affine.
    Ref<PerspectiveTransform> almost = PerspectiveTransform::fromUnitSquare(0, 0, 10, 0, 10.0000005f, 10, 0, 10);
    // Floats near 10 are about 9.5e-7 apart, so the literal is stored as roughly 10.00000095: a
    // real deviation, yet still below the tolerance.
    EXPECT_FLOAT_EQ(almost->a13, 0.0f);

    Ref<PerspectiveTransform> kite = PerspectiveTransform::fromUnitSquare(0, 0, 10, 0, 12, 12, 0, 10);
    // Moving the third corner from (10, 10) to (12, 12) breaks the parallelogram, which an affine
    // map could not follow.
    EXPECT_NE(kite->a13, 0.0f);
    const std::vector<float> corners = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<float> expected = {0, 0, 10, 0, 12, 12, 0, 10};
    std::vector<float> mapped = corners;
    kite->mapPoints(mapped);
    for (size_t i = 0; i < mapped.size(); ++i) {
        EXPECT_NEAR(mapped[i], expected[i], 1e-4) << i;
    }
}

TEST(PerspectiveTransform, QuadsMapCornerOntoCornerAndTheAdjointInverts) {
    // A symbol's module square (3.5 .. 17.5) onto a tilted, keystoned quad.
    Ref<PerspectiveTransform> t = PerspectiveTransform::fromQuads(3.5f, 3.5f, 17.5f, 3.5f, 17.5f, 17.5f, 3.5f, 17.5f,
                                                                  40.2f, 31.0f, 160.7f, 45.5f, 150.1f, 170.3f,
                                                                  28.9f, 150.0f);
    const float source[] = {3.5f, 3.5f, 17.5f, 3.5f, 17.5f, 17.5f, 3.5f, 17.5f};
    const float target[] = {40.2f, 31.0f, 160.7f, 45.5f, 150.1f, 170.3f, 28.9f, 150.0f};
    std::vector<float> points(source, source + 8);
    t->mapPoints(points);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(points[i], target[i], 2e-3) << i;
    }
    // The adjugate undoes the transform up to scale, which mapping cancels.
    t->adjoint()->mapPoints(points);
    // The points were mapped in place, so the inverse started from the computed corners, not from
    // the exact targets. The tolerance therefore covers the rounding of both passes.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(points[i], source[i], 2e-3) << i;
    }
    // multiply applies its argument first.
    Ref<PerspectiveTransform> shift = PerspectiveTransform::fromUnitSquare(5, 0, 6, 0, 6, 1, 5, 1);
    Ref<PerspectiveTransform> scale = PerspectiveTransform::fromUnitSquare(0, 0, 2, 0, 2, 2, 0, 2);
    // The shift adds 5 to x and the scale doubles both coordinates. Shifting first takes (1, 1) to
    // (6, 1) and then (12, 2); scaling first gives (2, 2) and then (7, 2).
    EXPECT_EQ(map(*scale->multiply(shift), 1, 1), (std::vector<float>{12, 2}));
    EXPECT_EQ(map(*shift->multiply(scale), 1, 1), (std::vector<float>{7, 2}));
}

TEST(PerspectiveTransform, DegenerateQuadGivesNonFiniteCoordinates) {
    // Three corners on one line: no projective map exists.
    Ref<PerspectiveTransform> t = PerspectiveTransform::fromUnitSquare(0, 0, 10, 0, 10, 10, 10, 20);
    const std::vector<float> p = map(*t, 0.5f, 0.5f);
    // The failure is reported only through the numbers: at least one coordinate is infinite or
    // NaN, so a caller has to test both.
    EXPECT_FALSE(std::isfinite(p[0]) && std::isfinite(p[1]));
}

}  // namespace
