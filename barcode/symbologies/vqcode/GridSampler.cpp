/*
 * Reads a symbol out of an image by mapping cell centres through a perspective transform and
 * looking up the pixel under each. The binary path first tests the mapped outline and the
 * squareness of the mapped grid, then samples; the grey path goes straight to sampling. Both hand
 * a small lambda to one shared row loop, which maps a row, pulls stray points onto the border,
 * counts them and only then lets the lambda read pixels. Failures travel through the ErrorHandler,
 * and a partly filled result is dropped.
 */
#include "barcode/symbologies/vqcode/GridSampler.h"

#include <INIReader.h>

#include <cmath>

#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"

namespace bcode {
namespace vqcode {

namespace {

const char* const kGridSamplerSection = "NEW_GRID_SAMPLER";
constexpr int kOutlinePoints = 36;
constexpr double kGridSamplerPi = 3.14159265358979323846;

const INIReader& gridSamplerConfiguration() {
    // Parsed once, on the first call, so later edits to the file have no effect on a running
    // process.
    static const INIReader GlobalIniReader_vqGrid = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqGrid;
}

// Sample points are read at pixel (trunc(x), trunc(y)); nudged points are
// inside the image, so the conversion is safe.
int pixel(float value) { return static_cast<int>(value); }

// 30 percent of the grid's cells, the most that may fall outside the image.
long outOfBoundsLimit(int dimension) {
    // For 54 cells a side this is 8748 / 10 = 874, less 1 = 873, and sampling stops as soon as the
    // count reaches 873.
    return (3L * dimension * dimension) / 10 - 1;
}

// The count of outside points runs over the whole grid, not per row, so a bad transform is given
// up at the row where the total reaches the limit. Rows before that have already gone to readRow,
// so callers must discard their target when this returns false.
template <typename ReadRow>
bool sampleRows(int dimension, int width, int height, const PerspectiveTransform& transform, ErrorHandler& err,
                ReadRow readRow) {
    const long limit = outOfBoundsLimit(dimension);
    long out = 0;
    std::vector<float> points(2 * static_cast<size_t>(dimension));
    for (int y = 0; y < dimension; ++y) {
        // Half a cell is added to aim at the centre: cell 0 is sampled at 0.5. Both coordinates
        // are refilled for each row because mapPoints overwrites the buffer in place.
        const float cy = static_cast<float>(y) + 0.5f;
        for (int k = 0; k < dimension; ++k) {
            points[2 * static_cast<size_t>(k)] = static_cast<float>(k) + 0.5f;
            points[2 * static_cast<size_t>(k) + 1] = cy;
        }
        transform.mapPoints(points);
        out += GridSampler::checkAndNudgePoints(width, height, points, err);
        if (err.failed()) {
            return false;
        }
        if (out >= limit) {
            err = ReaderErrorHandler("Over 30% points out of bounds.");
            return false;
        }
        // Must come after the nudge and both checks: readRow indexes the image without bounds
        // tests of its own.
        readRow(y, points);
    }
    return true;
}

}  // namespace

GridSampler& GridSampler::getInstance() {
    static GridSampler instance;
    return instance;
}

// Counting and moving use different limits, so slight overshoot is corrected without being held
// against the transform. With width 100, x = -1.5 becomes 0 and x = 100.5 becomes 99, both
// uncounted, while -2 and 101 are counted as well as moved. A point outside on both axes counts
// once.
int GridSampler::checkAndNudgePoints(int width, int height, std::vector<float>& points, ErrorHandler& err) {
    if (points.empty()) {
        err = ReaderErrorHandler("checkAndNudgePoints:: no points!");
        return -1;
    }
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    int counted = 0;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        float& x = points[i];
        float& y = points[i + 1];
        // In float terms: trunc(x) < -1 is x <= -2 and trunc(x) > width is
        // x >= width + 1. The negated forms also catch NaN.
        if (!(x > -2.0f && x < w + 1.0f && y > -2.0f && y < h + 1.0f)) {
            ++counted;
        }
        // Values between -1 and 0 stay as they are, because truncation already takes them to pixel
        // 0. NaN fails the comparison and lands on 0 too.
        if (!(x > -1.0f)) {
            x = 0.0f;
        } else if (x >= w) {
            x = w - 1.0f;
        }
        if (!(y > -1.0f)) {
            y = 0.0f;
        } else if (y >= h) {
            y = h - 1.0f;
        }
    }
    return counted;
}

Ref<BitMatrix> GridSampler::sampleGrid(Ref<BitMatrix> image, int dimension, Ref<PerspectiveTransform> transform,
                                       float moduleSize, ErrorHandler& err) {
    if (!image || !transform) {
        err = ReaderErrorHandler("no image to sample");
        return Ref<BitMatrix>();
    }
    Ref<BitMatrix> bits(new BitMatrix(dimension, err));
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    const int width = image->getWidth();
    const int height = image->getHeight();
    const INIReader& ini = gridSamplerConfiguration();
    const double outOfBounds = iniReal(ini, kGridSamplerSection, "OUT_OF_BOUNDS", 9.0);
    const double minRatio = iniReal(ini, kGridSamplerSection, "SHAPE_MIN_RATIO", 0.95);
    const double maxRatio = iniReal(ini, kGridSamplerSection, "SHAPE_MAX_RATIO", 1.05);

    // The outline is a circle touching the grid's edges, taken every 10 degrees. For dimension 54
    // the radius and centre are both 27, so n = 0 gives (27, 54) and n = 9 gives (54, 27).
    std::vector<float> outline(2 * kOutlinePoints);
    const int radius = dimension / 2;
    const float centre = static_cast<float>(dimension) * 0.5f;
    for (int n = 0; n < kOutlinePoints; ++n) {
        const double theta = (10.0 * n) * kGridSamplerPi / 180.0;
        outline[2 * static_cast<size_t>(n)] = static_cast<float>(std::sin(theta) * radius + centre);
        outline[2 * static_cast<size_t>(n) + 1] = static_cast<float>(std::cos(theta) * radius + centre);
    }
    transform->mapPoints(outline);
    for (int n = 0; n < kOutlinePoints; ++n) {
        const float x = outline[2 * static_cast<size_t>(n)];
        const float y = outline[2 * static_cast<size_t>(n) + 1];
        // Overshoot in pixels, turned into modules for the limit. With 4-pixel modules and the
        // default of 9, x = -36 is just accepted and x = -37 (9.25 modules) is refused. NaN would
        // come out as 0 here, hence the separate isfinite test.
        const float overX = x < 0.0f ? -x : (x >= static_cast<float>(width) ? x - width + 1.0f : 0.0f);
        // A point the transform cannot place counts as far outside.
        if (!std::isfinite(x) || overX / moduleSize > outOfBounds) {
            err = ReaderErrorHandler("width out of bounds.");
            return Ref<BitMatrix>();
        }
        const float overY = y < 0.0f ? -y : (y >= static_cast<float>(height) ? y - height + 1.0f : 0.0f);
        if (!std::isfinite(y) || overY / moduleSize > outOfBounds) {
            err = ReaderErrorHandler("height out of bounds.");
            return Ref<BitMatrix>();
        }
    }

    // The four corners must stay in order around the square, because the area and side formulas
    // below pair neighbours by index.
    const float d = static_cast<float>(dimension - 1);
    std::vector<float> corners = {0.0f, 0.0f, 0.0f, d, d, d, d, 0.0f};
    transform->mapPoints(corners);
    const double x0 = corners[0], y0 = corners[1], x1 = corners[2], y1 = corners[3];
    const double x2 = corners[4], y2 = corners[5], x3 = corners[6], y3 = corners[7];
    // The quadrilateral is split along the diagonal from corner 1 to corner 3 and the two triangle
    // areas are added.
    const double area = std::fabs((y3 - y0) * (x1 - x0) - (x3 - x0) * (y1 - y0)) / 2.0 +
                        std::fabs((y2 - y3) * (x2 - x1) - (x2 - x3) * (y2 - y1)) / 2.0;
    const double side = (std::hypot(x1 - x0, y1 - y0) + std::hypot(x3 - x0, y3 - y0) +
                         std::hypot(x2 - x1, y2 - y1) + std::hypot(x2 - x3, y2 - y3)) /
                        4.0;
    // Area over the squared mean side is 1 for a square and drops as the shape stretches or leans.
    // A 100 x 50 rectangle gives 5000 / 5625 = 0.89, below the default minimum of 0.95.
    const double ratio = area / (side * side);
    // Written as a negated conjunction so that a NaN ratio is refused, as is a grid collapsed to
    // nearly a point.
    if (!(side * side > 1e-8 && ratio > minRatio && ratio < maxRatio)) {
        err = ReaderErrorHandler("shape not valid");
        return Ref<BitMatrix>();
    }

    BitMatrix& source = *image;
    BitMatrix& target = *bits;
    // Cells are only ever switched on here, so the result relies on the new matrix starting out
    // clear.
    const bool ok = sampleRows(dimension, width, height, *transform, err, [&](int y, const std::vector<float>& p) {
        for (int k = 0; k < dimension; ++k) {
            if (source.get(pixel(p[2 * static_cast<size_t>(k)]), pixel(p[2 * static_cast<size_t>(k) + 1]))) {
                target.set(k, y);
            }
        }
    });
    return ok ? bits : Ref<BitMatrix>();
}

// Applies neither the outline nor the shape test; the share of points outside the image is the
// only geometric check.
Ref<ByteMatrix> GridSampler::sampleGridGray(Ref<ByteMatrix> image, int dimension,
                                            Ref<PerspectiveTransform> transform, ErrorHandler& err) {
    if (!image || !transform || !image->getData()) {
        err = ReaderErrorHandler("no image to sample");
        return Ref<ByteMatrix>();
    }
    if (dimension < 1) {
        err = ReaderErrorHandler("no grid to sample");
        return Ref<ByteMatrix>();
    }
    Ref<ByteMatrix> grey(new ByteMatrix(dimension));
    const int width = image->getWidth();
    const int height = image->getHeight();
    const unsigned char* source = image->getData();
    unsigned char* target = grey->getData();
    const bool ok = sampleRows(dimension, width, height, *transform, err, [&](int y, const std::vector<float>& p) {
        for (int k = 0; k < dimension; ++k) {
            // The cast to size_t needs the nudged values: -0.5 truncates to 0 first, so no
            // negative index arises. The offset below assumes rows stored without padding.
            const size_t px = static_cast<size_t>(pixel(p[2 * static_cast<size_t>(k)]));
            const size_t py = static_cast<size_t>(pixel(p[2 * static_cast<size_t>(k) + 1]));
            target[static_cast<size_t>(y) * dimension + k] = source[py * static_cast<size_t>(width) + px];
        }
    });
    return ok ? grey : Ref<ByteMatrix>();
}

}  // namespace vqcode
}  // namespace bcode
