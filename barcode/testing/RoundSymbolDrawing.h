// Test pictures of the round code's detection geometry, drawn from its polar
// layout: three bullseyes, a solid alignment disc and pseudo-random data
// modules on rings 2 to 15, placed in the picture by a similarity transform
// (centre, pixels per module, rotation). Every position is known exactly, so
// tests can check found centres and sampled grids against it. The pictures
// are drawn in an optimized file (RoundSymbolDrawing.cpp): every pixel
// takes nine samples of the geometry.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/GreyRaster.h"

namespace vqtest {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCentre = 27.0;
const double kFinderOffset = std::sqrt(253.125);
const double kAlignmentOffset = std::sqrt(264.5);

struct Placement {
    double cx = 200.0;  // image position of the symbol's centre
    double cy = 200.0;
    double module = 6.0;  // pixels per module
    double degrees = 0.0;  // clockwise as displayed
};

// Symbol positions in modules of the 54-module grid.
struct ModulePoint {
    double u;
    double v;
};
inline ModulePoint topLeftRef() { return {kCentre - kFinderOffset, kCentre - kFinderOffset}; }
inline ModulePoint topRightRef() { return {kCentre + kFinderOffset, kCentre - kFinderOffset}; }
inline ModulePoint bottomLeftRef() { return {kCentre - kFinderOffset, kCentre + kFinderOffset}; }
inline ModulePoint alignmentRef() { return {kCentre + kAlignmentOffset, kCentre + kAlignmentOffset}; }

inline void toImage(const Placement& p, double u, double v, double& x, double& y) {
    const double a = p.degrees * kPi / 180.0;
    const double du = (u - kCentre) * p.module;
    const double dv = (v - kCentre) * p.module;
    x = p.cx + du * std::cos(a) - dv * std::sin(a);
    y = p.cy + du * std::sin(a) + dv * std::cos(a);
}

inline void toSymbol(const Placement& p, double x, double y, double& u, double& v) {
    const double a = p.degrees * kPi / 180.0;
    const double dx = x - p.cx;
    const double dy = y - p.cy;
    u = kCentre + (dx * std::cos(a) + dy * std::sin(a)) / p.module;
    v = kCentre + (-dx * std::sin(a) + dy * std::cos(a)) / p.module;
}

inline bool dataModuleDark(int sector, int ring, unsigned seed) {
    uint32_t h = static_cast<uint32_t>(sector * 131 + ring * 7919) ^ (seed * 2654435761u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 1u) != 0;
}

// Dark (true) or light at symbol position (u, v) in modules.
inline bool darkAt(double u, double v, unsigned seed, double alignmentDiameter = 10.0) {
    const ModulePoint finders[3] = {topLeftRef(), topRightRef(), bottomLeftRef()};
    for (const ModulePoint& f : finders) {
        const double r = std::hypot(u - f.u, v - f.v);
        if (r < 0.5) return true;
        if (r < 1.7) return false;
        if (r < 2.5) return true;
        if (r < 3.5) return false;
    }
    const ModulePoint a = alignmentRef();
    const double ra = std::hypot(u - a.u, v - a.v);
    if (ra < alignmentDiameter / 2.0) return true;
    if (ra < alignmentDiameter / 2.0 + 1.0) return false;
    const double r = std::hypot(u - kCentre, v - kCentre);
    if (r < 12.0 || r >= 26.0) return false;
    const int ring = static_cast<int>(r - 10.0);
    double angle = std::atan2(-(v - kCentre), -(u - kCentre)) * 180.0 / kPi;
    if (angle < 0.0) angle += 360.0;
    const int sector = static_cast<int>(std::floor(angle / 5.0 + 0.5)) % 72;
    return dataModuleDark(sector, ring, seed);
}

// A light picture with the symbol drawn in 3 x 3 supersampling.
bcode::testing::GreyRaster drawSymbol(int width, int height, const Placement& p, unsigned seed,
                                      double alignmentDiameter = 10.0);

// Bullseyes alone, centred at (x, y) pixels with `module` pixels a module.
struct Bullseye {
    double x;
    double y;
    double module;
};
bcode::testing::GreyRaster drawBullseyes(int width, int height, const std::vector<Bullseye>& targets);

// A bitmap of the picture with a labelling attached, as the engine hands it
// to the readers.
inline bcode::Ref<bcode::BinaryBitmap> bitmapOf(const bcode::testing::GreyRaster& image) {
    bcode::Ref<bcode::BinaryBitmap> bitmap = bcode::testing::binarizedBitmap(image, 0);
    bitmap->setUnicomBlock(bcode::Ref<bcode::UnicomBlock>(new bcode::UnicomBlock(image.height, image.width)));
    return bitmap;
}

}  // namespace vqtest
