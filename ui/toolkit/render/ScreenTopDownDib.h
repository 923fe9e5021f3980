// A 32-bit top-down DIB section made against the screen DC, for helpers
// that draw off screen and blend back (OpacityDC).
#pragma once

#include "platform/gdi/Gdi.h"

namespace UiLib {

// Null on failure, with *bits null.
platform::gdi::HBITMAP CreateScreenTopDownDib(int width, int height, void** bits);

}  // namespace UiLib
