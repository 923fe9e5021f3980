// A probe of what one graphics API of the machine's adapter can decode: the
// Direct3D 9 / DXVA2 probe of the core, or the Direct3D 11 probe that the
// renderer library makes. A probe lives only for one check.
#pragma once

#include <cstdint>
#include <string>

// Bits of GetDecodeCaps.
enum RkHwDecodeCapsBit : int {
  RK_HW_DECODE_CAPS_H264 = 0x1,
  RK_HW_DECODE_CAPS_HEVC_MAIN = 0x2,
  RK_HW_DECODE_CAPS_HEVC_MAIN10 = 0x4,
  RK_HW_DECODE_CAPS_VP9_PROFILE0 = 0x8,
  RK_HW_DECODE_CAPS_VP9_10BIT_PROFILE2 = 0x10,
};

class IRkCapabilityD3D {
 public:
  virtual ~IRkCapabilityD3D() = default;
  // 2 for the Direct3D 9 probe, 3 for the Direct3D 11 probe.
  virtual int GetCapabilityType() = 0;
  virtual int GetDecodeCaps() = 0;
  virtual int GetHdrCaps() = 0;
  // Creates the probe's device and fills its answers: 0, else
  // RK_ERROR_GENERAL_FAILED.
  virtual int TryResetDevice() = 0;
  // The description of the first adapter.
  virtual std::u16string GetAdapterInfo() = 0;
  virtual void SetWindow(uint32_t window) = 0;
};
