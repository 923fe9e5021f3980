// The handle and record types OLE interfaces pass, as the window and GDI
// stand-ins define them: a window is its 32-bit id, a device context and a
// region are GDI objects, message parameters are pointer-sized. Declared
// here without the window or GDI headers, so that the COM stand-in stays
// beneath them.
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace platform::window {
struct MSG;
}  // namespace platform::window

namespace platform::gdi {
struct DeviceContext;
struct GdiObject;
}  // namespace platform::gdi

namespace platform::com {

using HWND = uint32_t;
using HDC = platform::gdi::DeviceContext*;
using HRGN = platform::gdi::GdiObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HMENU = void*;
using HACCEL = void*;
using HOLEMENU = void*;
// Only pointers to the window stand-in's message record cross interfaces.
using MSG = platform::window::MSG;

struct POINT {
  int32_t x;
  int32_t y;
};

struct POINTL {
  int32_t x;
  int32_t y;
};

struct POINTF {
  float x;
  float y;
};

using RECTL = RECT;

}  // namespace platform::com
