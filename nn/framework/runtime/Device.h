// Memory devices: where a tensor's storage lives. The CPU device is one
// process-wide object; other kinds have their own implementations.
#pragma once

#include <cstdint>

namespace drav {

enum class DeviceKind : uint32_t {
  Any = 0,
  CPU = 1,
  CUDA = 2,
  OpenCL = 3,
  OpenGL = 4,
  D3D12 = 5,
  Metal = 6,
  Vulkan = 7,
  Hexagon = 8,
};
inline constexpr uint32_t DeviceKindCount = 9;

// "CPU", "OpenCL", ...; "*" for 0 and "Invalid" above 8.
const char* GetDeviceKindName(DeviceKind kind);

class IDevice {
 public:
  virtual ~IDevice() = default;
  virtual bool IsReady() const = 0;
  virtual DeviceKind GetDeviceKind() const = 0;
};

template <DeviceKind kind>
class Device;

// The CPU: always ready.
template <>
class Device<DeviceKind::CPU> : public IDevice {
 public:
  bool IsReady() const override { return true; }
  DeviceKind GetDeviceKind() const override { return DeviceKind::CPU; }
};

using CpuDevice = Device<DeviceKind::CPU>;

// The process-wide CPU device, made on first use.
CpuDevice* GetCpuDevice();

}  // namespace drav
