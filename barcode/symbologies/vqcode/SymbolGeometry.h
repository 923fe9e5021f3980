#pragma once

#include <cmath>

namespace bcode {
namespace vqcode {

// The sampled symbol is a square of 54 modules a side with its centre at
// (27, 27); ring r is the annulus between radii 10 + r and 11 + r modules.
constexpr int kGridModules = 54;
constexpr int kCentreModule = 27;
constexpr int kInnerRadiusModules = 10;
constexpr int kOuterRadiusModules = 26;

// Offsets from the centre, along both axes, of the finder patterns (22.5
// modules out on the diagonals) and of the alignment pattern (23 modules out
// towards the bottom right). Computed rather than written out, so that the
// detector's grid and the module reader's pattern positions are the same
// doubles to the last bit.
inline const double kFinderOffsetModules = std::sqrt(253.125);
inline const double kAlignmentOffsetModules = std::sqrt(264.5);

// The module index (16 * sector + ring) of the point (px, py) for a symbol
// centred at (cx, cy) with modules of moduleSize pixels, or -1 when the point
// lies outside the ring area or, with strict, more than half a module off its
// sector's axis. In this frame sector 0 lies towards negative py and sectors
// grow towards negative px: callers pass the row index as px.
int polarIndex(int px, int py, float moduleSize, int cx, int cy, bool strict);

}  // namespace vqcode
}  // namespace bcode
