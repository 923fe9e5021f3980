#pragma once

#include "barcode/core/common/GlobalHistogramBinarizer.h"

namespace bcode {

// Compares every pixel with the mean of a power-of-two window centred on it
// (pixels outside the image repeat the nearest edge); black when darker than
// that mean by more than 3 grey levels.
class SimpleAdaptiveBinarizer : public GlobalHistogramBinarizer {
public:
    static constexpr int MARGIN = 3;
    // The shared empty row buffer every new binarizer of this class starts with.
    static const ArrayRef<char> EMPTY;

    explicit SimpleAdaptiveBinarizer(Ref<LuminanceSource> source);

    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err) override;
    Ref<Binarizer> createBinarizer(Ref<LuminanceSource> source) override;

    // log2 of the window side for an image side: about an eighth of the side,
    // from 16 to 256 pixels.
    static int windowLog(int side);
    static void thresholdBoxFilter(const unsigned char* grey, int width, int height, BitMatrix& matrix);

private:
    int binarizeImageUnguarded(ErrorHandler& err) override;
};

}  // namespace bcode
