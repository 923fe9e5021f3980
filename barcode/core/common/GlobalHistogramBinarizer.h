#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Binarizer.h"

namespace bcode {

// Thresholds the whole image at one grey level found in a 32-bucket histogram
// of four sampled rows. Parent of the other binarizers and their fallback for
// images too small for their own method.
class GlobalHistogramBinarizer : public Binarizer {
public:
    static constexpr int BUCKET_COUNT = 32;
    static constexpr int LUMINANCE_SHIFT = 3;
    // The shared empty row buffer every new binarizer starts with.
    static const ArrayRef<char> EMPTY;

    explicit GlobalHistogramBinarizer(Ref<LuminanceSource> source);

    // Recomputes the matrix on every call.
    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err) override;
    Ref<BitArray> getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err) override;
    Ref<Binarizer> createBinarizer(Ref<LuminanceSource> source) override;

    // Binarizes with the object's own kind and sets `blackMatrix_`: 0 on
    // success (the hybrid kind: 1), -1 with an error in `err`; any exception
    // becomes an error in `err`.
    int binarizeImage(ErrorHandler& err);
    // The black point of a histogram, or -1 with "NotFound
    // GlobalHistogramBinarizer" when it has no two separate peaks.
    static int computeHistogramThreshold(const ArrayRef<int>& buckets, ErrorHandler& err);

protected:
    // The black matrix of the object's kind, binarizing once on first request.
    Ref<BitMatrix> cachedBlackMatrix(ErrorHandler& err);
    // One binarization of this kind; the subclasses bring their own.
    virtual int binarizeImageUnguarded(ErrorHandler& err);

    ArrayRef<char> luminances_;
    ArrayRef<int> buckets_;
};

}  // namespace bcode
