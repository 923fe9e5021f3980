// The Direct3D 9 / DXVA2 probe: makes a small device on the first adapter,
// hands it to a DXVA2 device manager and reads which decoders the adapter's
// decoder service offers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "media/core/decoder/capability/IRkCapabilityD3D.h"
#include "platform/d3d9/Dxva2.h"

// DXVA2 decoder device GUID -> capability bits (nine entries).
const std::map<std::string, int>& rkDxva2DecoderGuidCapsMap();
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::string rkGuidToString(const platform::d3d9::GUID& guid);

class RkCapabilityD3D9 : public IRkCapabilityD3D {
 public:
  RkCapabilityD3D9();
  ~RkCapabilityD3D9() override;
  RkCapabilityD3D9(const RkCapabilityD3D9&) = delete;
  RkCapabilityD3D9& operator=(const RkCapabilityD3D9&) = delete;

  int GetCapabilityType() override { return 2; }
  int GetDecodeCaps() override;
  int GetHdrCaps() override { return 0; }
  int TryResetDevice() override;
  std::u16string GetAdapterInfo() override;
  void SetWindow(uint32_t window) override;

 private:
  int createDevices();
  platform::d3d9::HRESULT createD3d9();
  void describeAdapter();
  platform::d3d9::HRESULT createD3d9Device();
  void checkHardwareDecoding();
  void releaseDevices();

  std::mutex mutex_;
  platform::d3d9::IDirect3D9Ex* d3d9Ex_ = nullptr;
  platform::d3d9::IDirect3D9* d3d9_ = nullptr;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirect3DDeviceManager9* manager_ = nullptr;
  uint32_t resetToken_ = 0;
  int caps_ = 0;
  std::u16string adapterInfo_;
  uint32_t window_ = 0;
  platform::d3d9::D3DPRESENT_PARAMETERS presentParams_{};
};
