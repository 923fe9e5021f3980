// Finds one PDF417 symbol in the black matrix of an image by its start and
// stop patterns (upright, or turned by 180 degrees), locates the corners of
// the codeword area and resamples it into a lines matrix: several sample
// lines per symbol row and several columns per module, for the lines sampler.
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace pdf417 {

class Detector {
public:
    static constexpr int MAX_AVG_VARIANCE = 107;
    static constexpr int MAX_INDIVIDUAL_VARIANCE = 204;
    static constexpr int SKEW_THRESHOLD = 2;
    // The widest codeword area a symbol has: 30 data columns and two row
    // indicators of 17 modules; twice that leaves room for a module width
    // measured too small. Anything wider is no symbol, and its lines matrix
    // (32 bits a module of the area) would outgrow the picture many times.
    static constexpr int MAX_DIMENSION = 2 * 32 * 17;

    explicit Detector(Ref<BinaryBitmap> image);

    // On success the result holds the lines matrix, the points 5, 4, 6, 7
    // (codeword area's left edge bottom and top, right edge top and bottom),
    // the dimension in modules and 0. On failure the result stays empty.
    ErrorHandler detect(const ReaderHints& hints, Ref<DetectorResult>& result);

    // The 16 vertices (see the .cpp), or an empty array.
    static ArrayRef<Ref<ResultPoint>> findVertices(Ref<BitMatrix> matrix, int rowStep);
    static ArrayRef<Ref<ResultPoint>> findVertices180(Ref<BitMatrix> matrix, int rowStep);
    static ErrorHandler correctVertices(Ref<BitMatrix> matrix, ArrayRef<Ref<ResultPoint>>& vertices,
                                       bool upsideDown);
    // {start column, end column} of the first match in row `row`, or empty.
    static ArrayRef<int> findGuardPattern(Ref<BitMatrix> matrix, int column, int row, int width, bool whiteFirst,
                                          const int pattern[], int patternLength, ArrayRef<int>& counters);
    static int patternMatchVariance(ArrayRef<int>& counters, const int pattern[], int maxIndividualVariance);
    static void findWideBarTopBottom(Ref<BitMatrix> matrix, ArrayRef<Ref<ResultPoint>>& vertices, int offsetVertex,
                                     int startWideBar, int lenWideBar, int lenPattern, int rowStep);
    static ErrorHandler findCrossingPoint(ArrayRef<Ref<ResultPoint>>& vertices, int idxResult, int idxLineA1,
                                          int idxLineA2, int idxLineB1, int idxLineB2, Ref<BitMatrix> matrix);
    static float computeModuleWidth(ArrayRef<Ref<ResultPoint>>& vertices);
    static int computeDimension(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, Ref<ResultPoint> bottomLeft,
                                Ref<ResultPoint> bottomRight, float moduleWidth);
    static int computeYDimension(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight, Ref<ResultPoint> bottomLeft,
                                 Ref<ResultPoint> bottomRight, float moduleWidth);
    Ref<BitMatrix> sampleLines(const ArrayRef<Ref<ResultPoint>>& vertices, int dimension, int yDimension,
                               ErrorHandler& err);

private:
    Ref<BinaryBitmap> image;
};

}  // namespace pdf417
}  // namespace bcode
