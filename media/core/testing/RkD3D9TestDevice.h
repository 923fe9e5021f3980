// The Direct3D 9 video device that the player makes for a window and hands
// to the decoders as their surface, for tests below the renderer (the
// hardware decoders) that need one.
#pragma once

#include <cstdint>
#include <memory>

class IRkVideoDevice;

namespace rkcore::testing {

// A device on adapter 0 of the stand-in with its DXVA2 device manager; null
// when the manager cannot be made.
std::unique_ptr<IRkVideoDevice> createD3D9VideoDevice(uint32_t window);

}  // namespace rkcore::testing
