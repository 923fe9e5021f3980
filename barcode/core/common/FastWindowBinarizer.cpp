/*
 * Turns a grey image into a black and white matrix by comparing each 6 x 6 block with the mean of
 * the window around it. The constructor reserves the sum table, binarizeImageUnguarded checks
 * sizes and fills it, and thresholdWindows then reads any window's sum from four entries. Images
 * too small for a window go to the global histogram method instead. The table is reused as scratch
 * space, so it must be rebuilt before thresholding.
 */
#include "barcode/core/common/FastWindowBinarizer.h"

#include <algorithm>
#include <new>

namespace bcode {

FastWindowBinarizer::FastWindowBinarizer(Ref<LuminanceSource> source) : GlobalHistogramBinarizer(source) {
    if (width_ < 1 || height_ < 1) {
        return;
    }
    try {
        // The extra row and column hold zeros, which lets windows touching the top or left edge
        // use the same four-entry formula.
        integral_.assign((static_cast<size_t>(width_) + 1) * (static_cast<size_t>(height_) + 1), 0);
    } catch (const std::bad_alloc&) {
        // Leaves the table empty, which binarizing reports.
    }
}

// A smaller side of 92 gives 1.997 blocks, cut to 1, so the window is 6; 93 gives 2.008, so it is
// 12.
int FastWindowBinarizer::windowSize(int minDimension) {
    // Single precision in this order; the steps fall at 93, 185, 277, 370 ...
    const float blocks = static_cast<float>(minDimension) * 0.13f / 6.0f * 0.5f + 1.0f;
    return BLOCK_SIZE * static_cast<int>(blocks);
}

Ref<BitMatrix> FastWindowBinarizer::getBlackMatrix(ErrorHandler& err) {
    return cachedBlackMatrix(err);
}

Ref<Binarizer> FastWindowBinarizer::createBinarizer(Ref<LuminanceSource> source) {
    return Ref<Binarizer>(new FastWindowBinarizer(source));
}

// Returns 0 on success and -1 with err set on failure.
int FastWindowBinarizer::binarizeImageUnguarded(ErrorHandler& err) {
    Ref<LuminanceSource> source = getLuminanceSource();
    if (source.empty()) {
        err = IllegalArgumentErrorHandler("No luminance source");
        return -1;
    }
    const int width = source->getWidth();
    const int height = source->getHeight();
    const int window = windowSize(std::min(width, height));
    // Happens only when the smaller side is under 6 pixels, since the window grows far more slowly
    // than the image.
    if (height < window || width < window) {
        blackMatrix_ = GlobalHistogramBinarizer::getBlackMatrix(err);
        return err.failed() ? -1 : 0;
    }
    if (integral_.empty()) {
        err = ReaderErrorHandler("Not enough memory");
        return -1;
    }
    Ref<BitMatrix> matrix(new BitMatrix(width, height, err));
    if (err.failed()) {
        return -1;
    }
    ArrayRef<char> pixels = source->getMatrix();
    // The raw pointers below are read without bounds checks, so both buffers must cover the size
    // the source reports now; the table was sized in the constructor.
    if (static_cast<int64_t>(pixels.size()) < static_cast<int64_t>(width) * height ||
        integral_.size() < (static_cast<size_t>(width) + 1) * (static_cast<size_t>(height) + 1)) {
        err = IllegalArgumentErrorHandler("The luminance source gave a short matrix");
        return -1;
    }
    const unsigned char* grey = reinterpret_cast<const unsigned char*>(pixels.data());
    buildIntegralImage(grey, width, height);
    thresholdWindows(grey, width, height, window, *matrix);
    blackMatrix_ = matrix;
    return 0;
}

// Entry (r + 1, c + 1) becomes the sum of all pixels in rows 0 to r and columns 0 to c. For rows 1
// 2 and 3 4 the table is 0 0 0, 0 1 3, 0 4 10.
void FastWindowBinarizer::buildIntegralImage(const unsigned char* grey, int width, int height) {
    const size_t stride = static_cast<size_t>(width) + 1;
    uint32_t* integral = integral_.data();
    std::fill(integral, integral + stride, 0u);
    for (int r = 0; r < height; ++r) {
        const unsigned char* row = grey + static_cast<size_t>(r) * width;
        uint32_t* above = integral + static_cast<size_t>(r) * stride;
        uint32_t* current = above + stride;
        current[0] = 0;
        uint32_t rowSum = 0;
        for (int c = 0; c < width; ++c) {
            rowSum += row[c];
            current[c + 1] = above[c + 1] + rowSum;
        }
    }
}

void FastWindowBinarizer::thresholdWindows(const unsigned char* grey, int width, int height, int window,
                                           BitMatrix& matrix) const {
    const size_t stride = static_cast<size_t>(width) + 1;
    const uint32_t* integral = integral_.data();
    for (int by = 0; by < height / BLOCK_SIZE; ++by) {
        const int y0 = BLOCK_SIZE * by;
        // The window reaches window - 6 pixels beyond the block on each side, clipped to the
        // image. With window 12 and y0 = 24 it covers rows 18 to 35; with window 6 it is the block
        // itself.
        const int top = std::max(0, y0 + BLOCK_SIZE - window);
        const int bottom = std::min(height, y0 + window);
        for (int bx = 0; bx < width / BLOCK_SIZE; ++bx) {
            const int x0 = BLOCK_SIZE * bx;
            const int left = std::max(0, x0 + BLOCK_SIZE - window);
            const int right = std::min(width, x0 + window);
            const uint32_t sum = integral[bottom * stride + right] - integral[bottom * stride + left] -
                                 integral[top * stride + right] + integral[top * stride + left];
            // At least 36, because the clipped window still contains the whole block, so the
            // division is never by zero.
            const uint32_t area = static_cast<uint32_t>(right - left) * static_cast<uint32_t>(bottom - top);
            const uint32_t mean = sum / area;
            for (int y = y0; y < y0 + BLOCK_SIZE; ++y) {
                const unsigned char* row = grey + static_cast<size_t>(y) * width;
                for (int x = x0; x < x0 + BLOCK_SIZE; ++x) {
                    // Strictly below the mean: in an evenly grey window no pixel turns black.
                    if (row[x] < mean) {
                        matrix.set(x, y);
                    }
                }
            }
        }
    }
}

}  // namespace bcode
