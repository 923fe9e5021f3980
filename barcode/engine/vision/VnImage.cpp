/*
 * Gives an image handle its pixel memory, either allocated here or borrowed from a caller. Copies
 * of a handle share one record, and the last to go frees an owned buffer. Allocate makes a new
 * record and leaves the shared one alone, so other copies keep their pixels.
 */
#include "barcode/engine/vision/VnImage.h"

#include <cstddef>
#include <limits>

namespace ovrin_kemora {

namespace {
// Spare bytes past the last pixel, for row readers that overrun by a little.
constexpr size_t SlackBytes = 64;
}  // namespace

VnImage::Imp::~Imp() {
    if (owns) delete[] data;
}

bool VnImage::Allocate(int rows, int cols, int channels, int format) {
    if (rows < 1 || cols < 1 || (channels != 1 && channels != 3 && channels != 4)) return false;
    const auto bytes = static_cast<size_t>(rows) * static_cast<size_t>(cols) * static_cast<size_t>(channels);
    // The step is an int, so a row of more than INT_MAX bytes is refused before cols * channels is
    // computed as int below.
    if (static_cast<size_t>(cols) * static_cast<size_t>(channels) >
        static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    auto imp = std::make_shared<Imp>();
    imp->data = new uint8_t[bytes + SlackBytes];
    imp->owns = true;
    imp->rows = rows;
    imp->cols = cols;
    imp->channels = channels;
    imp->step = cols * channels;
    imp->format = format;
    mImp = std::move(imp);
    return true;
}

VnImage VnImage::Wrap(uint8_t* data, int rows, int cols, int channels, int step, int format) {
    VnImage image;
    image.mImp = std::make_shared<Imp>();
    image.mImp->data = data;
    image.mImp->rows = rows;
    image.mImp->cols = cols;
    image.mImp->channels = channels;
    image.mImp->step = step;
    image.mImp->format = format;
    return image;
}

bool VnImage::EnsureSize(int rows, int cols, int channels, int format) {
    // The step is not compared, and a wrapped image can match too; writes then go to the caller's
    // memory.
    if (HasData() && mImp->rows == rows && mImp->cols == cols && mImp->channels == channels && mImp->format == format)
        return true;
    return Allocate(rows, cols, channels, format);
}

}  // namespace ovrin_kemora
