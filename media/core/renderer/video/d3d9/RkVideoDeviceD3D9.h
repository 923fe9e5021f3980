// The Direct3D 9 video device of one window: a 9Ex device where the platform
// has one (plain 9 otherwise) with the DXVA2 device manager that hardware
// decoders use to decode into surfaces of the same device.
#pragma once

#include <atomic>

#include "media/core/utils/IRkVideoDevice.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/Dxva2.h"

class RkVideoDeviceD3D9 : public IRkVideoDevice {
 public:
  // Creates nothing; the creator calls createDeviceManager next and destroys
  // the object when that fails.
  RkVideoDeviceD3D9(uint32_t window, int adapterIndex);
  ~RkVideoDeviceD3D9() override;

  int GetDeviceType() override { return RK_VIDEO_DEVICE_D3D9; }
  uint32_t GetWindow() override { return window_; }
  int GetAdapterIndex() override { return adapterIndex_; }
  bool IsNV12ConversionSupported() override { return nv12Conversion_; }
  bool IsP010ConversionSupported() override { return p010Conversion_; }
  bool QueryInterface(const RkInterfaceId& iid, void** out) override;
  bool ResetDevice() override;

  bool createDeviceManager();

 private:
  bool CreateD3D9(platform::d3d9::IDirect3D9Ex** ex, platform::d3d9::IDirect3D9** d3d);
  bool CreateDevice();
  bool CreateD3DDevice(platform::d3d9::IDirect3D9Ex* ex, platform::d3d9::IDirect3D9* d3d);
  bool ConfigDevice();

  uint32_t window_;
  int adapterIndex_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirect3DDeviceManager9* deviceManager_ = nullptr;
  uint32_t resetToken_ = 0;
  platform::d3d9::D3DPRESENT_PARAMETERS presentParameters_{};
  std::atomic<bool> nv12Conversion_{false};
  std::atomic<bool> p010Conversion_{false};
};
