// The fourth-corner estimate of the QR detector from straight lines fitted to
// the inner edges of the top-right and bottom-left finder patterns.
#include <algorithm>
#include <cmath>
#include <limits>

#include "barcode/symbologies/qrcode/detector/Detector.h"

namespace bcode {
namespace qrcode {

namespace {

// Each edge point is kept only when it lies within this many modules of where
// the line between the finder centres crosses the side of the window.
constexpr double kBandModules = 2.5;
// Points chained to both neighbours lie at most this squared distance apart.
constexpr int kMaxChainSquaredDistance = 2;

}  // namespace

// Builds a window about seven modules wide and high around a finder centre. Left and top are
// clipped first, and the size is then twice the distance from the clipped side to the centre, so
// the window stays centred near those borders: centre x 10 with module size 4 gives x 0 and w 20
// instead of 28. An overrun on the right or bottom only shortens w or h.
Detector::EdgeRect Detector::edgeRectAround(const ResultPoint& center, float moduleSize) const {
    const double half = 3.5 * static_cast<double>(moduleSize);
    const double cx = center.getX();
    const double cy = center.getY();
    EdgeRect rect;
    rect.x = static_cast<int>(std::max(0.0, cx - half));
    rect.y = static_cast<int>(std::max(0.0, cy - half));
    rect.w = static_cast<int>(2.0 * (cx - rect.x));
    rect.h = static_cast<int>(2.0 * (cy - rect.y));
    if (rect.x + rect.w > image->getWidth()) {
        rect.w = image->getWidth() - rect.x;
    }
    if (rect.y + rect.h > image->getHeight()) {
        rect.h = image->getHeight() - rect.y;
    }
    return rect;
}

// Tests an edge pixel against the point where the line through both finder centres crosses one
// side of the window. The type picks the side: 0 left, 1 right, 2 top, 3 bottom. For left and
// right the y values are compared, for top and bottom the x values.
bool Detector::withinEdgeBand(const ResultPoint& topLeft, const ResultPoint& other, const EdgeRect& rect,
                              float moduleSize, const ResultPoint& point, int type) {
    const int ax = static_cast<int>(topLeft.getX());
    const int ay = static_cast<int>(topLeft.getY());
    const int bx = static_cast<int>(other.getX());
    const int by = static_cast<int>(other.getY());
    const double t = kBandModules * static_cast<double>(moduleSize);
    if (type == 0 || type == 1) {
        // With equal truncated x the line runs parallel to the left and right sides, and the slope
        // below would divide by zero.
        if (bx == ax) {
            return false;
        }
        const double k = static_cast<double>(by - ay) / static_cast<double>(bx - ax);
        const double c = by - bx * k;
        const double side = type == 0 ? rect.x : rect.x + rect.w;
        // A distance t at right angles to a line of slope k measures t * sqrt(k * k + 1) along y,
        // so the band widens with the slope. Module size 4 makes t 10: slope 0 gives a tolerance
        // of 10, slope 0.75 gives 12.5.
        const double tolerance = std::sqrt((t * k) * (t * k) + t * t);
        const double atSide = k * side + c;
        return atSide - tolerance <= point.getY() && point.getY() <= atSide + tolerance;
    }
    if (by == ay) {
        return false;
    }
    // Here x is expressed as a function of y, so two centres in the same column simply give k = 0.
    const double k = static_cast<double>(bx - ax) / static_cast<double>(by - ay);
    const double c = bx - by * k;
    const double side = type == 2 ? rect.y : rect.y + rect.h;
    const double tolerance =
        k == 0.0 ? std::numeric_limits<double>::infinity() : std::sqrt((t / k) * (t / k) + t * t);
    const double atSide = k * side + c;
    return atSide - tolerance <= point.getX() && point.getX() <= atSide + tolerance;
}

// Walks rows for the Right transitions and columns for the Below ones, and appends at most one
// point per line: the first matching colour change inside the band. Points therefore arrive in
// line order, which fitEdgeLine() depends on when it compares list neighbours. The stored pixel is
// the one before the change, so it is dark for DarkToLight and light for LightToDark.
void Detector::scanEdge(const ResultPoint& topLeft, const ResultPoint& other, const EdgeRect& rect,
                        float moduleSize, float lineLo, float lineHi, float acrossLo, float acrossHi,
                        Transition transition, int bandType, std::vector<Ref<ResultPoint>>& out) const {
    const bool rowLines = transition == Transition::DarkToLightRight || transition == Transition::LightToDarkRight;
    const bool darkToLight = transition == Transition::DarkToLightRight || transition == Transition::DarkToLightBelow;
    const int lineLimit = rowLines ? image->getHeight() : image->getWidth();
    const int acrossLimit = rowLines ? image->getWidth() : image->getHeight();
    // Window ends arrive as floats from the module size; they are truncated and
    // clipped so that the neighbour of every tested pixel lies inside the image.
    auto range = [](float lo, float hi, int limit, int& start, int& end) {
        const int a = static_cast<int>(lo);
        const int b = static_cast<int>(hi);
        start = std::max(0, std::min(a, b));
        // The loops stop before this end: with a limit of 100 the last pixel tested is at most 98,
        // and its neighbour 99.
        end = std::min(limit - 1, std::max(a, b));
    };
    int lineStart, lineEnd, acrossStart, acrossEnd;
    range(lineLo, lineHi, lineLimit, lineStart, lineEnd);
    range(acrossLo, acrossHi, acrossLimit, acrossStart, acrossEnd);

    const BitMatrix& bits = *image;
    for (int v = lineStart; v < lineEnd; ++v) {
        for (int u = acrossStart; u < acrossEnd; ++u) {
            const int column = rowLines ? u : v;
            const int row = rowLines ? v : u;
            const bool here = bits.get(column, row);
            const bool next = rowLines ? bits.get(column + 1, row) : bits.get(column, row + 1);
            const bool matches = darkToLight ? (here && !next) : (!here && next);
            if (!matches) {
                continue;
            }
            const ResultPoint candidate(column, row);
            // A change outside the band does not end the line; the search goes on to the next one.
            if (withinEdgeBand(topLeft, other, rect, moduleSize, candidate, bandType)) {
                out.push_back(Ref<ResultPoint>(new ResultPoint(column, row)));
                break;
            }
        }
    }
}

// Picks the side of each window that faces topLeft, using only the direction from topLeft to
// topRight; bottomLeft is taken to lie a quarter turn clockwise from it. Across the edge two
// modules are searched, enough to span the dark ring and reach its change to white. Along the edge
// one module is left off at both ends, which keeps the ring's adjoining sides out.
void Detector::collectEdgePoints(const FinderPattern& topLeft, const FinderPattern& topRight,
                                 const FinderPattern& bottomLeft, const EdgeRect& trRect, const EdgeRect& blRect,
                                 std::vector<Ref<ResultPoint>>& topRightPoints,
                                 std::vector<Ref<ResultPoint>>& bottomLeftPoints, float m) const {
    topRightPoints.clear();
    bottomLeftPoints.clear();
    const int lx = static_cast<int>(topLeft.getX());
    const int ly = static_cast<int>(topLeft.getY());
    const int rx = static_cast<int>(topRight.getX());
    const int ry = static_cast<int>(topRight.getY());
    // Integer division truncates, so the quotient is non-zero exactly when the x offset is at
    // least as large as the y offset: 100 / -30 gives -3, 20 / 90 gives 0. Equal rows must be
    // tested first to avoid dividing by zero.
    const bool horizontal = ly == ry || (rx - lx) / (ry - ly) != 0;

    const EdgeRect& t = trRect;
    const EdgeRect& b = blRect;
    auto f = [](int v) { return static_cast<float>(v); };
    if (horizontal) {
        if (lx < rx) {
            scanEdge(topLeft, topRight, t, m, f(t.y) + m, f(t.y + t.h) - m, f(t.x), f(t.x) + 2 * m,
                     Transition::DarkToLightRight, 0, topRightPoints);
            scanEdge(topLeft, bottomLeft, b, m, f(b.x) + m, f(b.x + b.w) - m, f(b.y), f(b.y) + 2 * m,
                     Transition::DarkToLightBelow, 2, bottomLeftPoints);
        } else {
            scanEdge(topLeft, topRight, t, m, f(t.y) + m, f(t.y + t.h) - m, f(t.x + t.w) - 2 * m, f(t.x + t.w),
                     Transition::LightToDarkRight, 1, topRightPoints);
            scanEdge(topLeft, bottomLeft, b, m, f(b.x) + m, f(b.x + b.w) - m, f(b.y + b.h) - 2 * m, f(b.y + b.h),
                     Transition::LightToDarkBelow, 3, bottomLeftPoints);
        }
    } else {
        // With topRight below topLeft the symbol is turned a quarter clockwise, so bottomLeft lies
        // to the left and its right side faces topLeft.
        if (ly < ry) {
            scanEdge(topLeft, topRight, t, m, f(t.x) + m, f(t.x + t.w) - m, f(t.y), f(t.y) + 2 * m,
                     Transition::DarkToLightBelow, 2, topRightPoints);
            scanEdge(topLeft, bottomLeft, b, m, f(b.y) + m, f(b.y + b.h) - m, f(b.x + b.w) - 2 * m, f(b.x + b.w),
                     Transition::LightToDarkRight, 1, bottomLeftPoints);
        } else {
            scanEdge(topLeft, topRight, t, m, f(t.x) + m, f(t.x + t.w) - m, f(t.y + t.h) - 2 * m, f(t.y + t.h),
                     Transition::LightToDarkBelow, 3, topRightPoints);
            scanEdge(topLeft, bottomLeft, b, m, f(b.y) + m, f(b.y + b.h) - m, f(b.x), f(b.x) + 2 * m,
                     Transition::DarkToLightRight, 0, bottomLeftPoints);
        }
    }
}

// Least-squares fit whose result reads a * y = k * x + b. A vertical line has a = 0 and k = 1,
// which means x = -b; otherwise a is 1. Returns 1 on success, or -1 when fewer than two points
// pass the neighbour filter.
int Detector::fitEdgeLine(const std::vector<Ref<ResultPoint>>& points, float& k, float& b, int& a) {
    k = 0.0f;
    b = 0.0f;
    a = 1;
    const size_t n = points.size();
    if (n < 2) {
        return -1;
    }
    auto squaredDistance = [](const ResultPoint& p, const ResultPoint& q) {
        const float dx = p.getX() - q.getX();
        const float dy = p.getY() - q.getY();
        return dx * dx + dy * dy;
    };
    double count = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = 1; i + 1 < n; ++i) {
        // Stray points are dropped here: both list neighbours must be adjacent pixels, diagonals
        // included. Between successive rows a sideways step of 1 gives 2 and passes, a step of 2
        // gives 5 and fails. The first and last points never count, so a fit takes at least four
        // points.
        if (squaredDistance(*points[i], *points[i - 1]) <= kMaxChainSquaredDistance &&
            squaredDistance(*points[i], *points[i + 1]) <= kMaxChainSquaredDistance) {
            const double x = static_cast<int>(points[i]->getX());
            const double y = static_cast<int>(points[i]->getY());
            count += 1.0;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
    }
    if (count < 2.0) {
        return -1;
    }
    const double denominator = count * sxx - sx * sx;
    // Zero when the x values are all equal, where no slope exists. Three points at x = 40 give 3 *
    // 4800 - 120 * 120 = 0, and b becomes -40.
    if (std::fabs(denominator) < 1e-7) {
        a = 0;
        k = 1.0f;
        b = static_cast<float>(-sx / count);
        return 1;
    }
    const double slope = (count * sxy - sx * sy) / denominator;
    k = static_cast<float>(slope);
    b = static_cast<float>((sy - slope * sx) / count);
    a = 1;
    if (std::fabs(k) < 0.01f) {
        k = 0.0f;
    }
    return 1;
}

// Fits one line per window and returns their crossing, tagged with the given module size. If a fit
// fails or the lines are parallel, err is set and an empty Ref is returned.
Ref<AlignmentPattern> Detector::estimateCornerByEdgeLines(const FinderPattern& topLeft, const FinderPattern& topRight,
                                                          const FinderPattern& bottomLeft, float moduleSize,
                                                          ErrorHandler& err) {
    const EdgeRect trRect = edgeRectAround(topRight, moduleSize);
    const EdgeRect blRect = edgeRectAround(bottomLeft, moduleSize);
    std::vector<Ref<ResultPoint>> trPoints;
    std::vector<Ref<ResultPoint>> blPoints;
    collectEdgePoints(topLeft, topRight, bottomLeft, trRect, blRect, trPoints, blPoints, moduleSize);

    float k1, b1, k2, b2;
    int a1, a2;
    if (fitEdgeLine(trPoints, k1, b1, a1) < 0 || fitEdgeLine(blPoints, k2, b2, a2) < 0) {
        err = ReaderErrorHandler("Cannot find a valid divide for line fit");
        return Ref<AlignmentPattern>();
    }
    float x;
    float y;
    if (a1 == 0 && a2 == 0) {
        err = ReaderErrorHandler("Cannot find a valid divide for line fit");
        return Ref<AlignmentPattern>();
    }
    // The vertical line fixes x, and the other line is evaluated there. For x = 40 and y = 0.1 * x
    // + 80, b1 is -40 and y = 80 - 0.1 * -40 = 84.
    if (a1 == 0) {
        x = -b1;
        y = b2 - k2 * b1;
    } else if (a2 == 0) {
        x = -b2;
        y = b1 - b2 * k1;
    } else {
        // Slopes that fitEdgeLine() set to 0 compare equal here, so two nearly horizontal lines
        // are refused before the division.
        if (k1 == k2) {
            err = ReaderErrorHandler("Cannot find a valid divide for line fit");
            return Ref<AlignmentPattern>();
        }
        x = (b2 - b1) / (k1 - k2);
        y = k1 * x + b1;
    }
    return Ref<AlignmentPattern>(new AlignmentPattern(x, y, moduleSize));
}

}  // namespace qrcode
}  // namespace bcode
