#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/LuminanceSource.h"
#include "barcode/core/common/Ref.h"

// The engine's luminance source: converts the caller's pixel buffer (grey or
// colour) into a grey image once and serves rows and the whole matrix from it.
// One source is reused for later images that fit into its first size. The
// caller's buffer is read only inside create and reset, so it may go as soon
// as they return.
class OvrinSource : public bcode::LuminanceSource {
public:
    // A new source over `pixels` (width x height pixels, `pixelStep` bytes
    // apart; `depth` 1 or 2 takes the first byte as grey, 3 or 4 converts
    // colour). Conversion errors go to `err`; the matrix then stays zero.
    static bcode::Ref<OvrinSource> create(const unsigned char* pixels, int width, int height, int depth,
                                          int pixelStep, bcode::ErrorHandler& err);

    // Refills the source with a new image of at most the creation size.
    // Larger images are refused with an error and change nothing.
    void reset(const unsigned char* pixels, int width, int height, int depth, int pixelStep,
               bcode::ErrorHandler& err);

    // The source's option is the number of smoothing passes that getMatrix
    // runs over the working image first (-1, the default, for none).
    void setSmoothCount(int passes) { setOption(passes); }

    bcode::ArrayRef<char> getRow(int y, bcode::ArrayRef<char> row, bcode::ErrorHandler& err) override;
    bcode::ArrayRef<char> getMatrix() override;
    bcode::Ref<bcode::ByteMatrix> getByteMatrix() override;
    bool isCropSupported() const override;

    // Pixels the source can hold without growing (its creation size).
    long long capacity() const { return capacity_; }

private:
    OvrinSource(int width, int height);

    // Converts every row into the working image; false with an error in `err`.
    bool convertToGrey(bcode::ErrorHandler& err);
    void convertRow(int r, bcode::ErrorHandler& err);
    void smoothImage();

    // The source always exposes the whole image, width_ x height_. The matrix
    // is the image as converted. Rows come from it too until the first
    // smoothing pass, which copies it into the working image and smooths
    // that; rows then come from the working image. Without smoothing, which
    // most scans never ask for, the source holds one copy of the image.
    const unsigned char* pixels_;  // the caller's, during create and reset only
    int depth_;
    int pixelStep_;
    long long capacity_;
    bool smoothed_;
    std::vector<unsigned char> working_;
    bcode::ArrayRef<char> matrix_;
};
