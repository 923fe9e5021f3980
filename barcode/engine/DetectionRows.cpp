/*
 * Works out the size a picture is scaled to for the detector, and turns the detector's raw rows
 * into pixel boxes. A row must pass the label, score and coordinate tests before its fractions are
 * multiplied up and truncated; the survivors are then sorted by score. The tests are phrased so
 * that a value that is not a number fails them.
 */
#include "barcode/engine/DetectionRows.h"

#include <algorithm>
#include <cmath>

namespace {

// Unfiltered video frames go in at this fixed size, filtered ones at this area.
constexpr int kVideoInputSide = 300;
constexpr double kVideoInputArea = 160000.0;
constexpr float kMinCoordinate = -1.0f;
constexpr float kMaxCoordinate = 2.0f;

// Truncates a pixel value into `out`; false when it is not a number or no
// int32 holds it.
bool pixelValue(float value, int& out) {
    // Compared in double because float cannot hold 2147483647 exactly.
    const double truncated = std::trunc(static_cast<double>(value));
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return false;
    out = static_cast<int>(truncated);
    return true;
}

}  // namespace

DetectorInputSize detectorInputSize(int width, int height, bool video, bool filter, int minInputSize) {
    if (width < 1 || height < 1) return {};
    if (video && !filter) return {kVideoInputSide, kVideoInputSide};
    const double area = video ? kVideoInputArea : static_cast<double>(minInputSize) * minInputSize;
    // A negative side would square to a positive area, so the side itself is tested.
    if (!video && minInputSize < 1) return {};
    // One factor divides both sides, which keeps the shape: 1600 x 900 for an area of 160000 gives
    // sqrt(9) = 3 and so 533 x 300.
    const float factor = static_cast<float>(std::sqrt(static_cast<double>(height) * width / area));
    const float inWidth = std::trunc(static_cast<float>(width) / factor);
    const float inHeight = std::trunc(static_cast<float>(height) / factor);
    // A very thin picture can lose a side: 1 x 1000000 at area 160000 has factor 2.5, and 1 / 2.5
    // truncates to 0.
    if (!(inWidth >= 1.0f && inHeight >= 1.0f && inWidth <= 2147483647.0f && inHeight <= 2147483647.0f)) return {};
    return {static_cast<int>(inWidth), static_cast<int>(inHeight)};
}

std::vector<VornInfo> detectionsFromRows(const float* rows, int count, int stride, int width, int height,
                                         const DetectionRowRules& rules) {
    std::vector<VornInfo> hits;
    if (rows == nullptr || stride < kDetectionRowFloats) return hits;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    for (int i = 0; i < count; ++i) {
        const float* row = rows + static_cast<size_t>(i) * stride;
        const float label = row[0], score = row[1];
        if (!(label >= 1.0f && label < 6.0f) || !std::isfinite(score)) continue;
        bool inside = true;
        for (int k = 2; k < kDetectionRowFloats; ++k)
            inside = inside && row[k] >= kMinCoordinate && row[k] <= kMaxCoordinate;
        if (!inside) continue;
        if (rules.dropLowScores && score < rules.videoScoreThreshold) continue;
        // Sizes are measured from the truncated near edge: at picture width 300, xmin 0.251 gives
        // x = 75 and xmax 0.5 gives a width of 150 - 75 = 75.
        VornInfo hit;
        hit.label = static_cast<int>(label);
        hit.score = score;
        // Single-precision products, as the detector's fractions come.
        if (!pixelValue(w * row[2], hit.x) || !pixelValue(h * row[3], hit.y) ||
            !pixelValue(w * row[4] - static_cast<float>(hit.x), hit.width) ||
            !pixelValue(h * row[5] - static_cast<float>(hit.y), hit.height))
            continue;
        hits.push_back(hit);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const VornInfo& a, const VornInfo& b) { return a.score > b.score; });
    return hits;
}
