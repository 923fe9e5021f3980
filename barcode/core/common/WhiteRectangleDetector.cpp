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
    bool sizeExceeded = false;
    bool aBlackPointFoundOnBorder = true;
    bool atLeastOneBlackPointFoundOnBorder = false;

    while (aBlackPointFoundOnBorder) {
        aBlackPointFoundOnBorder = false;

        // Right side.
        bool rightBorderNotWhite = true;
        while (rightBorderNotWhite && right < width_) {
            rightBorderNotWhite = containsBlackPoint(up, down, right, false);
            if (rightBorderNotWhite) {
                ++right;
                aBlackPointFoundOnBorder = true;
            }
        }
        if (right >= width_) {
            sizeExceeded = true;
            break;
        }

        // Bottom side.
        bool bottomBorderNotWhite = true;
        while (bottomBorderNotWhite && down < height_) {
            bottomBorderNotWhite = containsBlackPoint(left, right, down, true);
            if (bottomBorderNotWhite) {
                ++down;
                aBlackPointFoundOnBorder = true;
            }
        }
        if (down >= height_) {
            sizeExceeded = true;
            break;
        }

        // Left side.
        bool leftBorderNotWhite = true;
        while (leftBorderNotWhite && left >= 0) {
            leftBorderNotWhite = containsBlackPoint(up, down, left, false);
            if (leftBorderNotWhite) {
                --left;
                aBlackPointFoundOnBorder = true;
            }
        }
        if (left < 0) {
            sizeExceeded = true;
            break;
        }

        // Top side.
        bool topBorderNotWhite = true;
        while (topBorderNotWhite && up >= 0) {
            topBorderNotWhite = containsBlackPoint(left, right, up, true);
            if (topBorderNotWhite) {
                --up;
                aBlackPointFoundOnBorder = true;
            }
        }
        if (up < 0) {
            sizeExceeded = true;
            break;
        }

        if (aBlackPointFoundOnBorder) {
            atLeastOneBlackPointFoundOnBorder = true;
        }
    }

    if (sizeExceeded || !atLeastOneBlackPointFoundOnBorder) {
        err = NotFoundErrorHandler("No black point found on border");
        return {};
    }

    const int maxSize = right - left;
    Ref<ResultPoint> z;
    for (int i = 1; i < maxSize; ++i) {
        z = findBlackPointOnSegment(left, down - i, left + i, down);
        if (!z.empty()) {
            break;
        }
    }
    if (z.empty()) {
        err = NotFoundErrorHandler("z == NULL");
        return {};
    }
    Ref<ResultPoint> t;
    for (int i = 1; i < maxSize; ++i) {
        t = findBlackPointOnSegment(left, up + i, left + i, up);
        if (!t.empty()) {
            break;
        }
    }
    if (t.empty()) {
        err = NotFoundErrorHandler("t == NULL");
        return {};
    }
    Ref<ResultPoint> x;
    for (int i = 1; i < maxSize; ++i) {
        x = findBlackPointOnSegment(right, up + i, right - i, up);
        if (!x.empty()) {
            break;
        }
    }
    if (x.empty()) {
        err = NotFoundErrorHandler("x == NULL");
        return {};
    }
    Ref<ResultPoint> y;
    for (int i = 1; i < maxSize; ++i) {
        y = findBlackPointOnSegment(right, down - i, right - i, down);
        if (!y.empty()) {
            break;
        }
    }
    if (y.empty()) {
        err = NotFoundErrorHandler("y == NULL");
        return {};
    }
    return cornersFromEdges(y, z, x, t);
}

Ref<ResultPoint> WhiteRectangleDetector::findBlackPointOnSegment(int aX, int aY, int bX, int bY) {
    const float dx = static_cast<float>(aX - bX);
    const float dy = static_cast<float>(aY - bY);
    const float length = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const int dist = roundToInt(length);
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
