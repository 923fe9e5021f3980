/*
 * Locates the alignment disc of a round 2D code from the three finder patterns. The fourth corner
 * is computed from their centres, and the connected dark regions near it are then examined through
 * the shared UnicomBlock. One search accepts a region by the size and shape of its bounding box,
 * the other by how close its centre along a cross of pixels comes to the estimate. Settings from
 * the ini file and the video mode hint decide which searches run, and candidates are returned in
 * the order they were tried.
 */
#include "barcode/symbologies/vqcode/AlignmentPatternFinder.h"

#include <INIReader.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"

namespace bcode {
namespace vqcode {

namespace {

const char* const kAlignmentPatternFinderSection = "VQCODE_DETECT";
// The alignment disc is about 10 module sizes across; the searches look
// this far from the estimate.
constexpr float kSearchRadiusModules = 10.0f;
constexpr float kDiscRadiusModules = 5.0f;

// The file is read on the first call and kept for the life of the process, so later edits to it
// have no effect. The path is relative to the working directory.
const INIReader& alignmentPatternFinderConfiguration() {
    static const INIReader GlobalIniReader_vqAlignment = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqAlignment;
}

// Coordinates come from finite positions inside the image, widened by a
// bounded search radius; clamping before the conversion keeps even an absurd
// module size from overflowing an int.
int truncClamped(float value) {
    // Written as a negation so that NaN ends up here as well. Half of the int range is used
    // because INT_MAX itself rounds up to 2^31 as a float, which no int can hold.
    if (!(value > static_cast<float>(INT_MIN / 2))) {
        return INT_MIN / 2;
    }
    if (!(value < static_cast<float>(INT_MAX / 2))) {
        return INT_MAX / 2;
    }
    return static_cast<int>(value);
}

// Both ends are inclusive. A minimum above its maximum means there is nothing to search.
struct Range {
    int xMin, xMax, yMin, yMax;
};

// Cuts the square around the estimate to the image, so the loops over it need no bounds checks.
// With x = 100, module size 3 and width 120, the columns run from 70 to 119.
Range searchRange(float x, float y, float moduleSize, int width, int height) {
    const float d = kSearchRadiusModules * moduleSize;
    return {std::max(0, truncClamped(x - d)), std::min(truncClamped(x + d), width - 1),
            std::max(0, truncClamped(y - d)), std::min(truncClamped(y + d), height - 1)};
}

}  // namespace

AlignmentPatternFinder::AlignmentPatternFinder(Ref<BitMatrix> image, Ref<FinderPatternInfo> info,
                                               Ref<UnicomBlock> unicomBlock)
    : image(image), unicomBlock(unicomBlock), finderPatternInfo(info) {
    // Without finder information the list stays empty, which find() recognises by its size.
    if (info) {
        patterns = {info->getTopLeft(), info->getTopRight(), info->getBottomLeft()};
    }
}

std::vector<Ref<AlignmentPattern>> AlignmentPatternFinder::find(const ReaderHints& hints) {
    std::vector<Ref<AlignmentPattern>> candidates;
    if (patterns.size() != 3 || !patterns[0] || !patterns[1] || !patterns[2] || !image) {
        return candidates;
    }
    const FinderPattern& tl = *patterns[0];
    const FinderPattern& tr = *patterns[1];
    const FinderPattern& bl = *patterns[2];
    // Completes the parallelogram: with centres (10, 10), (100, 10) and (10, 100), the fourth
    // corner is (100, 100).
    const float bx = tr.getX() + bl.getX() - tl.getX();
    const float by = tr.getY() + bl.getY() - tl.getY();
    const float outward = 1.0f / 90.0f;
    // Moves the corner a little further along the diagonal from the top left centre: 100 + 90 / 90
    // = 101 in that example.
    const float ex = bx + (bx - tl.getX()) * outward;
    const float ey = by + (by - tl.getY()) * outward;
    const float ms = (tr.getModuleSize() + bl.getModuleSize() + tl.getModuleSize()) / 3.0f;
    // The negated tests also refuse NaN.
    if (!(ex < static_cast<float>(image->getWidth()) && ex >= 0.0f && ey < static_cast<float>(image->getHeight()) &&
          ey >= 0.0f)) {
        // The searches truncate the estimate to a pixel and read the image there without another
        // check, so a position outside must stop here.
        return candidates;
    }
    // For still images the plain estimate comes first in the list, ahead of what the rays find.
    if (!hints.isVideoMode()) {
        candidates.push_back(Ref<AlignmentPattern>(new AlignmentPattern(ex, ey, ms)));
    }
    // The setting is read digit by digit: a tens digit of 1 enables the block shape search, a
    // units digit of 1 the rays. The default 11 enables both, 10 only the first and 1 only the
    // second.
    const int method = iniInt(alignmentPatternFinderConfiguration(), kAlignmentPatternFinderSection, "AP_METHOD", 11);
    const int tens = (method / 10) % 10;
    const int units = method % 10;
    if (tens == 1 && hints.isVideoMode()) {
        Ref<AlignmentPattern> block = findByBlockShape(ex, ey, ms);
        if (block) {
            candidates.push_back(block);
        }
    }
    if (units == 1) {
        // Needs no null check, since the ray search falls back to the estimate. For a still image
        // without a match the list therefore holds the same position twice.
        candidates.push_back(findByRays(ex, ey, ms));
    }
    return candidates;
}

Ref<AlignmentPattern> AlignmentPatternFinder::findByBlockShape(float x, float y, float moduleSize) {
    if (!unicomBlock) {
        return Ref<AlignmentPattern>();
    }
    const int shapeErr = iniInt(alignmentPatternFinderConfiguration(), kAlignmentPatternFinderSection, "AP_SHAPE_ERR",
                                6);
    const int msErr = iniInt(alignmentPatternFinderConfiguration(), kAlignmentPatternFinderSection, "AP_MS_ERR", 1);
    const Range range = searchRange(x, y, moduleSize, image->getWidth(), image->getHeight());
    UnicomBlock& blocks = *unicomBlock;
    // The image is addressed by column, then row, but UnicomBlock by row, then column.
    auto hit = [&](int row, int column) -> Ref<AlignmentPattern> {
        if (!image->get(column, row)) {
            return Ref<AlignmentPattern>();
        }
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        if (blocks.getBoundMin(row, column, r0, c0) != 0 || blocks.getBoundMax(row, column, r1, c1) != 0) {
            return Ref<AlignmentPattern>();
        }
        // Height plus width over four is the mean radius. A box of 30 by 30 pixels gives 15, which
        // matches 5 modules of size 3; with the default tolerance of 1 module, radii strictly
        // between 12 and 18 pass.
        const float s = static_cast<float>((r1 - r0 + 1) + (c1 - c0 + 1)) / 4.0f;
        if (std::fabs(s - kDiscRadiusModules * moduleSize) < static_cast<float>(msErr) * moduleSize &&
            std::fabs(static_cast<float>((c1 - c0) - (r1 - r0))) < static_cast<float>(shapeErr) * moduleSize) {
            // The module size is derived from the measured box here, not taken from the finder
            // patterns.
            return Ref<AlignmentPattern>(new AlignmentPattern(static_cast<float>(c0 + c1) / 2.0f,
                                                              static_cast<float>(r0 + r1) / 2.0f,
                                                              s / kDiscRadiusModules));
        }
        return Ref<AlignmentPattern>();
    };
    const int row = static_cast<int>(y);
    const int column = static_cast<int>(x);
    // Scans the row from its left end and returns the first match, which need not be the nearest.
    // The column is tried only when the row has none.
    for (int c = range.xMin; c <= range.xMax; ++c) {
        if (Ref<AlignmentPattern> found = hit(row, c)) {
            return found;
        }
    }
    for (int r = range.yMin; r <= range.yMax; ++r) {
        if (Ref<AlignmentPattern> found = hit(r, column)) {
            return found;
        }
    }
    return Ref<AlignmentPattern>();
}

Ref<AlignmentPattern> AlignmentPatternFinder::findByRays(float x, float y, float moduleSize) {
    Ref<AlignmentPattern> estimate(new AlignmentPattern(x, y, moduleSize));
    if (!unicomBlock) {
        return estimate;
    }
    const int distLimit = iniInt(alignmentPatternFinderConfiguration(), kAlignmentPatternFinderSection, "DIST_LIMIT",
                                 5);
    const Range range = searchRange(x, y, moduleSize, image->getWidth(), image->getHeight());
    const int cx = static_cast<int>(x);
    const int cy = static_cast<int>(y);
    UnicomBlock& blocks = *unicomBlock;
    // Points met on the cross, grouped by region label. The map is ordered, so the lowest label
    // that qualifies is returned.
    std::map<int, std::vector<std::pair<int, int>>> met;
    auto visit = [&](int column, int row) {
        if (!image->get(column, row)) {
            return;
        }
        const int label = blocks.getBlockId(row, column);
        if (label != 0) {
            met[label].emplace_back(column, row);
        }
    };
    // Four arms run from the window's edges towards the estimate and stop before its pixel. They
    // do not overlap, so no point is counted twice.
    for (int c = range.xMin; c < std::min(cx, range.xMax); ++c) {
        visit(c, cy);
    }
    for (int c = range.xMax; c > std::max(cx, range.xMin); --c) {
        visit(c, cy);
    }
    for (int r = range.yMin; r < std::min(cy, range.yMax); ++r) {
        visit(cx, r);
    }
    for (int r = range.yMax; r > std::max(cy, range.yMin); --r) {
        visit(cx, r);
    }
    const float limitValue = static_cast<float>(distLimit) * moduleSize;
    // Cut to whole pixels: 5 * 2.5 = 12.5 becomes 12.
    const double limit = static_cast<double>(truncClamped(limitValue));
    for (const auto& [label, points] : met) {
        // Regions touched at fewer than four points are ignored.
        if (points.size() <= 3) {
            continue;
        }
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
        for (const auto& [px, py] : points) {
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
        // Middle of the points met, not of the whole region, with halves rounded up: columns 10
        // and 13 give 12. A region met only on the row keeps cy as its centre row.
        const int centreX = (minX + maxX + 1) / 2;
        const int centreY = (minY + maxY + 1) / 2;
        const double dx = static_cast<double>(centreX - cx);
        const double dy = static_cast<double>(centreY - cy);
        if (std::sqrt(dy * dy + dx * dx) <= limit) {
            return Ref<AlignmentPattern>(
                new AlignmentPattern(static_cast<float>(centreX), static_cast<float>(centreY), moduleSize));
        }
    }
    return estimate;
}

}  // namespace vqcode
}  // namespace bcode
