// The Direct3D 11 presenter: a swap chain on the video device's window, the
// layers painted in index order, HDR10 output while layer 0 shows HDR10
// content, and recovery from a removed device.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/d3d11renderer/IRkVideoLayerD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/DXGI.h"

class IRkVideoDevice;

class RkWindowsVideoRenderD3D11 : public IRkWindowsVideoRender {
 public:
  // Takes the device's Direct3D device and context. With presentAlways false
  // nothing is presented until the paint after the one in which layer 0 first
  // had content.
  RkWindowsVideoRenderD3D11(IRkVideoDevice* videoDevice, bool presentAlways);
  ~RkWindowsVideoRenderD3D11() override;

  int GetRenderType() override;
  // Null for an index in use (the existing layer stays) or when no layer can be made.
  IRkVideoLayer* CreateLayer(int index) override;
  IRkVideoLayer* GetLayer(int index) override;
  void RemoveLayer(int index) override;
  bool Paint() override;
  void Resize() override;
  bool QueryFlag(uint32_t flag) override;

 private:
  bool CreateSwapChain();
  bool CreateRenderTargetView();
  // Drops the back buffer's view, unbinding it from the context too, as a
  // resize of the buffers needs.
  void ReleaseRenderTargetView();
  bool ClientSize(platform::d3d11::UINT* width, platform::d3d11::UINT* height);
  void UpdateHdrMode();
  bool SwitchToHdr();
  void SwitchToSdr();
  bool CheckPaintResult(platform::d3d11::HRESULT hr);
  void TakeDevice();

  IRkVideoDevice* m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::IDXGISwapChain> m_swapChain;
  RkComPtr<platform::d3d11::ID3D11RenderTargetView> m_renderTargetView;
  platform::d3d11::D3D11_VIEWPORT m_viewport{};
  bool m_hdrMode = false;
  bool m_hdrFailed = false;
  std::map<int, std::unique_ptr<IRkVideoLayerD3D11>> m_layers;
  std::mutex m_lock;
  bool m_presentAlways;
  bool m_presentingStarted = false;
};
