// AlphaBlend and GradientFill of "msimg32.dll", looked up by name once per
// process (the platform may lack them). Without AlphaBlend the render
// engine's software blend stands in; without GradientFill callers draw
// bands themselves.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace UiLib::Msimg32 {

using AlphaBlendFunction = bool (*)(platform::gdi::HDC, int, int, int, int, platform::gdi::HDC, int, int, int, int,
                                    platform::gdi::BLENDFUNCTION);
using GradientFillFunction = bool (*)(platform::gdi::HDC, const platform::gdi::TRIVERTEX*, uint32_t, const void*,
                                      uint32_t, uint32_t);

// The looked-up entry points (null when missing).
AlphaBlendFunction alphaBlendEntry();
GradientFillFunction gradientFillEntry();
// The system's AlphaBlend, else the software blend.
bool AlphaBlend(platform::gdi::HDC dest, int x, int y, int width, int height, platform::gdi::HDC source, int sx, int sy,
                int sw, int sh, platform::gdi::BLENDFUNCTION blend);
// Tests hide an export and look again.
void ResetForTesting();

}  // namespace UiLib::Msimg32
