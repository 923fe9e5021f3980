/*
 * Supplies the defaults for a grey image source: crop and rotation give an empty reference, while
 * inversion wraps the source without help from the subclass.
 */
#include "barcode/core/common/LuminanceSource.h"

#include "barcode/core/common/InvertedLuminanceSource.h"

namespace bcode {

LuminanceSource::LuminanceSource(int width, int height) : width_(width), height_(height), option_(-1) {}

void LuminanceSource::setOption(int value) { option_ = value; }

bool LuminanceSource::isCropSupported() const { return false; }

Ref<LuminanceSource> LuminanceSource::crop(int, int, int, int) { return Ref<LuminanceSource>(); }

bool LuminanceSource::isRotateSupported() const { return false; }

Ref<LuminanceSource> LuminanceSource::invert() {
    // The wrapper holds a counted reference, so this source lives at least as long as the view.
    return Ref<LuminanceSource>(new InvertedLuminanceSource(Ref<LuminanceSource>(this)));
}

Ref<LuminanceSource> LuminanceSource::rotateCounterClockwise() { return Ref<LuminanceSource>(); }

}  // namespace bcode
