/*
 * Names the device kinds from a table in enum order, where a new kind needs a row, and holds the
 * one CPU device.
 */
#include "nn/framework/runtime/Device.h"

namespace drav {

const char* GetDeviceKindName(DeviceKind kind) {
  static constexpr const char* kNames[DeviceKindCount] = {"*",     "CPU",   "CUDA",   "OpenCL", "OpenGL",
                                                          "D3D12", "Metal", "Vulkan", "Hexagon"};
  const auto i = static_cast<uint32_t>(kind);
  return i < DeviceKindCount ? kNames[i] : "Invalid";
}

CpuDevice* GetCpuDevice() {
  static CpuDevice device;
  return &device;
}

}  // namespace drav
