/*
 * Walks the rows of an image region from the middle outward, looking for a light, dark, light
 * triple of runs about one module wide each. A fitting triple goes to a vertical check through the
 * centre of its dark run, which also yields the exact row. Centres that pass are kept for the rest
 * of the search, and a second sighting near a kept one ends it with the merged estimate. A failed
 * vertical check travels back as NaN.
 */
#include "barcode/symbologies/qrcode/detector/AlignmentPatternFinder.h"

#include <cmath>
#include <limits>

#include "barcode/core/common/ResultPointObserver.h"

namespace bcode {
namespace qrcode {

namespace {
constexpr float kAlignmentPatternFinderNotANumber = std::numeric_limits<float>::quiet_NaN();
}

AlignmentPatternFinder::AlignmentPatternFinder(Ref<BitMatrix> image, int startX, int startY, int width, int height,
                                               float moduleSize, Ref<Counted> observer)
    : image(image),
      startX(startX),
      startY(startY),
      width(width),
      height(height),
      moduleSize(moduleSize),
      observer(observer) {}

// Each run must lie strictly within half a module of the expected size: with moduleSize 4, runs of
// 3 to 5 pixels pass while 2 and 6 fail. An unfilled count of 0 fails for a positive moduleSize,
// so find may call this on a half-read row.
bool AlignmentPatternFinder::matchesRatio(const int counts[3]) const {
    const float maxVariance = moduleSize / 2.0f;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(moduleSize - static_cast<float>(counts[i])) >= maxVariance) {
            return false;
        }
    }
    return true;
}

float AlignmentPatternFinder::verifyVertically(int startI, int centerJ, int maxCount, int originalTotal) const {
    const int maxI = image->getHeight();
    int counts[3] = {0, 0, 0};

    // Leaving the image inside the dark run is a failure, while either light run may be cut off by
    // the border.
    int i = startI;
    while (i >= 0 && image->get(centerJ, i) && counts[1] <= maxCount) {
        ++counts[1];
        --i;
    }
    if (i < 0 || counts[1] > maxCount) {
        return kAlignmentPatternFinderNotANumber;
    }
    while (i >= 0 && !image->get(centerJ, i) && counts[0] <= maxCount) {
        ++counts[0];
        --i;
    }
    if (counts[0] > maxCount) {
        return kAlignmentPatternFinderNotANumber;
    }

    // Starts one row lower because the upward pass already counted the start pixel.
    i = startI + 1;
    while (i < maxI && image->get(centerJ, i) && counts[1] <= maxCount) {
        ++counts[1];
        ++i;
    }
    if (i == maxI || counts[1] > maxCount) {
        return kAlignmentPatternFinderNotANumber;
    }
    while (i < maxI && !image->get(centerJ, i) && counts[2] <= maxCount) {
        ++counts[2];
        ++i;
    }
    if (counts[2] > maxCount) {
        return kAlignmentPatternFinderNotANumber;
    }

    const int total = counts[0] + counts[1] + counts[2];
    // Rejects a height that differs from the row's total by 40 percent or more: for 12 pixels, a
    // difference of 4 passes (20 < 24) and 5 fails (25 >= 24).
    if (5 * std::abs(total - originalTotal) >= 2 * originalTotal) {
        return kAlignmentPatternFinderNotANumber;
    }
    if (!matchesRatio(counts)) {
        return kAlignmentPatternFinderNotANumber;
    }
    return static_cast<float>(i - counts[2]) - static_cast<float>(counts[1]) / 2.0f;
}

Ref<AlignmentPattern> AlignmentPatternFinder::considerCenter(const int counts[3], int i, int j) {
    const int total = counts[0] + counts[1] + counts[2];
    // j is one past the trailing light run, so counts {4, 4, 4} ending at j = 50 give 50 - 4 - 2 =
    // 44.
    const float centerJ = static_cast<float>(j - counts[2]) - static_cast<float>(counts[1]) / 2.0f;
    const float centerI = verifyVertically(i, static_cast<int>(centerJ), 2 * counts[1], total);
    if (std::isnan(centerI)) {
        return Ref<AlignmentPattern>();
    }
    const float estimatedModuleSize = static_cast<float>(total) / 3.0f;
    for (const Ref<AlignmentPattern>& center : possibleCenters) {
        // isNear and mergeEstimate take the row before the column; the constructor below takes x
        // first.
        if (center->isNear(estimatedModuleSize, centerI, centerJ)) {
            return center->mergeEstimate(centerI, centerJ, estimatedModuleSize);
        }
    }
    Ref<AlignmentPattern> point(new AlignmentPattern(centerJ, centerI, estimatedModuleSize));
    possibleCenters.push_back(point);
    if (observer) {
        if (auto* watcher = dynamic_cast<ResultPointObserver*>(observer.get())) {
            watcher->foundPossibleResultPoint(*point);
        }
    }
    return Ref<AlignmentPattern>();
}

Ref<AlignmentPattern> AlignmentPatternFinder::find(ErrorHandler& err) {
    const int maxJ = startX + width;
    const int middleI = startY + height / 2;
    int counts[3];
    for (int iGen = 0; iGen < height; ++iGen) {
        const int offset = (iGen + 1) / 2;
        // Odd steps go up and even ones down: height 5 visits region rows 2, 1, 3, 0, 4.
        const int i = middleI + ((iGen & 1) == 0 ? offset : -offset);
        counts[0] = 0;
        counts[1] = 0;
        counts[2] = 0;
        int j = startX;
        // Skip light pixels so that the walk starts on the first dark one.
        while (j < maxJ && !image->get(j, i)) {
            ++j;
        }
        int state = 0;
        while (j < maxJ) {
            if (image->get(j, i)) {
                if (state == 1) {
                    ++counts[1];
                } else if (state == 2) {
                    if (matchesRatio(counts)) {
                        Ref<AlignmentPattern> confirmed = considerCenter(counts, i, j);
                        if (confirmed) {
                            return confirmed;
                        }
                    }
                    // The trailing light run becomes the leading one of the next triple, and this
                    // pixel starts its dark run.
                    counts[0] = counts[2];
                    counts[1] = 1;
                    counts[2] = 0;
                    state = 1;
                } else {
                    state = 1;
                    ++counts[1];
                }
            } else {
                if (state == 1) {
                    ++state;
                }
                ++counts[state];
            }
            ++j;
        }
        // The region's right edge also closes a trailing light run.
        if (matchesRatio(counts)) {
            Ref<AlignmentPattern> confirmed = considerCenter(counts, i, maxJ);
            if (confirmed) {
                return confirmed;
            }
        }
    }
    if (!possibleCenters.empty()) {
        return possibleCenters.front();
    }
    err = ReaderErrorHandler("Could not find alignment pattern");
    return Ref<AlignmentPattern>();
}

}  // namespace qrcode
}  // namespace bcode
