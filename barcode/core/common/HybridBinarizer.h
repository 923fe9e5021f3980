#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/GlobalHistogramBinarizer.h"

namespace bcode {

// Statistics of one 8 x 8 block of the hybrid binarizer.
struct BINARIZER_BLOCK {
    int32_t sum = 0;
    int32_t min = 255;
    int32_t max = 0;
    int32_t threshold = 0;
};

// Local thresholds: each 8 x 8 block gets a black point from its own contrast
// (or, when flat, from its neighbours) and is thresholded at the mean black
// point of the 5 x 5 blocks around it. Images under 40 pixels in either
// dimension take the global-histogram matrix instead.
class HybridBinarizer : public GlobalHistogramBinarizer {
public:
    static constexpr int BLOCK_SIZE_POWER = 3;
    static constexpr int BLOCK_SIZE = 1 << BLOCK_SIZE_POWER;
    static constexpr int MIN_DYNAMIC_RANGE = 24;
    static constexpr int MINIMUM_DIMENSION = 40;

    // Computes the block statistics and their summed-area table at once.
    explicit HybridBinarizer(Ref<LuminanceSource> source);

    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err) override;

    int getSubWidth() const { return subWidth_; }
    int getSubHeight() const { return subHeight_; }
    const BINARIZER_BLOCK& getBlock(int bx, int by) const { return blocks_[by * subWidth_ + bx]; }

private:
    void initBlocks();
    void computeBlockStatistics();
    void buildThresholdIntegral();
    void thresholdBlocks(Ref<BitMatrix>& matrix, ErrorHandler& err);
    int binarizeImageUnguarded(ErrorHandler& err) override;

    Ref<ByteMatrix> byteMatrix_;
    // 64-bit: the table sums the black points of every block of the image.
    // Built last by the constructor, so it stays empty when the block
    // statistics could not be allocated.
    std::vector<int64_t> thresholdIntegral_;
    ArrayRef<BINARIZER_BLOCK> blocks_;
    int subWidth_;
    int subHeight_;
};

}  // namespace bcode
