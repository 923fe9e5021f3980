#include "barcode/readers/RowInsideSymbol.h"

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/pdf417/Detector.h"

namespace bcode {

namespace {

// (b - a) x (p - a): the side of line a->b that p lies on.
float cross(const ResultPoint& a, const ResultPoint& b, float px, float py) {
    return (b.getX() - a.getX()) * (py - a.getY()) - (b.getY() - a.getY()) * (px - a.getX());
}

// Inside (or on) the convex quadrilateral of the four corners in their
// order round it, whichever way round that is.
bool insideQuadrilateral(const ArrayRef<Ref<ResultPoint>>& corners, float x, float y) {
    bool anyPositive = false;
    bool anyNegative = false;
    for (int i = 0; i < 4; ++i) {
        const float side = cross(*corners[i], *corners[(i + 1) % 4], x, y);
        anyPositive = anyPositive || side > 0.0f;
        anyNegative = anyNegative || side < 0.0f;
    }
    return !(anyPositive && anyNegative);
}

// PDF417's start and stop patterns, both ways round. No 1D symbology has a
// bar eight or seven times its narrowest element, so a row that holds one of
// them crosses a PDF417 symbol.
const int kPdf417Start[] = {8, 1, 1, 1, 1, 1, 1, 3};
const int kPdf417StartTurned[] = {3, 1, 1, 1, 1, 1, 1, 8};
const int kPdf417Stop[] = {7, 1, 1, 3, 1, 1, 1, 2, 1};
const int kPdf417StopTurned[] = {1, 2, 1, 1, 1, 3, 1, 1, 7};

bool rowHoldsPdf417Guard(Ref<BitMatrix> matrix, int row) {
    if (!matrix || row < 0 || row >= matrix->getHeight()) {
        return false;
    }
    const struct {
        const int* pattern;
        int length;
    } guards[] = {{kPdf417Start, 8}, {kPdf417StartTurned, 8}, {kPdf417Stop, 9}, {kPdf417StopTurned, 9}};
    for (const auto& guard : guards) {
        // The matcher takes as many counters as the pattern has elements.
        ArrayRef<int> counters(guard.length);
        const ArrayRef<int> found = pdf417::Detector::findGuardPattern(matrix, 0, row, matrix->getWidth(), false,
                                                                       guard.pattern, guard.length, counters);
        if (found.size() > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool oneDReadInsidePdf417(Ref<BinaryBitmap> image, const ReaderHints& hints, Ref<Result> oneD) {
    if (!oneD) {
        return false;
    }
    const ArrayRef<Ref<ResultPoint>>& points = oneD->getResultPoints();
    float sumX = 0.0f;
    float sumY = 0.0f;
    int count = 0;
    for (int i = 0; i < points.size(); ++i) {
        if (points[i]) {
            sumX += points[i]->getX();
            sumY += points[i]->getY();
            ++count;
        }
    }
    if (count == 0 || !image) {
        return false;
    }
    ErrorHandler matrixErr;
    Ref<BitMatrix> matrix = image->getBlackMatrix(matrixErr);
    if (!matrixErr.failed() && matrix) {
        for (int i = 0; i < points.size(); ++i) {
            if (points[i] && rowHoldsPdf417Guard(matrix, static_cast<int>(points[i]->getY()))) {
                return true;
            }
        }
    }
    pdf417::Detector detector(image);
    Ref<DetectorResult> found;
    const ErrorHandler err = detector.detect(hints, found);
    if (err.failed() || !found) {
        return false;
    }
    // Points 5, 4, 6, 7 of the detector: left edge bottom and top, right
    // edge top and bottom, in order round the codeword area.
    ArrayRef<Ref<ResultPoint>> corners = found->getPoints();
    if (corners.size() < 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!corners[i]) {
            return false;
        }
    }
    return insideQuadrilateral(corners, sumX / static_cast<float>(count), sumY / static_cast<float>(count));
}

}  // namespace bcode
