/*
 * Locates the four corner points of a symbol in a black and white matrix. The constructor computes
 * a centred starting box and notes whether it fits; detect then pushes the sides outward until all
 * four are white, searches inward from each corner of that box along ever longer diagonals, and
 * passes the four hits to cornersFromEdges for a last one-module shift. The growing box lives in
 * locals of detect, so the members keep the starting state and detect can be called again.
 * Failures come back as a not-found error and an empty list.
 */
#include "barcode/core/common/WhiteRectangleDetector.h"

#include <cmath>

namespace bcode {
namespace {

// Nearest integer, halves to even (the default rounding mode).
int roundToInt(float value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

WhiteRectangleDetector::WhiteRectangleDetector(Ref<BitMatrix> image, ErrorHandler& err)
    : image_(image),
      width_(image.empty() ? 0 : image->getWidth()),
      height_(image.empty() ? 0 : image->getHeight()),
      leftInit_((width_ - INIT_SIZE) >> 1),
      rightInit_((width_ + INIT_SIZE) >> 1),
      downInit_((height_ + INIT_SIZE) >> 1),
      upInit_((height_ - INIT_SIZE) >> 1),
      valid_(true) {
    // The sides are inclusive coordinates, so width 31 gives 0 to 30 and fits, while width 30
    // gives 0 to 30 and fails on the right. An empty image has size 0, which puts the left side at
    // -15 and ends here too.
    if (upInit_ < 0 || leftInit_ < 0 || downInit_ >= height_ || rightInit_ >= width_) {
        valid_ = false;
        err = NotFoundErrorHandler("Invalid dimensions WhiteRectangleDetector");
    }
}

std::vector<Ref<ResultPoint>> WhiteRectangleDetector::detect(ErrorHandler& err) {
    if (!valid_) {
        // Never walk a matrix the constructor refused.
        err = NotFoundErrorHandler("Invalid dimensions WhiteRectangleDetector");
        return {};
    }
    int left = leftInit_;
    int right = rightInit_;
    int up = upInit_;
    int down = downInit_;

    // Moves one side of the box outward while it holds a black module; false
    // when the side reaches the border of the matrix.
    auto pushOut = [this, &left, &right, &up, &down](int& side, int step, bool horizontal, bool& moved) {
        // A horizontal side is a row and moves along the height; a vertical one is a column and
        // moves along the width. The loop condition is the range check for containsBlackPoint,
        // which has none of its own.
        const int end = horizontal ? height_ : width_;
        for (; side >= 0 && side < end; side += step) {
            const bool black = horizontal ? containsBlackPoint(left, right, side, true)
                                          : containsBlackPoint(up, down, side, false);
            if (!black) {
                return true;
            }
            moved = true;
        }
        return false;
    };
    bool movedEver = false;
    // Moving one side lengthens its two neighbours, which may then touch black modules they missed
    // before. So a pass that moved anything is followed by another, and the loop ends with all
    // four sides white.
    for (bool moved = true; moved;) {
        moved = false;
        if (!pushOut(right, 1, false, moved) || !pushOut(down, 1, true, moved) || !pushOut(left, -1, false, moved) ||
            !pushOut(up, -1, true, moved)) {
            err = NotFoundErrorHandler("No black point found on border");
            return {};
        }
        movedEver = movedEver || moved;
    }
    // A starting box whose sides were white from the outset never grew around anything, so it
    // counts as not found.
    if (!movedEver) {
        err = NotFoundErrorHandler("No black point found on border");
        return {};
    }

    // In each corner of the box, the nearest black module on the diagonals
    // that cut the corner off, from (cornerX, cornerY + dy * i) to
    // (cornerX + dx * i, cornerY).
    const int maxSize = right - left;
    auto nearCorner = [this, maxSize](int cornerX, int cornerY, int dx, int dy) {
        for (int i = 1; i < maxSize; ++i) {
            Ref<ResultPoint> found = findBlackPointOnSegment(cornerX, cornerY + dy * i, cornerX + dx * i, cornerY);
            if (!found.empty()) {
                return found;
            }
        }
        return Ref<ResultPoint>();
    };
    const Ref<ResultPoint> z = nearCorner(left, down, 1, -1);
    if (z.empty()) {
        err = NotFoundErrorHandler("z == NULL");
        return {};
    }
    const Ref<ResultPoint> t = nearCorner(left, up, 1, 1);
    if (t.empty()) {
        err = NotFoundErrorHandler("t == NULL");
        return {};
    }
    const Ref<ResultPoint> x = nearCorner(right, up, -1, 1);
    if (x.empty()) {
        err = NotFoundErrorHandler("x == NULL");
        return {};
    }
    const Ref<ResultPoint> y = nearCorner(right, down, -1, -1);
    if (y.empty()) {
        err = NotFoundErrorHandler("y == NULL");
        return {};
    }
    return cornersFromEdges(y, z, x, t);
}

// Samples the segment from a towards b in about one-module steps and returns the first black
// module. From (10, 37) to (13, 40) the length 4.24 rounds to 4 steps of 0.75, giving (10, 37),
// (11, 38), (12, 38) and (12, 39); b itself is not sampled. Leaving the matrix ends the search
// empty-handed.
Ref<ResultPoint> WhiteRectangleDetector::findBlackPointOnSegment(int aX, int aY, int bX, int bY) {
    const float dx = static_cast<float>(aX - bX);
    const float dy = static_cast<float>(aY - bY);
    const float length = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const int dist = roundToInt(length);
    // Equal end points would otherwise divide by zero below.
    if (dist <= 0) {
        return Ref<ResultPoint>();
    }
    const float xStep = static_cast<float>(bX - aX) / static_cast<float>(dist);
    const float yStep = static_cast<float>(bY - aY) / static_cast<float>(dist);
    for (int i = 0; i < dist; ++i) {
        const int x = roundToInt(static_cast<float>(aX) + static_cast<float>(i) * xStep);
        const int y = roundToInt(static_cast<float>(aY) + static_cast<float>(i) * yStep);
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return Ref<ResultPoint>();
        }
        if (image_->get(x, y)) {
            return Ref<ResultPoint>(new ResultPoint(x, y));
        }
    }
    return Ref<ResultPoint>();
}

// Shifts each edge point by CORR on both axes and returns them in the order t, z, x, y.
std::vector<Ref<ResultPoint>> WhiteRectangleDetector::cornersFromEdges(Ref<ResultPoint> y, Ref<ResultPoint> z,
                                                                       Ref<ResultPoint> x, Ref<ResultPoint> t) {
    const float yi = y->getX();
    const float yj = y->getY();
    const float zi = z->getX();
    const float zj = z->getY();
    const float xi = x->getX();
    const float xj = x->getY();
    const float ti = t->getX();
    const float tj = t->getY();
    const float c = static_cast<float>(CORR);
    std::vector<Ref<ResultPoint>> corners(4);
    // The lower right point y picks the shifts: with width 100, y at column 40 takes this branch
    // and at column 50 the other. There all four move towards the inside of the box, for example t
    // from (10, 12) to (11, 13).
    if (yi < static_cast<float>(width_) * 0.5f) {
        corners[0] = new ResultPoint(ti - c, tj + c);
        corners[1] = new ResultPoint(zi + c, zj + c);
        corners[2] = new ResultPoint(xi - c, xj - c);
        corners[3] = new ResultPoint(yi + c, yj - c);
    } else {
        corners[0] = new ResultPoint(ti + c, tj + c);
        corners[1] = new ResultPoint(zi + c, zj - c);
        corners[2] = new ResultPoint(xi - c, xj + c);
        corners[3] = new ResultPoint(yi - c, yj - c);
    }
    return corners;
}

// Both ends are included, and a range with a > b counts as white.
bool WhiteRectangleDetector::containsBlackPoint(int a, int b, int fixed, bool horizontal) const {
    if (horizontal) {
        for (int x = a; x <= b; ++x) {
            if (image_->get(x, fixed)) {
                return true;
            }
        }
    } else {
        for (int y = a; y <= b; ++y) {
            if (image_->get(fixed, y)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace bcode
