/*
 * Works in two stages that must run in order: findPatternResults fills a list of measured finder
 * triples with their alignment candidates, and detect then samples one pair picked by index from
 * that list. Module sizes are measured by walking pixel lines between finder centres, and NaN
 * stands for a failed measurement until buildPatternResult drops the triple. Sampling maps a grid
 * of fixed layout onto the image through a perspective transform, so what leaves here has a known
 * number of cells per module whatever the size or tilt in the picture.
 */
#include "barcode/symbologies/vqcode/Detector.h"

#include <INIReader.h>

#include <cmath>
#include <limits>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/AlignmentPatternFinder.h"
#include "barcode/symbologies/vqcode/FileFinderPatternFinder.h"
#include "barcode/symbologies/vqcode/FinderPatternFinder.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"
#include "barcode/symbologies/vqcode/GridSampler.h"
#include "barcode/symbologies/vqcode/SymbolGeometry.h"
#include "barcode/symbologies/vqcode/VqStartupTables.h"

namespace bcode {
namespace vqcode {

namespace {

// A factor beyond this would ask for grids of hundreds of megabytes; such a
// setting samples nothing, as a factor below 1 does.
constexpr int kMaxGridFactor = 32;
// NaN passes through the sums and divisions of the measuring methods, so a failed run needs no
// separate flag.
const float kDetectorNaN = std::numeric_limits<float>::quiet_NaN();

// One copy per process, read on first use; a changed grid factor is not seen until restart.
const INIReader& detectorConfiguration() {
    static const INIReader GlobalIniReader_vqDetect = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqDetect;
}

}  // namespace

Detector::Detector(const ReaderHints* hints, Ref<BitMatrix> image, Ref<UnicomBlock> unicomBlock)
    : hints(hints), image(image), unicomBlock(unicomBlock) {}

int Detector::sampleGridFactor() {
    return iniInt(detectorConfiguration(), "VQCODE_DETECT", "SAMPLE_GRID_FACTOR", 5);
}

// The old list goes first, so a call without image or hints leaves it empty instead of stale.
// Triples that fail measuring are left out without a gap, so the index used by getAlignmentCount
// and detect counts kept results, not the triples found.
void Detector::findPatternResults() {
    patternResults.clear();
    if (!image || !hints) {
        return;
    }
    const Ref<Counted> callback = hints->getAttachedObject();
    TripleList triples;
    if (hints->isVideoMode()) {
        FinderPatternFinder finder(image, callback);
        triples = finder.find(*hints);
    } else {
        FileFinderPatternFinder finder(image, unicomBlock, callback);
        triples = finder.find(*hints);
    }
    for (const Ref<FinderPatternInfo>& info : triples) {
        Ref<PatternResult> result = buildPatternResult(info);
        if (result) {
            patternResults.push_back(result);
        }
    }
}

int Detector::getAlignmentCount(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= patternResults.size()) {
        return -1;
    }
    return static_cast<int>(patternResults[static_cast<size_t>(i)]->alignmentCandidates.size());
}

// Both sides that meet at the top left pattern must measure at least one pixel per module, and
// their mean becomes the module size. A triple without alignment candidates is still kept:
// getAlignmentCount then gives 0 and detect refuses every j for it.
Ref<PatternResult> Detector::buildPatternResult(Ref<FinderPatternInfo> info) {
    Ref<PatternResult> result(new PatternResult(info));
    const float m1 = estimateModuleSizeOneWay(info->getTopLeft(), info->getTopRight());
    const float m2 = estimateModuleSizeOneWay(info->getTopLeft(), info->getBottomLeft());
    // The negated tests also drop NaN sizes.
    if (!(m1 >= 1.0f) || !(m2 >= 1.0f)) {
        return Ref<PatternResult>();
    }
    const float m = (m1 + m2) * 0.5f;
    result->moduleSize = m;
    if (!(m >= 1.0f)) {
        return Ref<PatternResult>();
    }
    result->dimension = kPatternDimension;
    AlignmentPatternFinder finder(image, info, unicomBlock);
    result->alignmentCandidates = finder.find(*hints);
    if (!result->alignmentCandidates.empty()) {
        result->chosenAlignment = result->alignmentCandidates.front();
    }
    return result;
}

// Measures the pattern at each end of the line between two centres and averages the two widths,
// divided by the pattern's width in modules. If one end fails, the other decides alone; if both
// fail, the first branch returns NaN, which the caller rejects.
float Detector::estimateModuleSizeOneWay(Ref<ResultPoint> pattern, Ref<ResultPoint> other) {
    const int px = static_cast<int>(pattern->getX());
    const int py = static_cast<int>(pattern->getY());
    const int ox = static_cast<int>(other->getX());
    const int oy = static_cast<int>(other->getY());
    const float e1 = measureBlackWhiteBlackRunBothWays(px, py, ox, oy);
    const float e2 = measureBlackWhiteBlackRunBothWays(ox, oy, px, py);
    if (std::isnan(e1)) {
        return e2 / static_cast<float>(FINDER_RATIO_SUM);
    }
    if (std::isnan(e2)) {
        return e1 / static_cast<float>(FINDER_RATIO_SUM);
    }
    return (e1 + e2) / (2.0f * static_cast<float>(FINDER_RATIO_SUM));
}

// Measures outward from a centre towards the other pattern and then the opposite way, which
// together span the whole pattern. The opposite end is the mirror image of the target, pulled back
// along the same line when it falls outside the image. From (10, 50) to (40, 80) the mirror has x
// = -20, so scale is 10 / 30, and the end becomes (0, 40).
float Detector::measureBlackWhiteBlackRunBothWays(int fromX, int fromY, int toX, int toY) {
    const int width = image->getWidth();
    const int height = image->getHeight();
    const float result = measureBlackWhiteBlackRun(fromX, fromY, toX, toY);
    float scale = 1.0f;
    int otherX = fromX - (toX - fromX);
    if (otherX < 0) {
        scale = static_cast<float>(fromX) / static_cast<float>(fromX - otherX);
        otherX = 0;
    } else if (otherX >= width) {
        scale = static_cast<float>(width - 1 - fromX) / static_cast<float>(otherX - fromX);
        otherX = width - 1;
    }
    int otherY = static_cast<int>(static_cast<float>(fromY) - static_cast<float>(toY - fromY) * scale);
    scale = 1.0f;
    if (otherY < 0) {
        scale = static_cast<float>(fromY) / static_cast<float>(fromY - otherY);
        otherY = 0;
    } else if (otherY >= height) {
        scale = static_cast<float>(height - 1 - fromY) / static_cast<float>(otherY - fromY);
        otherY = height - 1;
    }
    // A cut made in y has to shorten x by the same share, or the line would change direction.
    otherX = static_cast<int>(static_cast<float>(fromX) + static_cast<float>(otherX - fromX) * scale);
    // The start pixel is counted in both runs, so one is taken off. NaN from either run makes the
    // sum NaN.
    return result + measureBlackWhiteBlackRun(fromX, fromY, otherX, otherY) - 1.0f;
}

// Walks a Bresenham line from a black centre and returns the distance to the first white pixel
// after black, white and black. With black at x = 10 to 12, white at 13 to 18 and black at 19 to
// 22 on one row, it stops at 23 and returns 13, the number of pixels from 10 to 22.
float Detector::measureBlackWhiteBlackRun(int fromX, int fromY, int toX, int toY) {
    const int width = image->getWidth();
    const int height = image->getHeight();
    // Both ends must lie in the image, which keeps every visited pixel inside.
    if (fromX < 0 || fromX >= width || toX < 0 || toX >= width || fromY < 0 || fromY >= height || toY < 0 ||
        toY >= height) {
        return kDetectorNaN;
    }
    // Swapping the axes of a steep line lets x be the longer one, so each step moves x by one and
    // y by at most one. Pixels are looked up with the axes swapped back, and distances are
    // unaffected by the swap.
    const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
    if (steep) {
        std::swap(fromX, fromY);
        std::swap(toX, toY);
    }
    const int dx = std::abs(toX - fromX);
    const int dy = std::abs(toY - fromY);
    int error = -dx >> 1;
    const int xstep = fromX < toX ? 1 : -1;
    const int ystep = fromY < toY ? 1 : -1;
    int state = 0;
    auto distanceTo = [&](int x, int y) {
        const double ddx = static_cast<double>(x - fromX);
        const double ddy = static_cast<double>(y - fromY);
        return static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
    };
    for (int x = fromX, y = fromY;; x += xstep) {
        const int realX = steep ? y : x;
        const int realY = steep ? x : y;
        // States 0 and 2 wait for a white pixel and state 1 for a black one, so this test is true
        // exactly when the colour being crossed ends.
        if ((state == 1) == image->get(realX, realY)) {
            if (state == 2) {
                return distanceTo(x, y);
            }
            ++state;
        }
        error += dy;
        if (error > 0) {
            if (y == toY || x == toX) {
                break;
            }
            y += ystep;
            error -= dx;
        } else if (x == toX) {
            break;
        }
    }
    // The line ended inside the second black run, as when the pattern touches the image border.
    // The pixel one step past the end is taken as the missing white one.
    if (state == 2) {
        return distanceTo(toX + xstep, toY);
    }
    return kDetectorNaN;
}

Ref<PerspectiveTransform> Detector::buildGridTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                       Ref<ResultPoint> bottomLeft, Ref<ResultPoint> alignment,
                                                       int factor) {
    // The reference positions of the four patterns in the sampled grid.
    const float f = static_cast<float>(factor);
    const double centre = kCentreModule;
    const float low = static_cast<float>((centre - kFinderOffsetModules) * f);
    const float high = static_cast<float>((centre + kFinderOffsetModules) * f);
    const float align = static_cast<float>((centre + kAlignmentOffsetModules) * f);
    // The corners go round the square: top left, top right, alignment, bottom left. Both quads
    // must list them in this same order, or the mapping would fold over.
    return PerspectiveTransform::fromQuads(low, low, high, low, align, align, low, high, topLeft->getX(),
                                           topLeft->getY(), topRight->getX(), topRight->getY(), alignment->getX(),
                                           alignment->getY(), bottomLeft->getX(), bottomLeft->getY());
}

Ref<BitMatrix> Detector::sampleBinaryGrid(Ref<BitMatrix> matrix, int dimension,
                                          Ref<PerspectiveTransform> transform, float moduleSize, ErrorHandler& err) {
    Ref<BitMatrix> bits = GridSampler::getInstance().sampleGrid(matrix, dimension, transform, moduleSize, err);
    return err.failed() ? Ref<BitMatrix>() : bits;
}

Ref<ByteMatrix> Detector::sampleGreyGrid(Ref<ByteMatrix> grey, int dimension, Ref<PerspectiveTransform> transform,
                                         ErrorHandler& err) {
    Ref<ByteMatrix> sampled = GridSampler::getInstance().sampleGridGray(grey, dimension, transform, err);
    return err.failed() ? Ref<ByteMatrix>() : sampled;
}

// The transform is built in cells, not modules, so the grid side grows with the factor: 54 modules
// at the default 5 make 270 cells. Indices are checked before the setting is read, and each
// failure gives an empty result.
Ref<DetectorResult> Detector::detect(int i, int j) {
    if (i < 0 || static_cast<size_t>(i) >= patternResults.size()) {
        return Ref<DetectorResult>();
    }
    const PatternResult& pattern = *patternResults[static_cast<size_t>(i)];
    if (j < 0 || static_cast<size_t>(j) >= pattern.alignmentCandidates.size()) {
        return Ref<DetectorResult>();
    }
    const int factor = sampleGridFactor();
    if (factor < 1 || factor > kMaxGridFactor) {
        diagnostic("./global.ini: VQCODE_DETECT SAMPLE_GRID_FACTOR = %d is outside [1, %d]; nothing is sampled",
                   factor, kMaxGridFactor);
        return Ref<DetectorResult>();
    }
    Ref<FinderPattern> topLeft = pattern.finderPatternInfo->getTopLeft();
    Ref<FinderPattern> topRight = pattern.finderPatternInfo->getTopRight();
    Ref<FinderPattern> bottomLeft = pattern.finderPatternInfo->getBottomLeft();
    Ref<AlignmentPattern> alignment = pattern.alignmentCandidates[static_cast<size_t>(j)];
    Ref<PerspectiveTransform> transform = buildGridTransform(Ref<ResultPoint>(topLeft), Ref<ResultPoint>(topRight),
                                                             Ref<ResultPoint>(bottomLeft),
                                                             Ref<ResultPoint>(alignment), factor);
    const int dimension = kGridModules * factor;
    ErrorHandler err;
    Ref<BitMatrix> bits = sampleBinaryGrid(image, dimension, transform, pattern.moduleSize, err);
    if (!bits) {
        return Ref<DetectorResult>();
    }
    Ref<ByteMatrix> grey;
    if (!hints->isVideoMode()) {
        // The same transform and dimension are used as for the binary grid, so a cell has the same
        // position in both. A still image needs both grids; failing here discards the binary one
        // too.
        grey = sampleGreyGrid(greyImage, dimension, transform, err);
        if (!grey) {
            return Ref<DetectorResult>();
        }
    }
    // These are image positions, not grid positions, and their order differs from the transform's:
    // the alignment pattern comes last, after bottom left. Decoder hands them on to its counters
    // reader.
    ArrayRef<Ref<ResultPoint>> points(new Array<Ref<ResultPoint>>(4));
    points[0] = Ref<ResultPoint>(new FinderPattern(topLeft->getX(), topLeft->getY(), 0.0f));
    points[1] = Ref<ResultPoint>(new FinderPattern(topRight->getX(), topRight->getY(), 0.0f));
    points[2] = Ref<ResultPoint>(new FinderPattern(bottomLeft->getX(), bottomLeft->getY(), 0.0f));
    points[3] = Ref<ResultPoint>(new FinderPattern(alignment->getX(), alignment->getY(), 0.0f));
    // The module size handed over is the factor, not the size measured in the image, because the
    // sampled grid has exactly that many cells per module.
    Ref<DetectorResult> result(new DetectorResult(bits, points, pattern.dimension, static_cast<float>(factor)));
    if (grey) {
        result->setAuxiliary(Ref<Counted>(grey));
    }
    return result;
}

}  // namespace vqcode
}  // namespace bcode
