// The video device a core player makes for a client's window: Direct3D 9
// when its device manager can be made, else the Direct3D 11 renderer
// library's device when that library and its entry are there, else GDI.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/utils/IRkVideoDevice.h"

// Null when `window` is not a window.
std::unique_ptr<IRkVideoDevice> makeRkPlayerVideoDevice(uint32_t window);
