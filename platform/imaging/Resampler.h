// Resizing RGB pictures: area averaging along an axis that shrinks, bilinear
// interpolation along one that grows.
#pragma once

#include "platform/imaging/RgbImage.h"

namespace platform::imaging {

bool resampleRgb(const RgbImage& source, int width, int height, RgbImage& out);

}  // namespace platform::imaging
