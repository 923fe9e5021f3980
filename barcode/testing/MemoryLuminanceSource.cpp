/*
 * Serves a grey buffer to binarizers by row or as a whole, and records the requests so that a test
 * can check them. Both ways read matrix_, set up once in the constructor; getByteMatrix() goes
 * through getMatrix() and so counts as a matrix call too.
 */
#include "barcode/testing/MemoryLuminanceSource.h"

#include <cstring>
#include <utility>

namespace bcode {
namespace testing {

MemoryLuminanceSource::MemoryLuminanceSource(int width, int height, std::vector<uint8_t> pixels)
    : LuminanceSource(width, height), pixels_(std::move(pixels)) {
    // Cuts the buffer or pads it with zeros to width x height, so that row offsets stay inside it.
    pixels_.resize(static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0));
    matrix_ = ArrayRef<char>(reinterpret_cast<const char*>(pixels_.data()), static_cast<int>(pixels_.size()));
}

ArrayRef<char> MemoryLuminanceSource::getRow(int y, ArrayRef<char> row, ErrorHandler& err) {
    // Recorded before the check, so refused rows count too.
    rowsRequested_.push_back(y);
    if (y < 0 || y >= height_ || (refuseFrom_ >= 0 && y >= refuseFrom_)) {
        err = IllegalArgumentErrorHandler("Requested row is outside the image.");
        return ArrayRef<char>();
    }
    // A longer row is reused as it is; only its first width_ bytes are written.
    if (row.size() < width_) {
        row = ArrayRef<char>(width_);
    }
    std::memcpy(row.data(), matrix_.data() + static_cast<size_t>(y) * width_, static_cast<size_t>(width_));
    return row;
}

ArrayRef<char> MemoryLuminanceSource::getMatrix() {
    ++matrixCalls_;
    return matrix_;
}

Ref<ByteMatrix> MemoryLuminanceSource::getByteMatrix() {
    return Ref<ByteMatrix>(new ByteMatrix(width_, height_, getMatrix()));
}

}  // namespace testing
}  // namespace bcode
