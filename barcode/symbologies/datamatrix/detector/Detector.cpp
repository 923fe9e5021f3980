/*
 * Finds a Data Matrix symbol in a binary image and samples it into a grid with one bit per module.
 * A white-rectangle search gives four corners; counting colour changes along the sides between
 * them tells the solid L from the two dotted sides. The dotted sides then give the module counts,
 * and the corner where they meet is moved outwards by about a module before the final count. A
 * perspective transform built from the four corners drives the sampling. The same line walk,
 * transitionsBetween, serves to find the L, to judge corner candidates and to size the grid.
 */
#include "barcode/symbologies/datamatrix/detector/Detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "barcode/core/common/GridSampler.h"
#include "barcode/core/common/WhiteRectangleDetector.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

namespace {

// Odd counts go up by one and even ones stay: 17 and 18 both give 18.
int roundUpToEven(int value) { return (value & 1) != 0 ? value + 1 : value; }

}  // namespace

Detector::Detector(Ref<BitMatrix> image) : image(image) {}

// Returns the sampled bits with the corners used, or an empty result with an error when no
// corners, no L or no grid can be had.
Ref<DetectorResult> Detector::detect(ErrorHandler& err) {
    Ref<WhiteRectangleDetector> rectangleDetector(new WhiteRectangleDetector(image, err));
    if (err.failed()) {
        return Ref<DetectorResult>();
    }
    std::vector<Ref<ResultPoint>> points = rectangleDetector->detect(err);
    if (err.failed() || points.size() < 4) {
        // The search can also end without an error but with too few points; an error is set here
        // so that an empty result comes with one.
        if (!err.failed()) {
            err = NotFoundErrorHandler("NotFound datamatrix");
        }
        return Ref<DetectorResult>();
    }
    Ref<ResultPoint> pointA = points[0];
    Ref<ResultPoint> pointB = points[1];
    Ref<ResultPoint> pointC = points[2];
    Ref<ResultPoint> pointD = points[3];

    // A and D, B and C are opposite corners: these are the four sides.
    std::vector<Ref<ResultPointsAndTransitions>> sides = {
        transitionsBetween(pointA, pointB), transitionsBetween(pointA, pointC),
        transitionsBetween(pointB, pointD), transitionsBetween(pointC, pointD)};
    // The sort must come before the corner tally, which takes the first two entries as the sides
    // with the fewest changes.
    insertionSort(sides);

    // The two calmest sides form the L; their shared point is counted twice.
    const Ref<ResultPointsAndTransitions>& lSide1 = sides[0];
    const Ref<ResultPointsAndTransitions>& lSide2 = sides[1];
    CornerTally tally;
    increment(tally, lSide1->getFrom());
    increment(tally, lSide1->getTo());
    increment(tally, lSide2->getFrom());
    increment(tally, lSide2->getTo());

    Ref<ResultPoint> maybeTopLeft;
    Ref<ResultPoint> bottomLeft;
    Ref<ResultPoint> maybeBottomRight;
    // If the calmest sides are AB and AC, A is counted twice and becomes the corner of the L, with
    // B and C as its ends. If they are opposite, such as AB and CD, every count is 1, bottomLeft
    // stays empty and the search ends as not found.
    for (const auto& [point, count] : tally) {
        if (count == 2) {
            bottomLeft = point;
        } else if (!maybeTopLeft) {
            maybeTopLeft = point;
        } else {
            maybeBottomRight = point;
        }
    }
    if (!maybeTopLeft || !bottomLeft || !maybeBottomRight) {
        err = NotFoundErrorHandler("NotFound datamatrix");
        return Ref<DetectorResult>();
    }

    std::vector<Ref<ResultPoint>> corners = {maybeTopLeft, bottomLeft, maybeBottomRight};
    // The tally cannot tell which end of the L is which, so both names above are provisional. The
    // ordering settles it, and from here on index 0 is bottom right, 1 bottom left and 2 top left.
    ResultPoint::orderCornerTriple(corners);
    Ref<ResultPoint> bottomRight = corners[0];
    bottomLeft = corners[1];
    Ref<ResultPoint> topLeft = corners[2];

    // The remaining corner is the one of A, B, C not yet named, else D.
    Ref<ResultPoint> topRight = pointD;
    for (const Ref<ResultPoint>& candidate : {pointA, pointB, pointC}) {
        if (!candidate->equals(bottomRight) && !candidate->equals(bottomLeft) && !candidate->equals(topLeft)) {
            topRight = candidate;
            break;
        }
    }

    // Both walks run along the dotted sides, from an end of the L to the corner opposite it: the
    // top gives the columns, the right side the rows.
    const Sizing sizing = sizeFromTransitions(transitionsBetween(topLeft, topRight)->getTransitions(),
                                              transitionsBetween(bottomRight, topRight)->getTransitions());
    const int dimensionTop = sizing.dimensionTop;
    const int dimensionRight = sizing.dimensionRight;

    Ref<BitMatrix> bits;
    Ref<ResultPoint> correctedTopRight;
    if (sizing.rectangular) {
        // The chosen corrected corner first, then the other candidate and the
        // uncorrected corner: on a thin symbol the choice can tie on a wrong
        // corner, which then gives a grid of no symbol size. Trying the others
        // goes beyond the plain rule, which takes the chosen corner whatever
        // size it gives; it only ever turns a grid of no symbol size into one
        // of a real size, and when none of them has one the chosen corner is
        // sampled as the plain rule does, so no read the rule makes is lost.
        std::vector<Ref<ResultPoint>> corrections;
        Ref<ResultPoint> chosen =
            correctTopRightRectangular(bottomLeft, bottomRight, topLeft, topRight, dimensionTop, dimensionRight);
        // The choice is empty when neither candidate lies in the image; the uncorrected corner
        // then takes first place, so the list always has an entry.
        corrections.push_back(chosen ? chosen : topRight);
        for (const Ref<ResultPoint>& other :
             rectangularCandidates(bottomLeft, bottomRight, topLeft, topRight, dimensionTop, dimensionRight)) {
            if (other && isValid(other) && other != corrections.front()) {
                corrections.push_back(other);
            }
        }
        if (corrections.front() != topRight) {
            corrections.push_back(topRight);
        }
        int columns = 0;
        int rows = 0;
        for (size_t i = 0; i < corrections.size(); ++i) {
            const int candidateColumns =
                rectangularDimension(transitionsBetween(topLeft, corrections[i])->getTransitions());
            const int candidateRows =
                rectangularDimension(transitionsBetween(bottomRight, corrections[i])->getTransitions());
            // The first entry is the default, kept when no correction gives a known symbol size.
            if (i == 0) {
                correctedTopRight = corrections[i];
                columns = candidateColumns;
                rows = candidateRows;
            }
            // A size that is not found is expected here and must not reach err, which would make
            // the whole detection fail.
            ErrorHandler sizeErr;
            if (Version::getVersionForDimensions(candidateRows, candidateColumns, sizeErr) != nullptr) {
                correctedTopRight = corrections[i];
                columns = candidateColumns;
                rows = candidateRows;
                break;
            }
        }
        Ref<PerspectiveTransform> transform =
            createTransform(topLeft, correctedTopRight, bottomLeft, bottomRight, columns, rows);
        bits = sampleGrid(image, columns, rows, transform, err);
    } else {
        // A square needs one module count for both sides; the smaller estimate is used, which
        // makes the correction step the longer of the two possible.
        const int dimension = std::min(dimensionRight, dimensionTop);
        correctedTopRight = correctTopRight(bottomLeft, bottomRight, topLeft, topRight, dimension);
        if (!correctedTopRight) {
            correctedTopRight = topRight;
        }
        // The module count is taken again because moving the corner changes what both walks cross;
        // the earlier estimate served to find the corner and is not used for the grid.
        const int dimensionCorrected =
            squareDimension(transitionsBetween(topLeft, correctedTopRight)->getTransitions(),
                            transitionsBetween(bottomRight, correctedTopRight)->getTransitions());
        Ref<PerspectiveTransform> transform = createTransform(topLeft, correctedTopRight, bottomLeft, bottomRight,
                                                              dimensionCorrected, dimensionCorrected);
        bits = sampleGrid(image, dimensionCorrected, dimensionCorrected, transform, err);
    }
    if (err.failed() || !bits) {
        return Ref<DetectorResult>();
    }

    // The order is top left, bottom left, top right, bottom right. The third point is the
    // corrected corner that the grid was sampled with, not the one first detected.
    ArrayRef<Ref<ResultPoint>> resultPoints(4);
    resultPoints[0] = topLeft;
    resultPoints[1] = bottomLeft;
    resultPoints[2] = correctedTopRight;
    resultPoints[3] = bottomRight;
    return Ref<DetectorResult>(new DetectorResult(bits, resultPoints, 0, 0.0f));
}

// Turns the raw counts into first estimates. Counts of 17 and 7 give 18 + 2 = 20 and 8 + 2 = 10;
// as 4 * 20 = 80 is at least 7 * 10 = 70, the symbol is rectangular. Estimates of 16 and 10 give
// 64 against 70 and stay square. Both results are at least 2, so the corner corrections can divide
// by them.
Detector::Sizing Detector::sizeFromTransitions(int topTransitions, int rightTransitions) {
    // The walks along the dotted sides count fewer changes than the side has
    // modules: every symbol side is even, and two more make up the shortfall.
    Sizing sizing;
    sizing.dimensionTop = roundUpToEven(topTransitions) + 2;
    sizing.dimensionRight = roundUpToEven(rightTransitions) + 2;
    // A symbol is taken as rectangular once one side is at least 7/4 of the other.
    sizing.rectangular =
        4 * sizing.dimensionTop >= 7 * sizing.dimensionRight || 4 * sizing.dimensionRight >= 7 * sizing.dimensionTop;
    return sizing;
}

// Each side of a rectangle is sized by itself from its walk to the corrected corner: 17 changes
// give 18 modules, and an even count is kept as it is.
int Detector::rectangularDimension(int transitions) { return roundUpToEven(transitions); }

// The larger count decides, since a walk that misses a module counts too few changes. Counts of 17
// and 15 give 17 + 1 = 18; 16 and 15 give 17, rounded up to 18.
int Detector::squareDimension(int topTransitions, int rightTransitions) {
    return roundUpToEven(std::max(topTransitions, rightTransitions) + 1);
}

// The module length comes from the solid side opposite, the direction from the dotted side itself.
// With a bottom side of 200 pixels, 20 columns and a level top side from (50, 40) to (240, 40),
// the step is 10 and the first candidate is (250, 40). Candidates may lie outside the image, so
// callers have to check them with isValid.
std::vector<Ref<ResultPoint>> Detector::rectangularCandidates(Ref<ResultPoint> bottomLeft,
                                                            Ref<ResultPoint> bottomRight, Ref<ResultPoint> topLeft,
                                                            Ref<ResultPoint> topRight, int dimensionTop,
                                                            int dimensionRight) {
    // One module further along the top side, and one module further up the right side.
    float corr = static_cast<float>(distance(bottomLeft, bottomRight)) / static_cast<float>(dimensionTop);
    int norm = distance(topLeft, topRight);
    // Cosine and sine of the side's direction. If the rounded length is 0, the division yields no
    // finite position, and isValid turns such a candidate down.
    float cos = (topRight->getX() - topLeft->getX()) / static_cast<float>(norm);
    float sin = (topRight->getY() - topLeft->getY()) / static_cast<float>(norm);
    Ref<ResultPoint> c1(new ResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));

    corr = static_cast<float>(distance(bottomLeft, topLeft)) / static_cast<float>(dimensionRight);
    norm = distance(bottomRight, topRight);
    cos = (topRight->getX() - bottomRight->getX()) / static_cast<float>(norm);
    sin = (topRight->getY() - bottomRight->getY()) / static_cast<float>(norm);
    Ref<ResultPoint> c2(new ResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));
    return {c1, c2};
}

// Picks the candidate whose two walks come closest to the estimated dimensions, or returns empty
// when both are outside the image. For estimates 20 and 10, counts of 19 and 9 score 1 + 1 = 2 and
// beat 19 and 7, which score 1 + 3 = 4. A tie goes to the candidate along the top side.
Ref<ResultPoint> Detector::correctTopRightRectangular(Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                                      Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                      int dimensionTop, int dimensionRight) {
    const std::vector<Ref<ResultPoint>> candidates =
        rectangularCandidates(bottomLeft, bottomRight, topLeft, topRight, dimensionTop, dimensionRight);
    const Ref<ResultPoint>& c1 = candidates[0];
    const Ref<ResultPoint>& c2 = candidates[1];
    if (!isValid(c1)) {
        return isValid(c2) ? c2 : Ref<ResultPoint>();
    }
    if (!isValid(c2)) {
        return c1;
    }
    const int l1 = std::abs(dimensionTop - transitionsBetween(topLeft, c1)->getTransitions()) +
                   std::abs(dimensionRight - transitionsBetween(bottomRight, c1)->getTransitions());
    const int l2 = std::abs(dimensionTop - transitionsBetween(topLeft, c2)->getTransitions()) +
                   std::abs(dimensionRight - transitionsBetween(bottomRight, c2)->getTransitions());
    return l1 <= l2 ? c1 : c2;
}

// The square counterpart: candidates are built the same way but with one dimension for both sides.
// They are judged by how well their two counts agree, since the sides of a square should match: 17
// and 17 score 0 and beat 17 and 15, which score 2. A tie goes to the candidate along the top
// side, and the result is empty when both are outside the image.
Ref<ResultPoint> Detector::correctTopRight(Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                           Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, int dimension) {
    float corr = static_cast<float>(distance(bottomLeft, bottomRight)) / static_cast<float>(dimension);
    int norm = distance(topLeft, topRight);
    float cos = (topRight->getX() - topLeft->getX()) / static_cast<float>(norm);
    float sin = (topRight->getY() - topLeft->getY()) / static_cast<float>(norm);
    Ref<ResultPoint> c1(new ResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));

    corr = static_cast<float>(distance(bottomLeft, topLeft)) / static_cast<float>(dimension);
    norm = distance(bottomRight, topRight);
    cos = (topRight->getX() - bottomRight->getX()) / static_cast<float>(norm);
    sin = (topRight->getY() - bottomRight->getY()) / static_cast<float>(norm);
    Ref<ResultPoint> c2(new ResultPoint(topRight->getX() + corr * cos, topRight->getY() + corr * sin));

    if (!isValid(c1)) {
        return isValid(c2) ? c2 : Ref<ResultPoint>();
    }
    if (!isValid(c2)) {
        return c1;
    }
    const int l1 = std::abs(transitionsBetween(topLeft, c1)->getTransitions() -
                            transitionsBetween(bottomRight, c1)->getTransitions());
    const int l2 = std::abs(transitionsBetween(topLeft, c2)->getTransitions() -
                            transitionsBetween(bottomRight, c2)->getTransitions());
    return l1 <= l2 ? c1 : c2;
}

// The upper bounds are exclusive, so a valid point still falls on a pixel after its coordinates
// are cut to integers: in an image 100 wide, 99.5 passes and 100 does not.
bool Detector::isValid(Ref<ResultPoint> p) const {
    // Row 0 is not a valid place for a corrected corner; column 0 is.
    return p->getX() >= 0 && p->getX() < static_cast<float>(image->getWidth()) && p->getY() > 0 &&
           p->getY() < static_cast<float>(image->getHeight());
}

// Rounds the length to whole pixels; the module steps are derived from this rounded value.
int Detector::distance(Ref<ResultPoint> a, Ref<ResultPoint> b) {
    return static_cast<int>(std::nearbyint(ResultPoint::distance(a, b)));
}

// A linear search is enough for at most four corners. New keys are appended, so the tally keeps
// the order in which corners were first seen.
void Detector::increment(CornerTally& tally, Ref<ResultPoint> key) {
    for (auto& entry : tally) {
        if (entry.first == key) {
            entry.second += 1;
            return;
        }
    }
    tally.emplace_back(key, 1);
}

// Maps grid coordinates to image points. The corners stand for the centres of the corner modules,
// hence the half-module inset: 18 columns run from 0.5 to 17.5. Both quads must list their corners
// in the same order, here top left, top right, bottom right, bottom left.
Ref<PerspectiveTransform> Detector::createTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                    Ref<ResultPoint> bottomLeft, Ref<ResultPoint> bottomRight,
                                                    int dimensionX, int dimensionY) {
    const float x = static_cast<float>(dimensionX) - 0.5f;
    const float y = static_cast<float>(dimensionY) - 0.5f;
    return PerspectiveTransform::fromQuads(0.5f, 0.5f, x, 0.5f, x, y, 0.5f, y, topLeft->getX(), topLeft->getY(),
                                           topRight->getX(), topRight->getY(), bottomRight->getX(),
                                           bottomRight->getY(), bottomLeft->getX(), bottomLeft->getY());
}

Ref<BitMatrix> Detector::sampleGrid(Ref<BitMatrix> matrix, int dimensionX, int dimensionY,
                                    Ref<PerspectiveTransform> transform, ErrorHandler& err) {
    Ref<BitMatrix> bits = GridSampler::instance().sampleGrid(matrix, dimensionX, dimensionY, transform, err);
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return bits;
}

bool Detector::blackAt(int x, int y) const {
    // The end points may lie just outside the image; what is outside is white.
    if (x < 0 || y < 0 || x >= image->getWidth() || y >= image->getHeight()) {
        return false;
    }
    return image->get(x, y);
}

// Counts colour changes on a Bresenham line between two points. The pixel at the far end is not
// read: from x = 0 to x = 4 over black, white, black, white, the walk visits 0 to 3 and counts 3.
// Two points on the same pixel give 0.
Ref<ResultPointsAndTransitions> Detector::transitionsBetween(Ref<ResultPoint> from, Ref<ResultPoint> to) {
    int fromX = static_cast<int>(from->getX());
    int fromY = static_cast<int>(from->getY());
    int toX = static_cast<int>(to->getX());
    int toY = static_cast<int>(to->getY());
    const bool steep = std::abs(toY - fromY) > std::abs(toX - fromX);
    // Swapping the axes of a steep line makes x the longer axis, so that no pixel row is skipped;
    // blackAt is then called with the coordinates swapped back.
    if (steep) {
        std::swap(fromX, fromY);
        std::swap(toX, toY);
    }
    const int dx = std::abs(toX - fromX);
    const int dy = std::abs(toY - fromY);
    // Starting at minus half the length puts the side steps in the middle of their runs. With dx =
    // 10 and dy = 4 the error goes -5, -1, 3, so y first moves after the second pixel.
    int error = -dx >> 1;
    const int ystep = fromY < toY ? 1 : -1;
    const int xstep = fromX < toX ? 1 : -1;
    int transitions = 0;
    // The colour of the start pixel is the reference, so the first pass of the loop cannot count a
    // change.
    bool inBlack = steep ? blackAt(fromY, fromX) : blackAt(fromX, fromY);
    for (int x = fromX, y = fromY; x != toX; x += xstep) {
        const bool isBlack = steep ? blackAt(y, x) : blackAt(x, y);
        if (isBlack != inBlack) {
            transitions++;
            inBlack = isBlack;
        }
        error += dy;
        if (error > 0) {
            // Stops the walk rather than letting y step past the row of the end point.
            if (y == toY) {
                break;
            }
            y += ystep;
            error -= dx;
        }
    }
    return Ref<ResultPointsAndTransitions>(new ResultPointsAndTransitions(from, to, transitions));
}

// Sorts by rising number of changes, swapping neighbours until a pass makes no swap: 9, 2, 7, 1
// becomes 2, 7, 1, 9, then 2, 1, 7, 9, then 1, 2, 7, 9. The comparison must stay strict: equal
// sides keep their order, and swapping them would keep the loop running forever.
void Detector::insertionSort(std::vector<Ref<ResultPointsAndTransitions>>& sides) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < sides.size(); ++i) {
            if (sides[i - 1]->getTransitions() > sides[i]->getTransitions()) {
                std::swap(sides[i - 1], sides[i]);
                swapped = true;
            }
        }
    }
}

}  // namespace datamatrix
}  // namespace bcode
