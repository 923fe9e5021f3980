// The Direct3D 11 capability probe the core asks before it decides how to
// decode and draw: which decoder profiles the default adapter offers (as decode
// capability bits), whether the output under the window is in HDR10 mode and
// the device can draw HDR (HDR caps 8, 9, 12 or 13), and the adapter's text.
#pragma once

#include <mutex>
#include <string>

#include "media/core/decoder/capability/IRkCapabilityD3D.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"

class RkCapabilityD3D11 final : public IRkCapabilityD3D {
 public:
  RkCapabilityD3D11() = default;
  ~RkCapabilityD3D11() override;
  int GetCapabilityType() override;
  int GetDecodeCaps() override;
  int GetHdrCaps() override;
  // 0, or -1 when no device could be made (RK_ERROR_GENERAL_FAILED when its
  // adapter could not be read); the caps keep their former values on failure.
  int TryResetDevice() override;
  std::u16string GetAdapterInfo() override;
  void SetWindow(uint32_t window) override;

 private:
  int createDevices();
  void checkHardwareDecoding();
  void checkHdrCapabilities();

  int m_featureLevel = 0xB000;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  int m_decodeCaps = 0;
  int m_hdrCaps = 0;
  int m_vendorId = 0;
  std::u16string m_adapterDescription;
  std::mutex m_lock;  // the window, the HDR caps and the description
  uint32_t m_window = 0;
};
