/*
 * Turns detector hits into cropped grey images for the readers. A hit passes the score, label,
 * class and size tests before any pixel is copied; then its box grows by a margin, is clamped to
 * the picture, cut out and, for tall stacked or linear codes, turned. Box arithmetic runs in 64
 * bits and returns to int after clamping.
 */
#include "barcode/engine/DetectionPackages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "barcode/engine/CropRegion.h"
#include "barcode/engine/DetectorLabel.h"

namespace {

constexpr int64_t kLargeCodeArea = 62500;
constexpr float kLargeCodeScore = 0.9f;
// Margins narrower than this become kNarrowMarginWidth, so the quiet zone
// of a small symbol is in the crop.
constexpr int64_t kMinMargin = 16;
constexpr int64_t kNarrowMarginWidth = 15;
constexpr double kTransposeRatio = 1.3;

int64_t margin(int32_t extent, double factor) {
    const auto m = static_cast<int64_t>(std::trunc(extent * factor));
    return m < kMinMargin ? kNarrowMarginWidth : m;
}

int32_t toInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

}  // namespace

void transposePackage(OvrinProcessPackage& package) {
    // Both sizes are copied first, since the package's own are overwritten below. Pixel (1, 2) of
    // a 2 x 3 image lands at index 1 * 3 + 2 = 5.
    const int32_t width = package.width, height = package.height;
    bcode::ArrayRef<unsigned char> turned(width * height);
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* row = package.image.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) turned[static_cast<size_t>(x) * height + y] = row[x];
    }
    package.image = turned;
    package.width = height;
    package.height = width;
}

int packagesFromDetections(const unsigned char* grey, int width, int height, const std::vector<VornInfo>& detections,
                           const DetectionPackageRules& rules, std::vector<OvrinProcessPackage>& packages) {
    int added = 0;
    for (const VornInfo& hit : detections) {
        if (rules.video && rules.probabilityThreshold > hit.score) continue;
        const DetectorLabelRule* rule = detectorLabelRule(hit.label);
        if (rule == nullptr || (rules.classMask & (1u << rule->readerClass)) == 0) continue;
        const int64_t area = static_cast<int64_t>(hit.width) * hit.height;
        // A 300 x 300 QR box covers 90000 pixels, so it is dropped at score 0.85 and stays at 0.9.
        if (rules.video && (hit.label == 1 || hit.label == 2) && area > kLargeCodeArea && hit.score < kLargeCodeScore)
            continue;

        const int64_t mx = margin(hit.width, rule->marginFactor);
        const int64_t my = margin(hit.height, rule->marginFactor);
        // With x = 5, width 200 and margin 20, x0 is clamped from -15 to 0 and x1 becomes 240, not
        // 225, if the picture is that wide.
        const int64_t x0 = std::max<int64_t>(0, hit.x - mx);
        const int64_t y0 = std::max<int64_t>(0, hit.y - my);
        const int64_t x1 = std::min<int64_t>(width - 1, x0 + 2 * mx + hit.width);
        const int64_t y1 = std::min<int64_t>(height - 1, y0 + 2 * my + hit.height);
        // A negative box width can put x1 before x0: -40 gets a margin of 15, so x1 is at most x0
        // + 30 - 40.
        if (x0 >= width || y0 >= height || x1 < x0 || y1 < y0) continue;

        OvrinProcessPackage package;
        if (CropRegion(grey, width, height, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                       static_cast<int>(y1), package) != 0)
            continue;
        if (rule->mayTranspose && package.height > kTransposeRatio * package.width) transposePackage(package);
        package.cls = rule->readerClass;
        package.cropX = static_cast<int32_t>(x0);
        package.cropY = static_cast<int32_t>(y0);
        package.boxX0 = std::max(0, hit.x);
        package.boxY0 = std::max(0, hit.y);
        package.boxX1 = toInt32(std::min<int64_t>(static_cast<int64_t>(hit.x) + hit.width, width - 1));
        package.boxY1 = toInt32(std::min<int64_t>(static_cast<int64_t>(hit.y) + hit.height, height - 1));
        package.score = hit.score;
        packages.push_back(std::move(package));
        ++added;
    }
    return added;
}
