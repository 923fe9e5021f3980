/*
 * Turns a grey image into black and white by comparing each pixel with the average of a window
 * around it. binarizeImageUnguarded checks the source, has thresholdBoxFilter fill a new matrix
 * and stores it in blackMatrix_ only when complete. The filter keeps one running sum per column
 * and one across the row, so the cost of sliding the window does not grow with its size.
 */
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bcode {

const ArrayRef<char> SimpleAdaptiveBinarizer::EMPTY(new Array<char>());

SimpleAdaptiveBinarizer::SimpleAdaptiveBinarizer(Ref<LuminanceSource> source) : GlobalHistogramBinarizer(source) {
    luminances_ = EMPTY;
}

Ref<BitMatrix> SimpleAdaptiveBinarizer::getBlackMatrix(ErrorHandler& err) {
    return cachedBlackMatrix(err);
}

Ref<Binarizer> SimpleAdaptiveBinarizer::createBinarizer(Ref<LuminanceSource> source) {
    return Ref<Binarizer>(new SimpleAdaptiveBinarizer(source));
}

int SimpleAdaptiveBinarizer::binarizeImageUnguarded(ErrorHandler& err) {
    Ref<LuminanceSource> source = getLuminanceSource();
    if (source.empty()) {
        err = IllegalArgumentErrorHandler("No luminance source");
        return -1;
    }
    const int width = source->getWidth();
    const int height = source->getHeight();
    Ref<BitMatrix> matrix(new BitMatrix(width, height, err));
    if (err.failed()) {
        return -1;
    }
    ArrayRef<char> pixels = source->getMatrix();
    if (static_cast<int64_t>(pixels.size()) < static_cast<int64_t>(width) * height) {
        err = IllegalArgumentErrorHandler("The luminance source gave a short matrix");
        return -1;
    }
    // Bytes are read as unsigned, since with a signed char a grey of 200 would be -56.
    thresholdBoxFilter(reinterpret_cast<const unsigned char*>(pixels.data()), width, height, *matrix);
    blackMatrix_ = matrix;
    return 0;
}

int SimpleAdaptiveBinarizer::windowLog(int side) {
    // An eighth of the side, rounded up to a power of two from 16 to 256: 640 gives 80 and so 128,
    // log 7.
    const int wanted = (side + 7) >> 3;
    for (int log = 4; log < 8; ++log) {
        if ((1 << log) >= wanted) {
            return log;
        }
    }
    return 8;
}

void SimpleAdaptiveBinarizer::thresholdBoxFilter(const unsigned char* grey, int width, int height,
                                                 BitMatrix& matrix) {
    if (width < 1 || height < 1) {
        return;
    }
    const int logW = windowLog(width);
    const int logH = windowLog(height);
    const int halfW = 1 << (logW - 1);
    const int halfH = 1 << (logH - 1);
    const int shift = logW + logH;
    auto pixel = [grey, width](int x, int y) -> uint32_t { return grey[static_cast<size_t>(y) * width + x]; };

    // Column sums over the rows -halfH .. halfH - 1, rows above the image
    // counted as row 0. At most 255 x 256 x 256: 32 bits suffice.
    std::vector<uint32_t> colSum(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Row 0 stands for itself and the halfH rows above: with halfH = 8, 9 copies plus rows 1
        // to 7 make 16.
        uint32_t sum = pixel(x, 0) * static_cast<uint32_t>(halfH + 1);
        for (int y = 1; y < halfH; ++y) {
            sum += pixel(x, std::min(y, height - 1));
        }
        colSum[x] = sum;
    }
    for (int y = 0; y < height; ++y) {
        uint32_t s = colSum[0] * static_cast<uint32_t>(halfW + 1);
        for (int x = 1; x < halfW; ++x) {
            s += colSum[std::min(x, width - 1)];
        }
        for (int x = 0; x < width; ++x) {
            // Shifting by the log of the window area replaces dividing the sum: black means the
            // pixel plus MARGIN is below the average.
            matrix.setTo(x, y, ((pixel(x, y) + MARGIN) << shift) < s);
            if (x + 1 < width) {
                // The difference may be negative; unsigned wrap-around still leaves the right sum.
                s += colSum[std::min(x + halfW, width - 1)] - colSum[std::max(0, x - halfW)];
            }
        }
        if (y + 1 < height) {
            const int below = std::min(y + halfH, height - 1);
            const int above = std::max(0, y - halfH);
            for (int x = 0; x < width; ++x) {
                colSum[x] += pixel(x, below) - pixel(x, above);
            }
        }
    }
}

}  // namespace bcode
