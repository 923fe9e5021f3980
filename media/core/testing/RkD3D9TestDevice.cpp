/*
 * Creates a D3D9 video device for a window, or returns null when its device manager cannot be
 * created.
 */
#include "media/core/testing/RkD3D9TestDevice.h"

#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"

namespace rkcore::testing {

std::unique_ptr<IRkVideoDevice> createD3D9VideoDevice(uint32_t window) {
  auto device = std::make_unique<RkVideoDeviceD3D9>(window, 0);
  if (!device->createDeviceManager()) return nullptr;
  return device;
}

}  // namespace rkcore::testing
