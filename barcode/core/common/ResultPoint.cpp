/*
 * Holds a pair of float coordinates and offers geometry on them. orderCornerTriple uses distance
 * to find the corner of three points and then a cross product to fix their turning direction.
 * Handles passed in are dereferenced without a test, so they must not be empty.
 */
#include "barcode/core/common/ResultPoint.h"

#include <cmath>

namespace bcode {

ResultPoint::ResultPoint() : x_(0.0f), y_(0.0f) {}

ResultPoint::ResultPoint(float x, float y) : x_(x), y_(y) {}

ResultPoint::ResultPoint(int x, int y) : x_(static_cast<float>(x)), y_(static_cast<float>(y)) {}

float ResultPoint::getX() const { return x_; }

float ResultPoint::getY() const { return y_; }

void ResultPoint::setX(float x) { x_ = x; }

void ResultPoint::setY(float y) { y_ = y; }

float ResultPoint::distance(Ref<ResultPoint> a, Ref<ResultPoint> b) {
    const float dx = a->getX() - b->getX();
    const float dy = a->getY() - b->getY();
    const float sum = dx * dx + dy * dy;
    return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

bool ResultPoint::equals(Ref<ResultPoint> other) const {
    const double dx = static_cast<double>(getX()) - static_cast<double>(other->getX());
    const double dy = static_cast<double>(getY()) - static_cast<double>(other->getY());
    return std::fabs(dx) <= 1e-6 && std::fabs(dy) <= 1e-6;
}

void ResultPoint::orderCornerTriple(std::vector<Ref<ResultPoint>>& points) {
    if (points.size() < 3) {
        return;
    }
    const float d01 = distance(points[0], points[1]);
    const float d12 = distance(points[1], points[2]);
    const float d02 = distance(points[0], points[2]);
    Ref<ResultPoint> corner;
    Ref<ResultPoint> a;
    Ref<ResultPoint> c;
    // Ties go to the earlier branch, so three equal distances make points[0] the corner.
    if (d12 >= d01 && d12 >= d02) {
        corner = points[0];
        a = points[1];
        c = points[2];
    } else if (d02 >= d12 && d02 >= d01) {
        corner = points[1];
        a = points[0];
        c = points[2];
    } else {
        corner = points[2];
        a = points[0];
        c = points[1];
    }
    const float cx = corner->getX();
    const float cy = corner->getY();
    // For (0,0), (10,0), (0,10) the corner is (0,0) and z = 0 * 0 - 10 * 10 = -100, so the ends
    // swap to give (0,10), (0,0), (10,0). A z of 0 keeps the order.
    const float z = (c->getX() - cx) * (a->getY() - cy) - (a->getX() - cx) * (c->getY() - cy);
    if (z < 0.0f) {
        std::swap(a, c);
    }
    points[0] = a;
    points[1] = corner;
    points[2] = c;
}

}  // namespace bcode
