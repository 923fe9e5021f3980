/*
 * Presents another luminance source as its negative. Pixels are complemented when they are read,
 * while cropping and rotating are left to the wrapped source and the result is wrapped again, so
 * the view stays inverted.
 */
#include "barcode/core/common/InvertedLuminanceSource.h"

namespace bcode {

// The delegate is dereferenced for its size, so it must not be empty.
InvertedLuminanceSource::InvertedLuminanceSource(Ref<LuminanceSource> delegate)
    : LuminanceSource(delegate->getWidth(), delegate->getHeight()), delegate_(delegate) {}

ArrayRef<char> InvertedLuminanceSource::getRow(int y, ArrayRef<char> row, ErrorHandler& err) {
    ArrayRef<char> result = delegate_->getRow(y, row, err);
    if (err.failed()) {
        return ArrayRef<char>();
    }
    // The delegate promises `width` bytes; never complement beyond what came back.
    const int count = result.size() < width_ ? result.size() : width_;
    char* bytes = result.data();
    for (int x = 0; x < count; ++x) {
        // The complement of a byte is 255 minus its value: 0 becomes 255 and 200 becomes 55. It is
        // applied in place to the array the delegate returned, whereas getMatrix writes to a new
        // one.
        bytes[x] = static_cast<char>(~static_cast<unsigned char>(bytes[x]));
    }
    return result;
}

ArrayRef<char> InvertedLuminanceSource::getMatrix() {
    ArrayRef<char> source = delegate_->getMatrix();
    const long long wanted = static_cast<long long>(width_) * height_;
    // The cast cannot lose anything, since it is made only when the 64-bit product is below an int
    // size.
    const int count = wanted < source.size() ? static_cast<int>(wanted) : source.size();
    ArrayRef<char> inverted(count);
    const char* in = source.data();
    char* out = inverted.data();
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<char>(~static_cast<unsigned char>(in[i]));
    }
    return inverted;
}

Ref<ByteMatrix> InvertedLuminanceSource::getByteMatrix() {
    return Ref<ByteMatrix>(new ByteMatrix(width_, height_, getMatrix()));
}

bool InvertedLuminanceSource::isCropSupported() const { return delegate_->isCropSupported(); }

Ref<LuminanceSource> InvertedLuminanceSource::crop(int left, int top, int width, int height) {
    Ref<LuminanceSource> cropped = delegate_->crop(left, top, width, height);
    // An empty result is passed on, because wrapping it would dereference an empty delegate.
    if (cropped.empty()) {
        return Ref<LuminanceSource>();
    }
    return Ref<LuminanceSource>(new InvertedLuminanceSource(cropped));
}

bool InvertedLuminanceSource::isRotateSupported() const { return delegate_->isRotateSupported(); }

// Inverting twice gives the original, so the wrapped source is returned instead of a second
// wrapper.
Ref<LuminanceSource> InvertedLuminanceSource::invert() { return delegate_; }

Ref<LuminanceSource> InvertedLuminanceSource::rotateCounterClockwise() {
    Ref<LuminanceSource> rotated = delegate_->rotateCounterClockwise();
    if (rotated.empty()) {
        return Ref<LuminanceSource>();
    }
    return Ref<LuminanceSource>(new InvertedLuminanceSource(rotated));
}

}  // namespace bcode
