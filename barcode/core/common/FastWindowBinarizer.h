#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/GlobalHistogramBinarizer.h"

namespace bcode {

// Thresholds 6 x 6 blocks at the mean grey value of a square window around
// each block, read from an integral image; the window grows with the image.
//
// It reads fewer small, soft symbols than the hybrid binarizer (modules of
// one pixel blurred by 0.6 pixels: none of 12 QR pictures, where the hybrid
// reads 4; three-pixel Data Matrix modules so blurred: 8 of 12 against 12).
// That is its rule, not a slip: a pixel is black whenever it is below the
// window's mean, with no margin, and the window of a small symbol takes in
// the white round it, so the light grey of blurred white modules falls below
// the mean. barcode/readers/bench/fast_window_sweep.py applies the rule on
// its own and reads exactly the same pictures; the rule is kept.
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
