/*
 * Samples a grid one row at a time: the module centres of a row are transformed as a batch,
 * checked and pulled onto the image, and then read from it. The check has to come before the
 * reads, because it is what turns the mapped points into valid pixel positions. Both public forms
 * run the same loop and differ only in how many outside points they tolerate.
 */
#include "barcode/core/common/GridSampler.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace bcode {

GridSampler& GridSampler::instance() {
    // Built on the first call; C++ guarantees a single construction even when several threads
    // arrive together.
    static GridSampler sampler;
    return sampler;
}

// Points are changed as the loop goes, so after a failure the ones before the offending point may
// already have been moved.
int GridSampler::checkAndNudgePoints(int width, int height, std::vector<float>& points, ErrorHandler& err) {
    const size_t pointCount = points.size() / 2;
    if (pointCount == 0) {
        err = ReaderErrorHandler("checkAndNudgePoints:: no points!");
        return -1;
    }
    // The width divided by the number of points approximates one module: 300 pixels and 30 points
    // give 10, hence a tolerance of 30. The same value serves for y. With more points than pixels
    // the integer division makes it 0.
    const float tolerance = static_cast<float>(3 * (width / static_cast<int64_t>(pointCount)));
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);

    int outside = 0;
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        const float xf = points[i];
        const float yf = points[i + 1];
        // Decided on the float values so that nothing non-finite or far out of
        // range is ever converted to an integer; for every other value this is
        // the same test as on the truncated coordinates.
        if (!std::isfinite(xf) || !std::isfinite(yf) || xf >= w + tolerance + 1.0f ||
            xf <= -tolerance - 1.0f || yf >= h + tolerance + 1.0f || yf <= -tolerance - 1.0f) {
            err = ReaderErrorHandler("checkAndNudgePoints::Out of bounds!");
            return -1;
        }
        // The cast truncates towards zero, so -0.5 becomes 0 and passes as inside.
        const int x = static_cast<int>(xf);
        const int y = static_cast<int>(yf);
        // Positions exactly one pixel off are moved but not counted: at width 100, 100.4 is nudged
        // to 99 without a count, while 101.2 is nudged and counted.
        if (x < -1 || x > width || y < -1 || y > height) {
            ++outside;
        }
        if (x <= -1) {
            points[i] = 0.0f;
        } else if (x >= width) {
            points[i] = static_cast<float>(width - 1);
        }
        if (y <= -1) {
            points[i + 1] = 0.0f;
        } else if (y >= height) {
            points[i + 1] = static_cast<float>(height - 1);
        }
    }
    return outside;
}

namespace {

// The rows of both forms; fails once the points outside the image, counted
// over the rows sampled so far, reach `outsideLimit`.
Ref<BitMatrix> sampleRows(Ref<BitMatrix> image, int dimensionX, int dimensionY, Ref<PerspectiveTransform> transform,
                          int64_t outsideLimit, ErrorHandler& err) {
    Ref<BitMatrix> bits(new BitMatrix(dimensionX, dimensionY, err));
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    int64_t outside = 0;
    std::vector<float> points(2 * static_cast<size_t>(dimensionX));
    for (int y = 0; y < dimensionY; ++y) {
        const float rowCentre = static_cast<float>(y) + 0.5f;
        for (int i = 0; i < dimensionX; ++i) {
            // Adding 0.5 aims at the middle of the module. The list is refilled for every row
            // because mapPoints overwrites it with image positions.
            points[2 * static_cast<size_t>(i)] = static_cast<float>(i) + 0.5f;
            points[2 * static_cast<size_t>(i) + 1] = rowCentre;
        }
        transform->mapPoints(points);
        const int rowOutside = GridSampler::checkAndNudgePoints(image->getWidth(), image->getHeight(), points, err);
        if (err.failed()) {
            return Ref<BitMatrix>();
        }
        outside += rowOutside;
        if (outside >= outsideLimit) {
            err = ReaderErrorHandler("Over 30% points out of bounds.");
            return Ref<BitMatrix>();
        }
        for (int i = 0; i < dimensionX; ++i) {
            const int px = static_cast<int>(points[2 * static_cast<size_t>(i)]);
            const int py = static_cast<int>(points[2 * static_cast<size_t>(i) + 1]);
            // Only black modules are written, so the new grid must start out white.
            if (image->get(px, py)) {
                bits->set(i, y);
            }
        }
    }
    return bits;
}

}  // namespace

Ref<BitMatrix> GridSampler::sampleGrid(Ref<BitMatrix> image, int dimension, Ref<PerspectiveTransform> transform,
                                       ErrorHandler& err) {
    // For dimension 21 this is 1323 / 10 - 1 = 131, so the 131st outside point of the 441 ends the
    // sampling. The 64-bit product cannot overflow for any int dimension.
    const int64_t limit = (3 * static_cast<int64_t>(dimension) * dimension) / 10 - 1;
    return sampleRows(image, dimension, dimension, transform, limit, err);
}

Ref<BitMatrix> GridSampler::sampleGrid(Ref<BitMatrix> image, int dimensionX, int dimensionY,
                                       Ref<PerspectiveTransform> transform, ErrorHandler& err) {
    // The largest possible limit switches the count off in practice; points beyond the tolerance
    // still fail.
    return sampleRows(image, dimensionX, dimensionY, transform, std::numeric_limits<int64_t>::max(), err);
}

}  // namespace bcode
