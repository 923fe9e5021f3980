/*
 * Finds triples of finder patterns, estimates module size, dimension and version for each, and
 * collects places where the symbol's fourth reference point may lie, so that a caller can sample
 * one module grid per place. The calls build on each other: detect fills the candidate list,
 * getAlignmentCandidateCount builds an entry on demand, and sampleCandidate reads what was built.
 * Module sizes come from pixel runs measured across the finder patterns, with NaN marking a failed
 * measurement. The image, the observer and the candidate list are shared by these steps.
 */
#include "barcode/symbologies/qrcode/detector/Detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/GridSampler.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/symbologies/qrcode/detector/AlignmentPatternFinder.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternLocator.h"

namespace bcode {
namespace qrcode {

namespace {

// Marks a run that could not be measured; it survives the arithmetic in measureRunBothWays and has
// to be tested with std::isnan, since NaN is unequal even to itself.
constexpr float kDetectorNotANumber = std::numeric_limits<float>::quiet_NaN();
// Position of the 19-module version's fourth reference point between the
// top-left centre and the opposite corner of the parallelogram: 11/14.
constexpr float kVersionZeroFourthPoint = 0.78571427f;
// Dimension offsets tried, in order, when the estimate names no version.
constexpr int kDimensionOffsets[] = {0, 1, -1, 2, -2};

bool isFinitePoint(const ResultPoint& p) { return std::isfinite(p.getX()) && std::isfinite(p.getY()); }

}  // namespace

Detector::Detector(Ref<BitMatrix> image, Ref<UnicomBlock> block) : image(image), block(block), state(STATE_INITIAL) {}

void Detector::detect(const ReaderHints& hints, ErrorHandler& err) {
    observer = hints.getAttachedObject();
    FinderPatternLocator locator(image, block, observer);
    std::vector<Ref<FinderPatternInfo>> infos = locator.locate(hints, err);
    if (err.failed()) {
        return;
    }
    // Indices from an earlier search lose their meaning here. An entry whose alignment list is
    // empty counts as unbuilt in getAlignmentCandidateCount.
    candidates.clear();
    for (const Ref<FinderPatternInfo>& info : infos) {
        candidates.push_back(Ref<PatternResult>(new PatternResult(info)));
    }
    state = STATE_FINDERS_FOUND;
}

int Detector::getAlignmentCandidateCount(int index) {
    // The cast turns a negative index into a huge value, so one comparison rejects both ends.
    if (static_cast<unsigned>(index) >= candidates.size()) {
        return -1;
    }
    Ref<PatternResult>& entry = candidates[static_cast<size_t>(index)];
    if (entry->alignmentCandidates.empty()) {
        ErrorHandler local;
        Ref<PatternResult> built = buildPatternResult(entry->finderPatternInfo, local);
        if (local.failed() || !built) {
            return -1;
        }
        // Only a successful build replaces the entry. Its list holds at least the closing (0, 0)
        // point, so it is not built again, whereas a failed triple is tried anew on the next call.
        entry = built;
    }
    return static_cast<int>(entry->alignmentCandidates.size());
}

Ref<PatternResult> Detector::buildPatternResult(Ref<FinderPatternInfo> triple, ErrorHandler& err) {
    Ref<PatternResult> result(new PatternResult(triple));
    const FinderPattern& topLeft = *triple->getTopLeft();
    const FinderPattern& topRight = *triple->getTopRight();
    const FinderPattern& bottomLeft = *triple->getBottomLeft();

    // The A labels go with the top edge and the B labels with the left edge; they decide which
    // half of a run measureRunBothWays uses.
    float moduleSizeX = estimateModuleSizeOneWay(topLeft, topRight, topLeft.getLabelA(), topRight.getLabelA());
    float moduleSizeY = estimateModuleSizeOneWay(topLeft, bottomLeft, topLeft.getLabelB(), bottomLeft.getLabelB());
    // A triple whose runs could not be measured at all has no module size.
    if (!std::isfinite(moduleSizeX) || !std::isfinite(moduleSizeY) || moduleSizeX < 1.0f || moduleSizeY < 1.0f) {
        err = ReaderErrorHandler("bad midule size");
        return Ref<PatternResult>();
    }
    float moduleSize = (moduleSizeX + moduleSizeY) / 2.0f;
    const float tlSize = topLeft.getEstimatedModuleSize();
    const float trSize = topRight.getEstimatedModuleSize();
    const float blSize = bottomLeft.getEstimatedModuleSize();
    // When the measured size exceeds all three finder estimates by more than 5 percent, their mean
    // replaces it: 4.5 against 4, 4 and 4 is above 4.2 and becomes 4. Both axis values change too,
    // because the dimension estimate divides by them.
    if (moduleSize > 1.05f * tlSize && moduleSize > 1.05f * trSize && moduleSize > 1.05f * blSize) {
        moduleSize = (tlSize + trSize + blSize) / 3.0f;
        moduleSizeX = moduleSize;
        moduleSizeY = moduleSize;
    }
    result->moduleSize = moduleSize;
    if (!std::isfinite(moduleSize) || moduleSize < 1.0f) {
        err = ReaderErrorHandler("bad midule size");
        return Ref<PatternResult>();
    }

    int dimension = estimateDimension(topLeft, topRight, bottomLeft, moduleSizeX, moduleSizeY);
    // A rounded 18 comes back from estimateDimension as 17 and is taken as the 19-module version
    // here.
    if (dimension == 17) {
        dimension = 19;
    }
    Version* version = nullptr;
    int offset = 0;
    for (int candidateOffset : kDimensionOffsets) {
        // A failed lookup leaves its error in err, hence the reset before each try. An estimate of
        // 23 is tried as 23, 24, 22, 25 and 21, and the first that names a version wins.
        err.reset();
        Version* found = Version::getProvisionalVersionForDimension(dimension + candidateOffset, err);
        if (!err.failed() && found != nullptr) {
            version = found;
            offset = candidateOffset;
            break;
        }
    }
    if (version == nullptr) {
        err = ReaderErrorHandler("Cannot get version number");
        return Ref<PatternResult>();
    }
    result->dimension = dimension + offset;
    result->versionNumber = version->getVersionNumber();
    const int versionDimension = version->getDimensionForVersion(err);
    if (err.failed()) {
        return Ref<PatternResult>();
    }
    const int modulesBetweenCentres = versionDimension - 7;

    const float bottomRightX = topRight.getX() - topLeft.getX() + bottomLeft.getX();
    const float bottomRightY = topRight.getY() - topLeft.getY() + bottomLeft.getY();
    // The alignment centre lies three modules short of the parallelogram corner on each axis: 25
    // modules leave 18 between centres, so the factor is 1 - 3 / 18 = 15 / 18.
    const float correction = 1.0f - 3.0f / static_cast<float>(modulesBetweenCentres);
    Ref<AlignmentPattern> estimated(new AlignmentPattern(
        static_cast<float>(static_cast<int>(topLeft.getX() + correction * (bottomRightX - topLeft.getX()))),
        static_cast<float>(static_cast<int>(topLeft.getY() + correction * (bottomRightY - topLeft.getY()))),
        moduleSize));

    Ref<AlignmentPattern> fitted = estimateCornerByEdgeLines(topLeft, topRight, bottomLeft, moduleSize, err);
    const float maxX = static_cast<float>(image->getWidth() - 1);
    const float maxY = static_cast<float>(image->getHeight() - 1);
    // Checked for finiteness first: the fitted corner may be anywhere, even
    // at infinity, and only a point inside the image is ever converted.
    const bool fittedValid = !err.failed() && fitted && isFinitePoint(*fitted) && fitted->getX() >= 0.0f &&
                             fitted->getX() <= maxX && fitted->getY() >= 0.0f && fitted->getY() <= maxY;
    // A failed line fit does not fail the triple, because the estimated point remains; without the
    // reset the caller would see the error.
    err.reset();

    // List positions are the alignment indices of sampleCandidate: patterns found in the image
    // come first, then the fitted and the estimated corner, each with its snapped copy ahead of
    // the raw point.
    std::vector<Ref<AlignmentPattern>>& list = result->alignmentCandidates;
    auto appendIfNew = [&list](const Ref<AlignmentPattern>& candidate) {
        if (!hasNearCandidate(list, *candidate)) {
            list.push_back(candidate);
        }
    };
    auto snappedCopy = [this, moduleSize](const AlignmentPattern& p) {
        float x = p.getX();
        float y = p.getY();
        snapToDarkModule(x, y, moduleSize);
        return Ref<AlignmentPattern>(new AlignmentPattern(x, y, moduleSize));
    };

    if (!version->getAlignmentPatternCenters().empty()) {
        // The search window may reach half the symbol each way: 25 modules give 12, so factors 2,
        // 4 and 8 are tried.
        const int maxFactor = versionDimension / 2;
        if (fittedValid) {
            Ref<AlignmentPattern> found = searchAlignmentGrowing(
                moduleSize, static_cast<int>(fitted->getX()), static_cast<int>(fitted->getY()), maxFactor);
            if (found) {
                appendIfNew(found);
            }
        }
        Ref<AlignmentPattern> found = searchAlignmentGrowing(
            moduleSize, static_cast<int>(estimated->getX()), static_cast<int>(estimated->getY()), maxFactor);
        if (found) {
            appendIfNew(found);
        }
    }
    if (fittedValid && !hasNearCandidate(list, *fitted)) {
        appendIfNew(snappedCopy(*fitted));
        appendIfNew(fitted);
    }
    if (!hasNearCandidate(list, *estimated)) {
        appendIfNew(snappedCopy(*estimated));
        appendIfNew(estimated);
    }
    if (result->dimension == 19) {
        Ref<AlignmentPattern> fixed(new AlignmentPattern(
            static_cast<float>(
                static_cast<int>(topLeft.getX() + kVersionZeroFourthPoint * (bottomRightX - topLeft.getX()))),
            static_cast<float>(
                static_cast<int>(topLeft.getY() + kVersionZeroFourthPoint * (bottomRightY - topLeft.getY()))),
            moduleSize));
        if (!hasNearCandidate(list, *fixed)) {
            appendIfNew(snappedCopy(*fixed));
            appendIfNew(fixed);
        }
    }
    // Always last: sampling without a fourth point.
    list.push_back(Ref<AlignmentPattern>(new AlignmentPattern(0.0f, 0.0f, moduleSize)));

    state = STATE_CANDIDATES_BUILT;
    return result;
}

bool Detector::hasNearCandidate(const std::vector<Ref<AlignmentPattern>>& list, const AlignmentPattern& candidate) {
    // The tolerance is a fifth of a module but at least one pixel: module size 10 gives 2 and
    // module size 4 gives 1.
    const float size = std::max(1.0f, candidate.getEstimatedModuleSize() / 5.0f);
    for (const Ref<AlignmentPattern>& entry : list) {
        if (entry->isNear(size, candidate.getY(), candidate.getX())) {
            return true;
        }
    }
    return false;
}

Ref<AlignmentPattern> Detector::searchAlignmentGrowing(float moduleSize, int x, int y, int maxFactor) {
    Ref<AlignmentPattern> last;
    // Each round has its own handler, so a miss in a small window does not spoil a larger one. The
    // result is null when no window succeeds or maxFactor is below 2.
    for (int factor = 2; factor <= maxFactor; factor *= 2) {
        ErrorHandler local;
        last = searchAlignmentInRegion(moduleSize, x, y, factor, local);
        if (!local.failed()) {
            return last;
        }
    }
    return last;
}

Ref<AlignmentPattern> Detector::searchAlignmentInRegion(float moduleSize, int x, int y, int factor,
                                                        ErrorHandler& err) {
    // The window reaches factor modules each way, clipped to the image. Module size 4 and factor 2
    // give up to 16 pixels, against the 12 that three modules need; at x = 0 only 8 remain and the
    // call fails, while factor 4 leaves 16 in a wide enough image.
    const int allowance = static_cast<int>(static_cast<float>(factor) * moduleSize);
    const int left = std::max(0, x - allowance);
    const int right = std::min(image->getWidth() - 1, x + allowance);
    if (static_cast<float>(right - left) < moduleSize * 3.0f) {
        err = ReaderErrorHandler("region too small to hold alignment pattern");
        return Ref<AlignmentPattern>();
    }
    const int top = std::max(0, y - allowance);
    const int bottom = std::min(image->getHeight() - 1, y + allowance);
    if (static_cast<float>(bottom - top) < moduleSize * 3.0f) {
        err = ReaderErrorHandler("region too small to hold alignment pattern");
        return Ref<AlignmentPattern>();
    }
    // A new finder remembers no centres, so sightings from a smaller window do not count as
    // confirmation.
    AlignmentPatternFinder finder(image, left, top, right - left, bottom - top, moduleSize, observer);
    Ref<AlignmentPattern> found = finder.find(err);
    if (err.failed()) {
        return Ref<AlignmentPattern>();
    }
    return found;
}

// Searches outward in steps of one pixel, up to two modules, and moves the point to the first dark
// pixel met. A point already on a dark pixel, or with none in reach, stays unchanged.
void Detector::snapToDarkModule(float& x, float& y, float moduleSize) const {
    const int width = image->getWidth();
    const int height = image->getHeight();
    // Written as positive tests so that a non-finite point changes nothing.
    if (!(x < static_cast<float>(width) && y < static_cast<float>(height) && x > 0.0f && y > 0.0f) ||
        !std::isfinite(moduleSize)) {
        return;
    }
    if (image->get(static_cast<int>(x), static_cast<int>(y))) {
        return;
    }
    const int limit = static_cast<int>(2.0f * moduleSize);
    // Row 0 and column 0 are left out; buildTransform would read a snapped x of 0 as no fourth
    // point.
    auto dark = [&](int c, int r) { return c > 0 && c < width && r > 0 && r < height && image->get(c, r); };
    for (int i = 1; i <= limit; ++i) {
        const float fi = static_cast<float>(i);
        for (int r = static_cast<int>(y - fi); static_cast<float>(r) <= y + fi; ++r) {
            const float fr = static_cast<float>(r);
            // With a whole-numbered y, the top and bottom rows of the ring are scanned across and
            // the rows between only at the two sides: for y = 10 and i = 1, rows 9 and 11 across,
            // row 10 at two columns.
            if (fr == y - fi || fr == y + fi) {
                for (int c = static_cast<int>(x - fi); static_cast<float>(c) <= x + fi; ++c) {
                    if (dark(c, r)) {
                        x = static_cast<float>(c);
                        y = fr;
                        return;
                    }
                }
            } else {
                const int sides[2] = {static_cast<int>(x - fi), static_cast<int>(x + fi)};
                for (int c : sides) {
                    if (dark(c, r)) {
                        x = static_cast<float>(c);
                        y = fr;
                        return;
                    }
                }
            }
        }
    }
}

// Each run spans a whole finder pattern, 1 + 1 + 3 + 1 + 1 = 7 modules, so two runs of 28 pixels
// give 56 / 14 = 4. If one run failed, the other is used alone; if both failed, the result is NaN,
// which buildPatternResult rejects.
float Detector::estimateModuleSizeOneWay(const FinderPattern& pattern, const FinderPattern& other, int patternLabel,
                                         int otherLabel) {
    const int px = static_cast<int>(pattern.getX());
    const int py = static_cast<int>(pattern.getY());
    const int ox = static_cast<int>(other.getX());
    const int oy = static_cast<int>(other.getY());
    const float e1 = measureRunBothWays(px, py, ox, oy, patternLabel, false);
    const float e2 = measureRunBothWays(ox, oy, px, py, otherLabel, true);
    if (std::isnan(e1)) {
        return e2 / 7.0f;
    }
    if (std::isnan(e2)) {
        return e1 / 7.0f;
    }
    return (e1 + e2) / 14.0f;
}

float Detector::measureRunBothWays(int fromX, int fromY, int toX, int toY, int label, bool reverse) {
    const float forward = measureRun(fromX, fromY, toX, toY);

    const int width = image->getWidth();
    const int height = image->getHeight();
    float scale = 1.0f;
    // The backward line aims at the target mirrored through the start, shortened at the image
    // border along the same slope. From (10, 20) toward (60, 30) the mirrored x is -40, so scale
    // is 10 / 50 = 0.2, x becomes 0 and y becomes 20 - 10 * 0.2 = 18.
    int otherToX = fromX - (toX - fromX);
    if (otherToX < 0) {
        scale = static_cast<float>(fromX) / static_cast<float>(fromX - otherToX);
        otherToX = 0;
    } else if (otherToX >= width) {
        scale = static_cast<float>(width - 1 - fromX) / static_cast<float>(otherToX - fromX);
        otherToX = width - 1;
    }
    int otherToY = static_cast<int>(static_cast<float>(fromY) - static_cast<float>(toY - fromY) * scale);
    scale = 1.0f;
    if (otherToY < 0) {
        scale = static_cast<float>(fromY) / static_cast<float>(fromY - otherToY);
        otherToY = 0;
    } else if (otherToY >= height) {
        scale = static_cast<float>(height - 1 - fromY) / static_cast<float>(otherToY - fromY);
        otherToY = height - 1;
    }
    otherToX = static_cast<int>(static_cast<float>(fromX) + static_cast<float>(otherToX - fromX) * scale);
    const float backward = measureRun(fromX, fromY, otherToX, otherToY);

    // Labels 1 and 4 mark a dropped first outer run, 2 and 5 a dropped last
    // one: only the half of the run on the trusted side is measured and doubled.
    const bool firstDropped = label == 1 || label == 4;
    const bool lastDropped = label == 2 || label == 5;
    // With reverse set, the line starts at the second pattern and points back to the first, so
    // forward and backward trade places. Both patterns are thus measured on the same side in the
    // image.
    if (firstDropped) {
        return reverse ? 2.0f * backward - 1.0f : 2.0f * forward - 1.0f;
    }
    if (lastDropped) {
        return reverse ? 2.0f * forward - 1.0f : 2.0f * backward - 1.0f;
    }
    // Both halves count the start pixel, so one is taken off; a failed half makes the sum NaN.
    return forward + backward - 1.0f;
}

// Follows a Bresenham line from a finder centre outward through dark, light and dark, and returns
// the distance to the next light pixel, about 3.5 modules. An endpoint outside the image gives
// NaN.
float Detector::measureRun(int fromX, int fromY, int toX, int toY) {
    const int width = image->getWidth();
    const int height = image->getHeight();
    if (fromX < 0 || fromX >= width || toX < 0 || toX >= width || fromY < 0 || fromY >= height || toY < 0 ||
        toY >= height) {
        return kDetectorNotANumber;
    }
    const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
    // Makes x the longer axis, so that the loop advances one pixel per step; realX and realY undo
    // the swap for image access.
    if (steep) {
        std::swap(fromX, fromY);
        std::swap(toX, toY);
    }
    const int dx = std::abs(toX - fromX);
    const int dy = std::abs(toY - fromY);
    int error = -dx / 2;
    const int xstep = fromX < toX ? 1 : -1;
    const int ystep = fromY < toY ? 1 : -1;

    // 0: in the first dark run, 1: in the light run, 2: in the second dark run.
    int runState = 0;
    const int xLimit = toX + xstep;
    for (int x = fromX, y = fromY; x != xLimit; x += xstep) {
        const int realX = steep ? y : x;
        const int realY = steep ? x : y;
        // True when the pixel ends the current run: a light one in states 0 and 2, a dark one in
        // state 1.
        if ((runState == 1) == image->get(realX, realY)) {
            if (runState == 2) {
                return std::hypot(static_cast<float>(x - fromX), static_cast<float>(y - fromY));
            }
            ++runState;
        }
        // With dx = 6 and dy = 3 the error starts at -3, reaches 0 after the first pixel and 3
        // after the second, where y advances and the error falls back to -3.
        error += dy;
        if (error > 0) {
            if (y == toY) {
                break;
            }
            y += ystep;
            error -= dx;
        }
    }
    // The line ended inside the second dark run, so the run is taken to end one step past the
    // target. This covers a symbol that touches the image border.
    if (runState == 2) {
        return std::hypot(static_cast<float>(toX + xstep - fromX), static_cast<float>(toY - fromY));
    }
    return kDetectorNotANumber;
}

int Detector::estimateDimension(const ResultPoint& topLeft, const ResultPoint& topRight,
                                const ResultPoint& bottomLeft, float moduleSizeX, float moduleSizeY) {
    Ref<ResultPoint> tl(new ResultPoint(topLeft.getX(), topLeft.getY()));
    Ref<ResultPoint> tr(new ResultPoint(topRight.getX(), topRight.getY()));
    Ref<ResultPoint> bl(new ResultPoint(bottomLeft.getX(), bottomLeft.getY()));
    const int across = static_cast<int>(ResultPoint::distance(tl, tr) / moduleSizeX);
    const int down = static_cast<int>(ResultPoint::distance(tl, bl) / moduleSizeY);
    // The spans run from centre to centre, so 7 adds the 3.5 modules beyond each. Spans of 17 and
    // 18 give 17.5 + 7 = 24.5, which rounds to the even 24 in the default rounding mode and is
    // raised to 25 below.
    int dimension = static_cast<int>(std::nearbyint(static_cast<float>(across + down) / 2.0f + 7.0f));
    // Regular QR dimensions are 4 * version + 17, so they leave remainder 1. Remainders 0 and 2
    // are one step away; 3 is kept, which preserves 19 and leaves other values to the offsets in
    // buildPatternResult.
    switch (dimension & 0x03) {
        case 0:
            ++dimension;
            break;
        case 2:
            --dimension;
            break;
        default:
            break;
    }
    return dimension;
}

Ref<PerspectiveTransform> Detector::buildTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                   Ref<ResultPoint> bottomLeft, Ref<ResultPoint> fourthPoint,
                                                   int dimension) {
    // Finder centres lie 3.5 modules inside the symbol's edge: for dimension 25, d is 21.5 and an
    // alignment centre sits at 18.5.
    const float d = static_cast<float>(dimension) - 3.5f;
    float bottomRightX;
    float bottomRightY;
    float source;
    // An x of exactly 0 means no fourth point, as in the entry that closes each built list.
    if (fourthPoint && fourthPoint->getX() != 0.0f) {
        bottomRightX = fourthPoint->getX();
        bottomRightY = fourthPoint->getY();
        // The alignment centre lies three modules inside the finder centres.
        source = d - 3.0f;
    } else {
        // The parallelogram's fourth corner, corrected for a keystone that
        // narrows the symbol towards its top edge: the bottom-right corner
        // mirrors the bottom-left one's offset along the top edge. The offset
        // is measured along the top edge itself, so that a merely rotated
        // symbol gets no correction; measured along the image axes, as for an
        // upright symbol, a rotation would throw the corner far off.
        const float edgeX = topRight->getX() - topLeft->getX();
        const float edgeY = topRight->getY() - topLeft->getY();
        const float edgeLength = std::sqrt(edgeX * edgeX + edgeY * edgeY);
        float dx = 0.0f;
        float dy = 0.0f;
        // Coinciding top centres give no direction; the correction then stays 0 and the division
        // is avoided.
        if (edgeLength > 0.0f) {
            const float ux = edgeX / edgeLength;
            const float uy = edgeY / edgeLength;
            // For top-left (10, 10), top-right (110, 10) and bottom-left (5, 110), along is -5 and
            // dx is 5, so the corner becomes (115, 110), as far outside the top edge on the right
            // as the bottom-left centre is on the left.
            const float along = (bottomLeft->getX() - topLeft->getX()) * ux + (bottomLeft->getY() - topLeft->getY()) * uy;
            dx = -along * ux;
            dy = -along * uy;
        }
        bottomRightX = topRight->getX() - topLeft->getX() + bottomLeft->getX() + 2.0f * dx;
        bottomRightY = topRight->getY() - topLeft->getY() + bottomLeft->getY() + 2.0f * dy;
        source = d;
    }
    // Both quads must list their corners in the same order: top-left, top-right, bottom-right,
    // bottom-left.
    return PerspectiveTransform::fromQuads(3.5f, 3.5f, d, 3.5f, source, source, 3.5f, d, topLeft->getX(),
                                           topLeft->getY(), topRight->getX(), topRight->getY(), bottomRightX,
                                           bottomRightY, bottomLeft->getX(), bottomLeft->getY());
}

Ref<DetectorResult> Detector::sampleCandidate(int patternIndex, int alignmentIndex, int dimension,
                                              ErrorHandler& err) {
    if (static_cast<unsigned>(patternIndex) >= candidates.size()) {
        return Ref<DetectorResult>();
    }
    const PatternResult& candidate = *candidates[static_cast<size_t>(patternIndex)];
    if (static_cast<unsigned>(alignmentIndex) >= candidate.alignmentCandidates.size()) {
        return Ref<DetectorResult>();
    }
    if (dimension < 1) {
        dimension = candidate.dimension;
    }
    const FinderPatternInfo& info = *candidate.finderPatternInfo;
    Ref<PerspectiveTransform> transform =
        buildTransform(info.getTopLeft(), info.getTopRight(), info.getBottomLeft(),
                       candidate.alignmentCandidates[static_cast<size_t>(alignmentIndex)], dimension);
    Ref<BitMatrix> bits = GridSampler::instance().sampleGrid(image, dimension, transform, err);
    if (err.failed() || !bits) {
        return Ref<DetectorResult>();
    }

    const float side = static_cast<float>(dimension);
    // The symbol's outer corners in module units, as x, y pairs: bottom-left, top-left, top-right,
    // bottom-right. mapPoints turns them into image coordinates in place, and the result's points
    // keep this order.
    std::vector<float> corners = {0.0f, side, 0.0f, 0.0f, side, 0.0f, side, side};
    transform->mapPoints(corners);
    ArrayRef<Ref<ResultPoint>> points(4);
    for (int i = 0; i < 4; ++i) {
        points[i] = Ref<ResultPoint>(
            new FinderPattern(corners[2 * static_cast<size_t>(i)], corners[2 * static_cast<size_t>(i) + 1], 0.0f));
    }
    return Ref<DetectorResult>(new DetectorResult(bits, points, dimension, 0.0f));
}

}  // namespace qrcode
}  // namespace bcode
