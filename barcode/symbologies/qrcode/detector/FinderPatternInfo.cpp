#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace bcode {
namespace qrcode {

namespace {

float squaredDistance(const FinderPattern& a, const FinderPattern& b) {
    const float dx = a.getX() - b.getX();
    const float dy = a.getY() - b.getY();
    return dx * dx + dy * dy;
}

// Angle in degrees between the sides of squared lengths p and q that enclose
// the angle opposite the side of squared length opposite.
double angleDegrees(double opposite, double p, double q) {
    const double pi = std::acos(-1.0);
    double cosine = (p + q - opposite) / (2.0 * std::sqrt(p) * std::sqrt(q));
    // Rounding can push the cosine of a flat triangle just past +-1.
    cosine = std::clamp(cosine, -1.0, 1.0);
    return std::acos(cosine) * 180.0 / pi;
}

}  // namespace

std::array<float, 3> FinderPatternInfo::sortedSquaredSides(const FinderPattern& a, const FinderPattern& b,
                                                           const FinderPattern& c) {
    std::array<float, 3> sides = {squaredDistance(a, b), squaredDistance(b, c), squaredDistance(a, c)};
    std::sort(sides.begin(), sides.end(), std::greater<float>());
    return sides;
}

FinderPatternInfo::FinderPatternInfo(const std::vector<Ref<FinderPattern>>& patterns)
    : bottomLeft(patterns[0]), topLeft(patterns[1]), topRight(patterns[2]), score(0.0f), angleScore(0.0f) {
    const std::array<float, 3> sides = sortedSquaredSides(*bottomLeft, *topLeft, *topRight);
    const double s1 = sides[0];
    const double s2 = sides[1];
    const double s3 = sides[2];
    if (s3 > 0.0) {
        const double a = angleDegrees(s1, s2, s3);
        const double b = angleDegrees(s3, s1, s2);
        const double c = angleDegrees(s2, s1, s3);
        const double rightAngleTerm = 100.0 - std::fabs(a - 90.0);
        const double halfAngleTerm = 100.0 - 2.0 * std::max(std::fabs(b - 45.0), std::fabs(c - 45.0));
        angleScore = static_cast<float>(std::min(rightAngleTerm, halfAngleTerm) / 100.0);
    }
    // A triangle with two coinciding corners has no angles; it keeps angle score 0.

    int n = bottomLeft->getCount() + topLeft->getCount() + topRight->getCount();
    n = std::clamp(n, 3, 10);
    score = 0.5f * (static_cast<float>(n - 3) / 7.0f) + 0.5f * angleScore;
}

}  // namespace qrcode
}  // namespace bcode
