// A top-down DIB section of a given bit count, for surfaces whose rows are
// addressed from the top (the window manager's paint layer).
#pragma once

#include "platform/gdi/Gdi.h"

namespace UiLib {

// CreateDIBSection with a 40-byte BITMAPINFOHEADER, the width, minus the
// height, one plane, the bit count and BI_RGB; null on failure (*bits null).
platform::gdi::HBITMAP CreateTopDownDib(platform::gdi::HDC dc, int width, int height, int bitCount, void** bits);

}  // namespace UiLib
