// The GDI video device: only a window; nothing to reset, nothing to hand out.
#pragma once

#include "media/core/utils/IRkVideoDevice.h"

class RkVideoDeviceGDI : public IRkVideoDevice {
 public:
  explicit RkVideoDeviceGDI(uint32_t window) : window_(window) {}

  int GetDeviceType() override { return RK_VIDEO_DEVICE_GDI; }
  uint32_t GetWindow() override { return window_; }
  int GetAdapterIndex() override { return 0; }
  bool IsNV12ConversionSupported() override { return false; }
  bool IsP010ConversionSupported() override { return false; }
  bool QueryInterface(const RkInterfaceId&, void**) override { return false; }
  bool ResetDevice() override { return true; }

 private:
  uint32_t window_;
};
