// The Direct3D 9 presenter: numbered layers on one video device, painted in
// ascending order into an additional swap chain the size of the window.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "platform/d3d9/D3D9.h"

class IRkVideoDevice;

class RkWindowsVideoRenderD3D9 : public IRkWindowsVideoRender {
 public:
  // With presentAlways false nothing is presented until the paint after the
  // one in which layer 0 first had content.
  RkWindowsVideoRenderD3D9(IRkVideoDevice* videoDevice, bool presentAlways);
  ~RkWindowsVideoRenderD3D9() override;

  int GetRenderType() override;
  // Null for an index in use (the existing layer stays).
  IRkVideoLayer* CreateLayer(int index) override;
  IRkVideoLayer* GetLayer(int index) override;
  void RemoveLayer(int index) override;
  bool Paint() override;
  // The next paint makes the swap chain at the window's new size.
  void Resize() override;
  bool QueryFlag(uint32_t flag) override;

 private:
  bool CreateSwapChain();
  bool CheckPaintResult(platform::d3d9::HRESULT hr);
  void RecoverLostDevice();

  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirect3DSwapChain9* swapChain_ = nullptr;
  platform::d3d9::D3DPRESENT_PARAMETERS presentParameters_{};
  std::map<uint32_t, std::unique_ptr<IRkVideoLayerD3D9>> layers_;
  std::mutex lock_;
  // Shared by every presenter on the same device: a device has one scene and
  // one render target at a time, so whole paints take turns.
  std::shared_ptr<std::mutex> sceneLock_;
  bool presentAlways_;
  bool presentStarted_ = false;
};
