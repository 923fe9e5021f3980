// The Direct3D 11 video device of one window: a device on the chosen adapter
// at feature level 11_1, multithread protected (the decoder, the converters
// and the presenter share it), with the sampler, rasterizer state and
// topology that every draw of the library relies on.
#pragma once

#include <mutex>

#include "media/core/utils/IRkVideoDevice.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"

class RkVideoDeviceD3D11 : public IRkVideoDevice {
 public:
  // Creates nothing; the creator calls CreateDevice and CreateStates next and
  // destroys the object when either fails.
  RkVideoDeviceD3D11(uint32_t window, int adapterIndex);
  ~RkVideoDeviceD3D11() override;

  int GetDeviceType() override { return RK_VIDEO_DEVICE_D3D11; }
  uint32_t GetWindow() override { return m_window; }
  int GetAdapterIndex() override { return m_adapterIndex; }
  bool IsNV12ConversionSupported() override { return false; }
  bool IsP010ConversionSupported() override { return false; }
  // Only ID3D11Device is handed out (a new reference).
  bool QueryInterface(const RkInterfaceId& iid, void** out) override;
  bool ResetDevice() override;

  bool CreateDevice();
  bool CreateStates();
  // 1 when an output of the adapter is in HDR10 mode.
  int hdrOutput() const { return m_hdrOutput; }

 private:
  void ReleaseAll();

  uint32_t m_window;
  int m_adapterIndex;
  // Guards the objects below against a reset on the painting thread while
  // another thread asks for the device.
  std::mutex m_lock;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::ID3D11SamplerState> m_samplerState;
  RkComPtr<platform::d3d11::ID3D11RasterizerState> m_rasterizerState;
  int m_hdrOutput = 0;
};
