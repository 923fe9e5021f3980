// Turns a binarized image into candidate samplings of QR symbols: one
// candidate per finder triple, and per triple an ordered list of possible
// fourth reference points. The reader asks for one sampled grid per
// combination until a decode succeeds.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/PerspectiveTransform.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/detector/AlignmentPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"
#include "barcode/symbologies/qrcode/detector/PatternResult.h"

namespace bcode {
namespace qrcode {

class Detector : public Counted {
public:
    static constexpr int STATE_INITIAL = 10;
    static constexpr int STATE_FINDERS_FOUND = 11;
    static constexpr int STATE_CANDIDATES_BUILT = 12;

    Detector(Ref<BitMatrix> image, Ref<UnicomBlock> block);

    // Runs the finder search and keeps one unbuilt candidate per triple. On an
    // error of the search the candidates and the state stay as they were.
    void detect(const ReaderHints& hints, ErrorHandler& err);

    // Builds candidate `index` on first use; -1 for an index out of range or
    // a triple that yields no symbol.
    int getAlignmentCandidateCount(int index);

    // The grid sampled with the given fourth-point candidate. A dimension
    // below 1 means the candidate's own. Null for invalid indices (no error)
    // or when sampling fails (error in the handler).
    Ref<DetectorResult> sampleCandidate(int patternIndex, int alignmentIndex, int dimension, ErrorHandler& err);

    // Module grid to image. Without a usable fourth point (null, or x == 0)
    // the bottom-right corner is estimated from the three finder centres.
    virtual Ref<PerspectiveTransform> buildTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                     Ref<ResultPoint> bottomLeft, Ref<ResultPoint> fourthPoint,
                                                     int dimension);

    const std::vector<Ref<PatternResult>>& getCandidates() const { return candidates; }
    int getState() const { return state; }

    // Steps of the candidate building, public so that tests can pin them down.
    Ref<PatternResult> buildPatternResult(Ref<FinderPatternInfo> triple, ErrorHandler& err);
    float estimateModuleSizeOneWay(const FinderPattern& pattern, const FinderPattern& other, int patternLabel,
                                   int otherLabel);
    float measureRunBothWays(int fromX, int fromY, int toX, int toY, int label, bool reverse);
    float measureRun(int fromX, int fromY, int toX, int toY);
    static int estimateDimension(const ResultPoint& topLeft, const ResultPoint& topRight,
                                 const ResultPoint& bottomLeft, float moduleSizeX, float moduleSizeY);
    Ref<AlignmentPattern> searchAlignmentInRegion(float moduleSize, int x, int y, int factor, ErrorHandler& err);
    Ref<AlignmentPattern> searchAlignmentGrowing(float moduleSize, int x, int y, int maxFactor);
    void snapToDarkModule(float& x, float& y, float moduleSize) const;
    static bool hasNearCandidate(const std::vector<Ref<AlignmentPattern>>& list, const AlignmentPattern& candidate);

    // Fourth corner from lines fitted to the inner edges of the top-right and
    // bottom-left finder patterns; it lands near the bottom-right alignment
    // centre. Null with "Cannot find a valid divide for line fit" when either
    // edge cannot be fitted or the lines do not cross.
    Ref<AlignmentPattern> estimateCornerByEdgeLines(const FinderPattern& topLeft, const FinderPattern& topRight,
                                                    const FinderPattern& bottomLeft, float moduleSize,
                                                    ErrorHandler& err);
    // A window around a finder centre: 3.5 modules each way, clipped to the image.
    struct EdgeRect {
        int x;
        int y;
        int w;
        int h;
    };
    EdgeRect edgeRectAround(const ResultPoint& center, float moduleSize) const;
    void collectEdgePoints(const FinderPattern& topLeft, const FinderPattern& topRight,
                           const FinderPattern& bottomLeft, const EdgeRect& topRightRect,
                           const EdgeRect& bottomLeftRect, std::vector<Ref<ResultPoint>>& topRightPoints,
                           std::vector<Ref<ResultPoint>>& bottomLeftPoints, float moduleSize) const;
    static bool withinEdgeBand(const ResultPoint& topLeft, const ResultPoint& other, const EdgeRect& rect,
                               float moduleSize, const ResultPoint& point, int type);
    // Least-squares line through the points that continue a connected edge:
    // a = 1 for y = k x + b, a = 0 for the vertical line x = -b. 1 on success, -1 otherwise.
    static int fitEdgeLine(const std::vector<Ref<ResultPoint>>& points, float& k, float& b, int& a);

private:
    enum class Transition { DarkToLightRight, LightToDarkRight, DarkToLightBelow, LightToDarkBelow };
    void scanEdge(const ResultPoint& topLeft, const ResultPoint& other, const EdgeRect& rect, float moduleSize,
                  float lineLo, float lineHi, float acrossLo, float acrossHi, Transition transition, int bandType,
                  std::vector<Ref<ResultPoint>>& out) const;

    Ref<BitMatrix> image;
    Ref<UnicomBlock> block;
    Ref<Counted> observer;
    std::vector<Ref<PatternResult>> candidates;
    int state;
};

}  // namespace qrcode
}  // namespace bcode
