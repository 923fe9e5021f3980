// Locates the own round 2D code in a binarized image and samples it: finder
// triples (video-frame or still-image search), a module size and alignment
// candidates per triple, and for a chosen (triple, alignment) pair a square
// grid of 54 modules at F cells per module.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/PerspectiveTransform.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/vqcode/PatternResult.h"

namespace bcode {
namespace vqcode {

class Detector : public Counted {
public:
    // The dimension recorded in every pattern result.
    static constexpr int kPatternDimension = 12;

    Detector(const ReaderHints* hints, Ref<BitMatrix> image, Ref<UnicomBlock> unicomBlock);

    // The grey picture of the same image, sampled beside the binary grid for
    // still images.
    void setGreyImage(Ref<ByteMatrix> grey) { greyImage = grey; }

    void findPatternResults();
    const std::vector<Ref<PatternResult>>& getPatternResults() const { return patternResults; }
    // -1 for an index outside the list.
    int getAlignmentCount(int i) const;
    // Empty when nothing could be sampled or an index is out of range.
    Ref<DetectorResult> detect(int i, int j);

    Ref<PatternResult> buildPatternResult(Ref<FinderPatternInfo> info);
    float estimateModuleSizeOneWay(Ref<ResultPoint> pattern, Ref<ResultPoint> other);
    // NaN when no black-white-black run is found.
    float measureBlackWhiteBlackRunBothWays(int fromX, int fromY, int toX, int toY);
    float measureBlackWhiteBlackRun(int fromX, int fromY, int toX, int toY);

    // Grid positions (F cells per module) onto the four image positions.
    static Ref<PerspectiveTransform> buildGridTransform(Ref<ResultPoint> topLeft, Ref<ResultPoint> topRight,
                                                        Ref<ResultPoint> bottomLeft, Ref<ResultPoint> alignment,
                                                        int factor);
    // The sampling factor F of the current "./global.ini".
    static int sampleGridFactor();

private:
    Ref<BitMatrix> sampleBinaryGrid(Ref<BitMatrix> matrix, int dimension, Ref<PerspectiveTransform> transform,
                                    float moduleSize, ErrorHandler& err);
    Ref<ByteMatrix> sampleGreyGrid(Ref<ByteMatrix> grey, int dimension, Ref<PerspectiveTransform> transform,
                                   ErrorHandler& err);

    const ReaderHints* hints;
    Ref<BitMatrix> image;
    Ref<ByteMatrix> greyImage;
    Ref<UnicomBlock> unicomBlock;
    std::vector<Ref<PatternResult>> patternResults;
};

}  // namespace vqcode
}  // namespace bcode
