#include "barcode/engine/OvrinSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

using bcode::ArrayRef;
using bcode::ByteMatrix;
using bcode::ErrorHandler;
using bcode::IllegalArgumentErrorHandler;
using bcode::Ref;

namespace {

// Bytes one pixel's value is read from: colour depths read three.
int bytesRead(int depth) { return depth == 3 || depth == 4 ? 3 : 1; }

// The checks every new image passes before a byte of it is read.
bool checkImage(const unsigned char* pixels, int width, int height, int depth, int pixelStep, ErrorHandler& err) {
    if (pixels == nullptr || width < 1 || height < 1) {
        err = IllegalArgumentErrorHandler("Empty image");
        return false;
    }
    if (static_cast<int64_t>(width) * height > INT32_MAX) {
        err = IllegalArgumentErrorHandler("The image is too large");
        return false;
    }
    // A step shorter than a pixel's bytes would read past the caller's buffer.
    if (pixelStep < bytesRead(depth)) {
        err = IllegalArgumentErrorHandler("Unexpected pixel step");
        return false;
    }
    return true;
}

}  // namespace

OvrinSource::OvrinSource(int width, int height)
    : LuminanceSource(width, height), pixels_(nullptr), depth_(1), pixelStep_(1), capacity_(0), smoothed_(false) {}

Ref<OvrinSource> OvrinSource::create(const unsigned char* pixels, int width, int height, int depth, int pixelStep,
                                     ErrorHandler& err) {
    if (!checkImage(pixels, width, height, depth, pixelStep, err)) {
        return Ref<OvrinSource>();
    }
    try {
        Ref<OvrinSource> source(new OvrinSource(width, height));
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        source->capacity_ = static_cast<long long>(count);
        source->pixels_ = pixels;
        source->depth_ = depth;
        source->pixelStep_ = pixelStep;
        source->matrix_ = ArrayRef<char>(width * height);
        source->convertToGrey(err);
        // Nothing reads the caller's pixels after the conversion: the caller
        // may free them while the source is in use.
        source->pixels_ = nullptr;
        return source;
    } catch (const std::bad_alloc&) {
        err = IllegalArgumentErrorHandler("Not enough memory for the image");
        return Ref<OvrinSource>();
    }
}

void OvrinSource::reset(const unsigned char* pixels, int width, int height, int depth, int pixelStep,
                        ErrorHandler& err) {
    if (!checkImage(pixels, width, height, depth, pixelStep, err)) {
        return;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (static_cast<long long>(count) > capacity_) {
        err = IllegalArgumentErrorHandler("The image does not fit the source");
        return;
    }
    pixels_ = pixels;
    depth_ = depth;
    pixelStep_ = pixelStep;
    width_ = width;
    height_ = height;
    // The new image's rows come from the matrix again until it is smoothed.
    smoothed_ = false;
    convertToGrey(err);
    pixels_ = nullptr;
}

bool OvrinSource::convertToGrey(ErrorHandler& err) {
    // Packed grey pixels are one block copy; any other layout goes pixel by pixel.
    if (depth_ == 1 && pixelStep_ == 1) {
        std::memcpy(matrix_.data(), pixels_, static_cast<size_t>(width_) * static_cast<size_t>(height_));
        return true;
    }
    for (int r = 0; r < height_; ++r) {
        convertRow(r, err);
        if (err.failed()) {
            return false;
        }
    }
    return true;
}

void OvrinSource::convertRow(int r, ErrorHandler& err) {
    const unsigned char* row =
        pixels_ + static_cast<size_t>(width_) * static_cast<size_t>(pixelStep_) * static_cast<size_t>(r);
    unsigned char* out =
        reinterpret_cast<unsigned char*>(matrix_.data()) + static_cast<size_t>(width_) * static_cast<size_t>(r);
    for (int i = 0; i < width_; ++i) {
        const unsigned char* pixel = row + static_cast<size_t>(i) * static_cast<size_t>(pixelStep_);
        switch (depth_) {
            case 1:
            case 2:
                out[i] = pixel[0];
                break;
            case 3:
            case 4:
                out[i] = static_cast<unsigned char>((306 * pixel[0] + 601 * pixel[1] + 117 * pixel[2] + 512) >> 10);
                break;
            default:
                err = IllegalArgumentErrorHandler("Unexpected image depth");
                out[i] = 0;
                break;
        }
        if (err.failed()) {
            return;
        }
    }
}

ArrayRef<char> OvrinSource::getRow(int y, ArrayRef<char> row, ErrorHandler& err) {
    if (y < 0 || y >= height_) {
        err = IllegalArgumentErrorHandler("Requested row is outside the image");
        return ArrayRef<char>();
    }
    if (row.empty() || row.size() < width_) {
        row = ArrayRef<char>(width_);
    }
    const char* image = smoothed_ ? reinterpret_cast<const char*>(working_.data()) : matrix_.data();
    std::memcpy(row.data(), image + static_cast<size_t>(y) * width_, static_cast<size_t>(width_));
    return row;
}

ArrayRef<char> OvrinSource::getMatrix() {
    // Smoothing reaches the working image, so later rows; the matrix handed
    // out stays the image as converted.
    if (getOption() >= 0) {
        smoothImage();
    }
    return matrix_;
}

Ref<ByteMatrix> OvrinSource::getByteMatrix() { return Ref<ByteMatrix>(new ByteMatrix(width_, height_, getMatrix())); }

bool OvrinSource::isCropSupported() const { return true; }

void OvrinSource::smoothImage() {
    const int width = width_;
    const int height = height_;
    if (!smoothed_) {
        // The working image starts as the converted one; later passes go on
        // from where the earlier ones left it.
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        working_.resize(count);
        std::memcpy(working_.data(), matrix_.data(), count);
        smoothed_ = true;
    }
    auto at = [this, width, height](int x, int y) -> int {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return working_[static_cast<size_t>(y) * width + x];
    };
    const int passes = getOption();
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int c = at(x, y);
                const int l = at(x - 1, y);
                const int r = at(x + 1, y);
                const int u = at(x, y - 1);
                const int d = at(x, y + 1);
                const double ix = static_cast<double>((r - l) / 2);
                const double iy = static_cast<double>((d - u) / 2);
                const double ixx = static_cast<double>(r - 2 * c + l);
                const double iyy = static_cast<double>(d - 2 * c + u);
                const double ixy =
                    static_cast<double>(at(x - 1, y - 1) + at(x + 1, y + 1) - at(x - 1, y + 1) - at(x + 1, y - 1)) *
                    0.25;
                const double k = (ixx * (iy * iy + 1.0) - ixy * 2.0 * ix * iy + iyy * (ix * ix + 1.0)) /
                                 std::pow(ix * ix + iy * iy + 1.0, 1.5);
                // The curvature step can leave the byte range; keep the grey
                // value inside it rather than wrapping dark into light.
                const double value = std::trunc(k * 0.25 + static_cast<double>(c));
                working_[static_cast<size_t>(y) * width + x] =
                    static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
}
