/*
 * Locates a PDF417 symbol in a black matrix and resamples its codeword area into an upright grid.
 * detect drives the work: findVertices searches for the guard patterns of an upright symbol, and
 * findVertices180 is tried when that finds nothing. correctVertices then refines the points and
 * derives the corners of the codeword area, from which the module width, the dimensions and the
 * sampled matrix follow. The steps share one array of sixteen vertices that must be filled in
 * order: 0 to 7 by the searches, 8 to 11 by the wide-bar walk, 12 to 15 by the line crossings.
 */
#include "barcode/symbologies/pdf417/Detector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "barcode/core/common/GridSampler.h"
#include "barcode/core/common/PerspectiveTransform.h"

// Vertices, by index:
//   0, 1   outer edge of the start pattern, top and bottom
//   2, 3   outer edge of the stop pattern, top and bottom
//   4, 5   inner edge of the start pattern (left edge of the codeword area)
//   6, 7   inner edge of the stop pattern (right edge of the codeword area)
//   8, 9   top and bottom end of the start pattern's wide bar
//   10, 11 top and bottom end of the stop pattern's wide bar
//   12..15 corners of the codeword area: top left, bottom left, top right,
//          bottom right (edge lines crossed with the wide-bar end lines)

namespace bcode {
namespace pdf417 {

namespace {

// Run widths in modules, bar and space in turn, beginning with a bar. The start pattern adds up to
// 17 modules (8 + 6 * 1 + 3) and the stop pattern to 18; the wide-bar positions and
// computeModuleWidth rely on these same sums.
const int START_PATTERN[] = {8, 1, 1, 1, 1, 1, 1, 3};
// Read backwards, the start pattern begins with its 3-module space, so the search for it must pass
// whiteFirst as true.
const int START_PATTERN_REVERSE[] = {3, 1, 1, 1, 1, 1, 1, 8};
const int STOP_PATTERN[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
// With nine runs the stop pattern has a bar at both ends, so its mirrored form is still searched
// with whiteFirst false.
const int STOP_PATTERN_REVERSE[] = {1, 2, 1, 1, 1, 3, 1, 1, 7};
constexpr int START_LENGTH = 8;
constexpr int STOP_LENGTH = 9;

// A module outside the matrix reads as white: the wide-bar search looks a
// little past the next thin bar, which may lie beyond the last column.
bool black(const Ref<BitMatrix>& matrix, int x, int y) {
    // The bounds come first: && stops there, so get is not called with a coordinate outside the
    // matrix.
    return x >= 0 && y >= 0 && x < matrix->getWidth() && y < matrix->getHeight() && matrix->get(x, y);
}

// Rounds half to even, as the positions and dimensions are measured.
int nearest(float value) { return static_cast<int>(std::nearbyint(value)); }

Ref<ResultPoint> point(int x, int y) { return Ref<ResultPoint>(new ResultPoint(x, y)); }

}  // namespace

Detector::Detector(Ref<BinaryBitmap> image) : image(image) {}

ErrorHandler Detector::detect(const ReaderHints& /*hints*/, Ref<DetectorResult>& result) {
    // Cleared before anything can fail, and set again only at the very end, so a failing call does
    // not leave the result of an earlier one behind.
    result = Ref<DetectorResult>();
    ErrorHandler err;
    if (!image) {
        return NotFoundErrorHandler("No vertices found.");
    }
    Ref<BitMatrix> matrix = image->getBlackMatrix(err);
    if (err.failed()) {
        return err;
    }
    if (!matrix) {
        return NotFoundErrorHandler("No vertices found.");
    }

    // Only every eighth row is examined, so a vertex can lie up to seven rows inside the real end
    // of its pattern. findWideBarTopBottom later walks the remaining rows one by one.
    ArrayRef<Ref<ResultPoint>> vertices = findVertices(matrix, 8);
    if (vertices.empty()) {
        vertices = findVertices180(matrix, 8);
        if (!vertices.empty()) {
            err = correctVertices(matrix, vertices, true);
        }
    } else {
        err = correctVertices(matrix, vertices, false);
    }
    // When both searches find nothing, correctVertices was not called and err still reports
    // success, so the empty array has to be tested before err and before any vertex is read.
    if (vertices.empty()) {
        return NotFoundErrorHandler("No vertices found.");
    }
    if (err.failed()) {
        return err;
    }

    // Widen the codeword area by one pixel up and down, staying in the image.
    const float height = static_cast<float>(matrix->getHeight());
    for (int index : {12, 14}) {
        if (vertices[index]->getY() > 0) {
            vertices[index] = new ResultPoint(vertices[index]->getX(), vertices[index]->getY() - 1);
        }
    }
    for (int index : {13, 15}) {
        if (vertices[index]->getY() < height) {
            vertices[index] = new ResultPoint(vertices[index]->getX(), vertices[index]->getY() + 1);
        }
    }

    const float moduleWidth = computeModuleWidth(vertices);
    // Written as a negation so that NaN fails too. Passing this test also means that the divisions
    // by moduleWidth below cannot divide by zero or enlarge a distance.
    if (!(moduleWidth >= 1.0f)) {
        return NotFoundErrorHandler("Bad module width.");
    }
    const int dimension = computeDimension(vertices[12], vertices[14], vertices[13], vertices[15], moduleWidth);
    // A mean width under 9 modules rounds down to dimension 0 and is refused here; the upper bound
    // limits the size of the matrix that sampleLines asks for.
    if (dimension < 1 || dimension > MAX_DIMENSION) {
        return NotFoundErrorHandler("Bad dimension.");
    }
    const int yDimension =
        std::max(computeYDimension(vertices[12], vertices[14], vertices[13], vertices[15], moduleWidth), dimension);

    Ref<BitMatrix> lines = sampleLines(vertices, dimension, yDimension, err);
    // sampleLines may return an empty matrix without setting an error, so both are tested and a
    // missing matrix gets an error of its own.
    if (err.failed() || !lines) {
        return err.failed() ? err : NotFoundErrorHandler("Bad dimension.");
    }

    ArrayRef<Ref<ResultPoint>> points(4);
    points[0] = vertices[5];
    points[1] = vertices[4];
    points[2] = vertices[6];
    points[3] = vertices[7];
    result = new DetectorResult(lines, points, dimension, 0.0f);
    return ErrorHandler();
}

// Runs four searches, each ending at its first hit: start pattern from the top and from the
// bottom, then stop pattern likewise. All four must succeed, otherwise the array returned is
// empty. Only entries 0 to 7 are filled; the others stay unset until correctVertices.
ArrayRef<Ref<ResultPoint>> Detector::findVertices(Ref<BitMatrix> matrix, int rowStep) {
    const int height = matrix->getHeight();
    const int width = matrix->getWidth();
    ArrayRef<Ref<ResultPoint>> result(16);

    ArrayRef<int> counters(START_LENGTH);
    bool found = false;
    for (int i = 0; i < height; i += rowStep) {
        ArrayRef<int> loc = findGuardPattern(matrix, 0, i, width, false, START_PATTERN, START_LENGTH, counters);
        if (!loc.empty()) {
            // In an upright symbol the start pattern's outer edge is on the left, so the match's
            // first column goes to the outer vertex and its end column, one past the pattern, to
            // the inner one.
            result[0] = point(loc[0], i);
            result[4] = point(loc[1], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    found = false;
    // Going upwards, the first hit is the lowest examined row that shows the pattern. It can be
    // the same row the downward search found; correctVertices refuses that case.
    for (int i = height - 1; i > 0; i -= rowStep) {
        ArrayRef<int> loc = findGuardPattern(matrix, 0, i, width, false, START_PATTERN, START_LENGTH, counters);
        if (!loc.empty()) {
            result[1] = point(loc[0], i);
            result[5] = point(loc[1], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }

    // patternMatchVariance takes the number of runs from the size of this array, so it must be
    // replaced by one of nine entries before the stop pattern is searched.
    counters = ArrayRef<int>(STOP_LENGTH);
    found = false;
    for (int i = 0; i < height; i += rowStep) {
        ArrayRef<int> loc = findGuardPattern(matrix, 0, i, width, false, STOP_PATTERN, STOP_LENGTH, counters);
        if (!loc.empty()) {
            // The stop pattern's outer edge is on the right, so the two columns change places
            // compared with the start pattern.
            result[2] = point(loc[1], i);
            result[6] = point(loc[0], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    found = false;
    for (int i = height - 1; i > 0; i -= rowStep) {
        ArrayRef<int> loc = findGuardPattern(matrix, 0, i, width, false, STOP_PATTERN, STOP_LENGTH, counters);
        if (!loc.empty()) {
            result[3] = point(loc[1], i);
            result[7] = point(loc[0], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    return result;
}

// Works like findVertices for a symbol turned by 180 degrees. The vertices keep their meaning in
// terms of the symbol: its top lies at the bottom of the image, so entries 0, 4, 2 and 6 are
// searched from the last row upwards and entries 1, 5, 3 and 7 from row 0 down. Later steps can
// then treat both orientations alike, apart from the walking direction in correctVertices.
ArrayRef<Ref<ResultPoint>> Detector::findVertices180(Ref<BitMatrix> matrix, int rowStep) {
    const int height = matrix->getHeight();
    const int width = matrix->getWidth();
    ArrayRef<Ref<ResultPoint>> result(16);

    ArrayRef<int> counters(START_LENGTH);
    bool found = false;
    for (int i = height - 1; i > 0; i -= rowStep) {
        ArrayRef<int> loc =
            findGuardPattern(matrix, 0, i, width, true, START_PATTERN_REVERSE, START_LENGTH, counters);
        if (!loc.empty()) {
            // Turned round, the start pattern lies on the right of the symbol and its outer edge
            // is the match's end column.
            result[0] = point(loc[1], i);
            result[4] = point(loc[0], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    found = false;
    for (int i = 0; i < height; i += rowStep) {
        ArrayRef<int> loc =
            findGuardPattern(matrix, 0, i, width, true, START_PATTERN_REVERSE, START_LENGTH, counters);
        if (!loc.empty()) {
            result[1] = point(loc[1], i);
            result[5] = point(loc[0], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }

    counters = ArrayRef<int>(STOP_LENGTH);
    found = false;
    for (int i = height - 1; i > 0; i -= rowStep) {
        ArrayRef<int> loc =
            findGuardPattern(matrix, 0, i, width, false, STOP_PATTERN_REVERSE, STOP_LENGTH, counters);
        if (!loc.empty()) {
            // The mirrored stop pattern lies on the left, so here the match's first column is the
            // outer edge.
            result[2] = point(loc[0], i);
            result[6] = point(loc[1], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    found = false;
    for (int i = 0; i < height; i += rowStep) {
        ArrayRef<int> loc =
            findGuardPattern(matrix, 0, i, width, false, STOP_PATTERN_REVERSE, STOP_LENGTH, counters);
        if (!loc.empty()) {
            result[3] = point(loc[0], i);
            result[7] = point(loc[1], i);
            found = true;
            break;
        }
    }
    if (!found) {
        return ArrayRef<Ref<ResultPoint>>();
    }
    return result;
}

ErrorHandler Detector::correctVertices(Ref<BitMatrix> matrix, ArrayRef<Ref<ResultPoint>>& vertices,
                                       bool upsideDown) {
    // Points 4 and 5 define the left edge line and points 6 and 7 the right one. If a pair is less
    // than two rows apart, its pattern was seen in practically one row only, and the line's
    // direction would be unreliable.
    const bool startSeenOnce = std::fabs(vertices[4]->getY() - vertices[5]->getY()) < SKEW_THRESHOLD;
    const bool stopSeenOnce = std::fabs(vertices[6]->getY() - vertices[7]->getY()) < SKEW_THRESHOLD;
    if (startSeenOnce || stopSeenOnce) {
        return NotFoundErrorHandler("Cannot find enough PDF417 guard patterns!");
    }
    // Row step that leads away from the symbol's middle at its top end: up the image for an
    // upright symbol, down for a turned one. The bottom ends use the opposite sign.
    const int d = upsideDown ? 1 : -1;
    findWideBarTopBottom(matrix, vertices, 0, 0, 8, 17, d);
    findWideBarTopBottom(matrix, vertices, 1, 0, 8, 17, -d);
    // Positions are measured from the outer edge. The stop pattern's 7-module bar is its innermost
    // run, so it starts after 18 - 7 = 11 modules; the start pattern's 8-module bar is outermost
    // and starts at 0.
    findWideBarTopBottom(matrix, vertices, 2, 11, 7, 18, d);
    findWideBarTopBottom(matrix, vertices, 3, 11, 7, 18, -d);

    // Needs points 8 to 11 from the walks above. Each corner is an edge line (4-5 or 6-7) crossed
    // with the line joining the wide bars' top ends (8-10) or bottom ends (9-11).
    ErrorHandler err = findCrossingPoint(vertices, 12, 4, 5, 8, 10, matrix);
    if (err.failed()) {
        return err;
    }
    err = findCrossingPoint(vertices, 13, 4, 5, 9, 11, matrix);
    if (err.failed()) {
        return err;
    }
    err = findCrossingPoint(vertices, 14, 6, 7, 8, 10, matrix);
    if (err.failed()) {
        return err;
    }
    return findCrossingPoint(vertices, 15, 6, 7, 9, 11, matrix);
}

// Slides a window of patternLength runs along the row and compares it with the pattern whenever
// the run after the window begins. A window that is cut off by the end of the row is therefore not
// compared. The counters array is working storage and must have patternLength entries.
ArrayRef<int> Detector::findGuardPattern(Ref<BitMatrix> matrix, int column, int row, int width, bool whiteFirst,
                                         const int pattern[], int patternLength, ArrayRef<int>& counters) {
    for (int i = 0; i < patternLength; ++i) {
        counters[i] = 0;
    }
    const int end = std::min(width, matrix->getWidth());
    bool isWhite = whiteFirst;
    int counterPosition = 0;
    int patternStart = column;
    for (int x = column; x < end; ++x) {
        const bool pixel = matrix->get(x, row);
        // isWhite is the colour of the run being counted and a set pixel is black, so unequal
        // values mean that the pixel belongs to this run. If the row starts with the other colour,
        // the first run simply stays at length 0.
        if (pixel != isWhite) {
            counters[counterPosition] += 1;
            continue;
        }
        if (counterPosition == patternLength - 1) {
            if (patternMatchVariance(counters, pattern, MAX_INDIVIDUAL_VARIANCE) < MAX_AVG_VARIANCE) {
                ArrayRef<int> result(2);
                result[0] = patternStart;
                result[1] = x;
                return result;
            }
            // Dropping two runs instead of one keeps the colours in step with the pattern, where
            // even entries all have the first run's colour. The window start moves on by the
            // pixels of the two dropped runs.
            patternStart += counters[0] + counters[1];
            for (int y = 2; y < patternLength; ++y) {
                counters[y - 2] = counters[y];
            }
            counters[patternLength - 2] = 0;
            counters[patternLength - 1] = 0;
            // The window moved on by one bar and one space; the run that
            // just began takes the place after the last one kept.
            --counterPosition;
        } else {
            ++counterPosition;
        }
        counters[counterPosition] = 1;
        isWhite = !isWhite;
    }
    return ArrayRef<int>();
}

// Returns the mean deviation from the pattern in 256ths, or INT_MAX for no match. Example for
// START_PATTERN at 2 pixels a module: runs 17, 2, 2, 2, 2, 2, 2, 5 total 34, so the unit is 34 *
// 256 / 17 = 512. The first and last run are each off by 256, and 512 / 34 = 15, well under
// MAX_AVG_VARIANCE.
int Detector::patternMatchVariance(ArrayRef<int>& counters, const int pattern[], int maxIndividualVariance) {
    const int numCounters = counters.size();
    int total = 0;
    int patternLength = 0;
    for (int i = 0; i < numCounters; ++i) {
        total += counters[i];
        patternLength += pattern[i];
    }
    // Fewer pixels than modules cannot show the pattern. The test also keeps both divisions below
    // away from zero.
    if (total < patternLength || patternLength == 0) {
        return INT_MAX;
    }
    const int unitBarWidth = (total << 8) / patternLength;
    // The limit grows with the module size: 204 / 256 is about 0.8 module, so at a unit of 512 a
    // run may be off by 408, or about 1.6 pixels.
    const int limit = (maxIndividualVariance * unitBarWidth) >> 8;
    int totalVariance = 0;
    for (int x = 0; x < numCounters; ++x) {
        const int counter = counters[x] << 8;
        const int scaledPattern = pattern[x] * unitBarWidth;
        const int variance = counter > scaledPattern ? counter - scaledPattern : scaledPattern - counter;
        if (variance > limit) {
            return INT_MAX;
        }
        totalVariance += variance;
    }
    return totalVariance / total;
}

// Follows the wide bar of one guard pattern row by row from the found vertex to the bar's end and
// stores that point eight entries further on. The inner edge is expected four entries after the
// outer one.
void Detector::findWideBarTopBottom(Ref<BitMatrix> matrix, ArrayRef<Ref<ResultPoint>>& vertices, int offsetVertex,
                                    int startWideBar, int lenWideBar, int lenPattern, int rowStep) {
    Ref<ResultPoint> startVertex = vertices[offsetVertex];
    Ref<ResultPoint> endVertex = vertices[offsetVertex + 4];
    const int width = matrix->getWidth();
    const int height = matrix->getHeight();

    // Negative when the inner edge lies left of the outer one; the bar's position then comes out
    // mirrored without a special case. Example: edges at 10 and 44 with bar 0, 8 of 17 give 10 to
    // 26, so the walk starts at column 18.
    const float barDiff = endVertex->getX() - startVertex->getX();
    const float barStart = startVertex->getX() + barDiff * static_cast<float>(startWideBar) / lenPattern;
    const float barEnd = startVertex->getX() + barDiff * static_cast<float>(startWideBar + lenWideBar) / lenPattern;
    int x = nearest((barStart + barEnd) * 0.5f);
    const int yStart = nearest(startVertex->getY());
    int y = yStart;

    // Looks right of the wide bar for the next change from white to black. The column is then
    // turned into an offset from x, so that it moves along when the walk shifts sideways.
    int nextBarX = static_cast<int>(std::max(barStart, barEnd) + 1.0f);
    while (nextBarX < width) {
        if (!black(matrix, nextBarX - 1, y) && black(matrix, nextBarX, y)) {
            break;
        }
        ++nextBarX;
    }
    nextBarX -= x;

    bool isEnd = false;
    while (!isEnd) {
        if (black(matrix, x, y)) {
            // The wide bar alone does not mark the end: the walk also stops once the next bar is
            // gone. Two adjacent columns must be white, which tolerates a shift of one pixel.
            isEnd = !black(matrix, x + nextBarX, y) && !black(matrix, x + nextBarX + 1, y);
            y += rowStep;
            if (y <= 0 || y >= height - 1) {
                isEnd = true;
            }
        } else {
            // On a tilted symbol the bar drifts sideways. A shift always lands on a black pixel,
            // so the following round moves on by a row and the loop cannot swing between two
            // columns.
            if (x > 0 && black(matrix, x - 1, y)) {
                --x;
            } else if (x < width - 1 && black(matrix, x + 1, y)) {
                ++x;
            } else {
                // The bar has ended, so the last black row is one step back. On the starting row
                // no step was taken and there is nothing to undo.
                if (y != yStart) {
                    y -= rowStep;
                }
                isEnd = true;
            }
        }
    }
    vertices[offsetVertex + 8] = point(x, y);
}

// Crosses line A with line B by determinants. Example: A through (44, 8) and (44, 100), B through
// (18, 5) and (200, 5) give pa = 4048, pb = -910 and denom = -16744, hence x = 44 and y = 5. The
// result entry is written only on success.
ErrorHandler Detector::findCrossingPoint(ArrayRef<Ref<ResultPoint>>& vertices, int idxResult, int idxLineA1,
                                         int idxLineA2, int idxLineB1, int idxLineB2, Ref<BitMatrix> matrix) {
    const Ref<ResultPoint>& a1 = vertices[idxLineA1];
    const Ref<ResultPoint>& a2 = vertices[idxLineA2];
    const Ref<ResultPoint>& b1 = vertices[idxLineB1];
    const Ref<ResultPoint>& b2 = vertices[idxLineB2];
    const float dxa = a1->getX() - a2->getX();
    const float dya = a1->getY() - a2->getY();
    const float dxb = b1->getX() - b2->getX();
    const float dyb = b1->getY() - b2->getY();
    const float pa = a1->getX() * a2->getY() - a1->getY() * a2->getX();
    const float pb = b1->getX() * b2->getY() - b1->getY() * b2->getX();
    const float denom = dxa * dyb - dya * dxb;
    // The denominator is the cross product of the two directions, which is zero for parallel lines
    // or when a line's two points coincide.
    if (std::fabs(denom) < 1e-12f) {
        return NotFoundErrorHandler("PDF:Detector: cannot find the crossing of parallel lines!");
    }
    const float x = (pa * dxb - dxa * pb) / denom;
    const float y = (pa * dyb - dya * pb) / denom;
    if (x == INFINITY || y == INFINITY) {
        return NotFoundErrorHandler("PDF:Detector: cannot find the crossing of parallel lines!");
    }
    // Compared as floats before any conversion: nearly parallel lines give
    // huge finite values (or NaN), which no integer can hold.
    const float width = static_cast<float>(matrix->getWidth());
    const float height = static_cast<float>(matrix->getHeight());
    const float rx = std::nearbyint(x);
    const float ry = std::nearbyint(y);
    // The negated form also refuses NaN, for which every comparison is false. Rounding comes
    // first, so in a matrix 100 wide -0.4 still counts as column 0 while 99.6 becomes 100 and is
    // refused. The unrounded point is what gets stored.
    if (!(rx >= 0.0f && rx < width && ry >= 0.0f && ry < height)) {
        return NotFoundErrorHandler("PDF:Detector: crossing points out of region!");
    }
    vertices[idxResult] = new ResultPoint(x, y);
    return ErrorHandler();
}

// Averages each pattern's width over its two ends and divides by its 17 or 18 modules. Widths of
// 34 and 34 for the start and 36 and 36 for the stop pattern give 2 pixels a module.
float Detector::computeModuleWidth(ArrayRef<Ref<ResultPoint>>& vertices) {
    const float pixels1 = ResultPoint::distance(vertices[0], vertices[4]);
    const float pixels2 = ResultPoint::distance(vertices[1], vertices[5]);
    const float moduleWidth1 = (pixels1 + pixels2) / (17 * 2.0f);
    const float pixels3 = ResultPoint::distance(vertices[6], vertices[2]);
    const float pixels4 = ResultPoint::distance(vertices[7], vertices[3]);
    const float moduleWidth2 = (pixels3 + pixels4) / (18 * 2.0f);
    return (moduleWidth1 + moduleWidth2) * 0.5f;
}

int Detector::computeDimension(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, Ref<ResultPoint> bottomLeft,
                               Ref<ResultPoint> bottomRight, float moduleWidth) {
    const int topRowDimension = nearest(ResultPoint::distance(topLeft, topRight) / moduleWidth);
    const int bottomRowDimension = nearest(ResultPoint::distance(bottomLeft, bottomRight) / moduleWidth);
    // Rounds the mean of both widths to the nearest multiple of 17, the width of a codeword in
    // modules: 264 to 280 all become 272, and 281 becomes 289.
    return ((((topRowDimension + bottomRowDimension) >> 1) + 8) / 17) * 17;
}

// The mean height in modules. Unlike the width it is not rounded to a multiple of 17, as symbol
// rows have no such fixed height.
int Detector::computeYDimension(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, Ref<ResultPoint> bottomLeft,
                                Ref<ResultPoint> bottomRight, float moduleWidth) {
    const int leftColumnDimension = nearest(ResultPoint::distance(topLeft, bottomLeft) / moduleWidth);
    const int rightColumnDimension = nearest(ResultPoint::distance(topRight, bottomRight) / moduleWidth);
    return (leftColumnDimension + rightColumnDimension) >> 1;
}

// Maps an upright rectangle onto the four corners and samples the black matrix through that
// mapping, which removes tilt. A symbol turned by 180 degrees comes out upright, since vertex 12
// is the symbol's own top left corner.
Ref<BitMatrix> Detector::sampleLines(const ArrayRef<Ref<ResultPoint>>& vertices, int dimension, int yDimension,
                                     ErrorHandler& err) {
    const int sampleDimensionX = yDimension * 8;
    const int sampleDimensionY = dimension * 4;
    const float x = static_cast<float>(sampleDimensionX);
    const float y = static_cast<float>(sampleDimensionY);
    // Both quads list their corners as top left, top right, bottom left, bottom right, which is
    // why the vertices appear as 12, 14, 13, 15. Changing one order without the other would twist
    // the grid.
    Ref<PerspectiveTransform> transform = PerspectiveTransform::fromQuads(
        0.0f, 0.0f, x, 0.0f, 0.0f, y, x, y, vertices[12]->getX(), vertices[12]->getY(), vertices[14]->getX(),
        vertices[14]->getY(), vertices[13]->getX(), vertices[13]->getY(), vertices[15]->getX(), vertices[15]->getY());
    Ref<BitMatrix> matrix = image->getBlackMatrix(err);
    if (err.failed() || !matrix) {
        return Ref<BitMatrix>();
    }
    return GridSampler::instance().sampleGrid(matrix, sampleDimensionX, sampleDimensionY, transform, err);
}

}  // namespace pdf417
}  // namespace bcode
