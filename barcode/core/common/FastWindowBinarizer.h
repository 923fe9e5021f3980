#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/GlobalHistogramBinarizer.h"

namespace bcode {

// Thresholds 6 x 6 blocks at the mean grey value of a square window around
// each block, read from an integral image; the window grows with the image.
class FastWindowBinarizer : public GlobalHistogramBinarizer {
public:
    static constexpr int BLOCK_SIZE = 6;

    explicit FastWindowBinarizer(Ref<LuminanceSource> source);

    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err) override;
    Ref<Binarizer> createBinarizer(Ref<LuminanceSource> source) override;

    // The window side for an image whose smaller side is `minDimension`.
    static int windowSize(int minDimension);

private:
    int binarizeImageUnguarded(ErrorHandler& err) override;
    void buildIntegralImage(const unsigned char* grey, int width, int height);
    void thresholdWindows(const unsigned char* grey, int width, int height, int window, BitMatrix& matrix) const;

    // (width + 1) x (height + 1) running sums, empty when they could not be
    // allocated. Unsigned 32-bit: the sums of large images wrap, but the
    // difference of four entries, a window's sum, is exact as long as the
    // window's own sum fits, which it always does.
    std::vector<uint32_t> integral_;
};

}  // namespace bcode
