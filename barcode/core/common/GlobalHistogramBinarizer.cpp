/*
 * Turns a grey image into black and white with a single threshold: it counts grey levels in parts
 * of four rows, looks for two peaks in the counts and places the black point in the valley between
 * them. A finished matrix is stored in blackMatrix_, from where the base class hands it out.
 * Subclasses replace the virtual binarizing step, which cachedBlackMatrix reaches through
 * binarizeImage. The row buffer and the buckets are scratch members reused by every run, so two
 * threads must not binarize with one object at the same time.
 */
#include "barcode/core/common/GlobalHistogramBinarizer.h"

#include <cstdint>

#include "barcode/core/common/ExceptionGuard.h"

namespace bcode {

const ArrayRef<char> GlobalHistogramBinarizer::EMPTY(0);

// The row buffer gets its real size during the first binarization, when the width is known.
GlobalHistogramBinarizer::GlobalHistogramBinarizer(Ref<LuminanceSource> source)
    : Binarizer(source), luminances_(EMPTY), buckets_(BUCKET_COUNT) {}

Ref<BitMatrix> GlobalHistogramBinarizer::getBlackMatrix(ErrorHandler& err) {
    // Always this kind's own method: the other kinds fall back on it for
    // images too small for theirs.
    catchToHandler(err, -1, [&]() { return GlobalHistogramBinarizer::binarizeImageUnguarded(err); });
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return Binarizer::getBlackMatrix(err);
}

// Goes through the virtual step, so a subclass gets its own kind of matrix here, whereas
// getBlackMatrix above names this class's step explicitly.
Ref<BitMatrix> GlobalHistogramBinarizer::cachedBlackMatrix(ErrorHandler& err) {
    if (blackMatrix_.empty()) {
        binarizeImage(err);
        if (err.failed()) {
            return Ref<BitMatrix>();
        }
    }
    return Binarizer::getBlackMatrix(err);
}

Ref<BitArray> GlobalHistogramBinarizer::getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err) {
    // Hand the matrix out here: the base operation would otherwise fetch it
    // through getBlackMatrix, which for this kind binarizes the image again.
    if (matrix_.empty()) {
        cachedBlackMatrix(err);
        if (err.failed()) {
            return Ref<BitArray>();
        }
    }
    return Binarizer::getBlackRow(y, row, err);
}

Ref<Binarizer> GlobalHistogramBinarizer::createBinarizer(Ref<LuminanceSource> source) {
    return Ref<Binarizer>(new GlobalHistogramBinarizer(source));
}

int GlobalHistogramBinarizer::binarizeImage(ErrorHandler& err) {
    return catchToHandler(err, -1, [&]() { return binarizeImageUnguarded(err); });
}

int GlobalHistogramBinarizer::binarizeImageUnguarded(ErrorHandler& err) {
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
    if (luminances_.size() < width) {
        luminances_ = ArrayRef<char>(width);
    }
    // The buckets outlive the call; without clearing, a second run would add its samples to those
    // of the first.
    for (int i = 0; i < BUCKET_COUNT; ++i) {
        buckets_[i] = 0;
    }
    // 64-bit products: a row index or column bound times 4 must not overflow
    // on very tall or very wide images.
    const int left = static_cast<int>(static_cast<int64_t>(width) / 5);
    // Only the middle three fifths of a row are sampled: columns 128 to 511 for a width of 640.
    // The rows lie at fifths of the height: 96, 192, 288 and 384 for 480.
    const int right = static_cast<int>(static_cast<int64_t>(width) * 4 / 5);
    for (int i = 1; i < 5; ++i) {
        const int y = static_cast<int>(static_cast<int64_t>(height) * i / 5);
        ArrayRef<char> row = source->getRow(y, luminances_, err);
        if (err.failed()) {
            return -1;
        }
        if (row.size() < width) {
            err = IllegalArgumentErrorHandler("The luminance source gave a short row");
            return -1;
        }
        // Plain char may be signed; a grey level of 200 would then be negative and index before
        // the first bucket.
        const unsigned char* grey = reinterpret_cast<const unsigned char*>(row.data());
        for (int x = left; x < right; ++x) {
            ++buckets_[grey[x] >> LUMINANCE_SHIFT];
        }
    }
    const int blackPoint = computeHistogramThreshold(buckets_, err);
    if (err.failed()) {
        return -1;
    }
    ArrayRef<char> pixels = source->getMatrix();
    if (static_cast<int64_t>(pixels.size()) < static_cast<int64_t>(width) * height) {
        err = IllegalArgumentErrorHandler("The luminance source gave a short matrix");
        return -1;
    }
    const unsigned char* grey = reinterpret_cast<const unsigned char*>(pixels.data());
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = grey + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Strictly darker than the black point counts as black, while the hybrid kind also
            // takes equal values. White pixels are not written, so the new matrix must start out
            // white.
            if (row[x] < blackPoint) {
                matrix->set(x, y);
            }
        }
    }
    // Stored only after every step has succeeded, so a failed run never leaves a half-filled
    // matrix here.
    blackMatrix_ = matrix;
    return 0;
}

// Example with 100 samples in bucket 4, 60 in bucket 24 and none elsewhere: the peaks are 4 and
// 24, the best valley score falls on bucket 17 (13 * 13 * 7 * 100) and the result is 17 << 3 =
// 136.
int GlobalHistogramBinarizer::computeHistogramThreshold(const ArrayRef<int>& buckets, ErrorHandler& err) {
    const int count = buckets.size();
    int maxCount = 0;
    int firstPeak = 0;
    for (int x = 0; x < count; ++x) {
        if (buckets[x] > maxCount) {
            firstPeak = x;
            maxCount = buckets[x];
        }
    }
    // Scores in 64 bits: on images some 30,000 pixels wide a bucket holds
    // enough samples for the products below to pass 2^31.
    int secondPeak = 0;
    int64_t secondPeakScore = 0;
    for (int x = 0; x < count; ++x) {
        const int64_t distance = x - firstPeak;
        // The squared distance keeps a shoulder of the tallest peak from winning: 90 samples one
        // bucket away score 90, while 60 samples 20 buckets away score 24000.
        const int64_t score = buckets[x] * distance * distance;
        if (score > secondPeakScore) {
            secondPeak = x;
            secondPeakScore = score;
        }
    }
    // From here on firstPeak is the darker of the two, whichever was taller.
    if (firstPeak > secondPeak) {
        const int swap = firstPeak;
        firstPeak = secondPeak;
        secondPeak = swap;
    }
    // With 32 buckets the limit is 2, so peaks at most two buckets apart are refused.
    if (secondPeak - firstPeak <= (count >> 4)) {
        err = NotFoundErrorHandler("NotFound GlobalHistogramBinarizer");
        return -1;
    }
    int bestValley = secondPeak - 1;
    int64_t bestValleyScore = -1;
    for (int x = secondPeak - 1; x > firstPeak; --x) {
        const int64_t fromFirst = x - firstPeak;
        // Favours sparsely filled buckets between the peaks, and through the squared factor those
        // nearer the bright peak. Scanning downwards with a strict comparison lets the brighter
        // bucket win a tie.
        const int64_t score = fromFirst * fromFirst * (secondPeak - x) * (maxCount - buckets[x]);
        if (score > bestValleyScore) {
            bestValley = x;
            bestValleyScore = score;
        }
    }
    return bestValley << LUMINANCE_SHIFT;
}

}  // namespace bcode
