#pragma once

namespace bcode {
namespace vqcode {

// The sampled symbol is a square of 54 modules a side with its centre at
// (27, 27); ring r is the annulus between radii 10 + r and 11 + r modules.
constexpr int kGridModules = 54;
constexpr int kCentreModule = 27;
constexpr int kInnerRadiusModules = 10;
constexpr int kOuterRadiusModules = 26;

// Offsets from the centre, along both axes, of the finder patterns
// (sqrt(253.125), 22.5 modules out on the diagonals) and of the alignment
// pattern (sqrt(264.5), 23 modules out towards the bottom right).
constexpr double kFinderOffsetModules = 15.909902576697939;
constexpr double kAlignmentOffsetModules = 16.263455967290593;

// The module index (16 * sector + ring) of the point (px, py) for a symbol
// centred at (cx, cy) with modules of moduleSize pixels, or -1 when the point
// lies outside the ring area or, with strict, more than half a module off its
// sector's axis. In this frame sector 0 lies towards negative py and sectors
// grow towards negative px: callers pass the row index as px.
int polarIndex(int px, int py, float moduleSize, int cx, int cy, bool strict);

}  // namespace vqcode
}  // namespace bcode
