/*
 * Converts a pixel position into a module index by finding its distance and its nearest 5-degree
 * axis around the symbol's centre.
 */
#include "barcode/symbologies/vqcode/SymbolGeometry.h"

#include <cmath>
#include <cstdlib>

#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

int polarIndex(int px, int py, float moduleSize, int cx, int cy, bool strict) {
    const float m = moduleSize;
    const int dx = px - cx;
    const int dy = py - cy;
    const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    if (d > kOuterRadiusModules * m || d < kInnerRadiusModules * m) {
        return -1;
    }
    static const int kQuadrants[4] = {2, 3, 1, 0};
    // Odd quadrants measure the angle from the other axis, so sectors keep growing across quadrant
    // borders.
    const int q = kQuadrants[(px <= cx ? 2 : 0) + (py <= cy ? 1 : 0)];
    const float ratio = static_cast<float>(q % 2 == 1 ? std::abs(dx) : std::abs(dy)) / d;
    const double pi = std::acos(-1.0);
    const double angle = std::acos(static_cast<double>(ratio)) * 180.0 / pi;
    int k = static_cast<int>(angle / 5.0);
    double rem = angle - 5.0 * k;
    // Rounds to the nearest axis: 13 degrees gives k = 2 with 3 left, hence k = 3 with 2 left.
    if (rem > 2.5) {
        k += 1;
        rem = 5.0 - rem;
    }
    double sideways;
    if (k == 0) {
        sideways = q % 2 == 1 ? std::abs(dy) : std::abs(dx);
    } else if (k == 18) {
        sideways = q % 2 == 1 ? std::abs(dx) : std::abs(dy);
    } else {
        // At 20 modules out, 2 degrees is 0.70 modules sideways, which strict refuses.
        sideways = d * std::sin(rem * pi / 180.0);
    }
    if (strict && sideways > 0.5 * m) {
        return -1;
    }
    const int ring = static_cast<int>((d - kInnerRadiusModules * m) / m) % kRings;
    // k = 18 belongs to the next quadrant's first sector; the modulo closes the circle.
    const int sector = (k + 18 * q) % kSectors;
    return kRings * sector + ring;
}

}  // namespace vqcode
}  // namespace bcode
