// A layer for the presenter's tests, in place of the video layer: it answers
// what its script says (prepared, HDR content and metadata), draws a flat
// colour over a box of the window when painted, and counts the presenter's
// calls. Like a real layer it drops its Direct3D objects on DeviceLost and
// takes the device again on DeviceReset.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "media/d3d11renderer/IRkVideoLayerD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"

class IRkVideoDevice;

struct RkLayerCallCounts {
  int prepares = 0;
  int paints = 0;
  int invalidations = 0;
  int deviceLosses = 0;
  int deviceResets = 0;
  bool lastPaintHdr = false;
};

class RkScriptedVideoLayer : public IRkVideoLayerD3D11 {
 public:
  explicit RkScriptedVideoLayer(IRkVideoDevice* videoDevice);
  ~RkScriptedVideoLayer() override;

  // The script.
  void SetColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
  // The box in client pixels; none (the default) covers the whole window.
  void SetBox(int x, int y, int width, int height);
  void SetPrepared(bool prepared);
  void SetHdrContent(bool hdr, const RkHdrMetadataD3D11* metadata = nullptr);
  RkLayerCallCounts counts() const;

  void SetBlend(bool) override {}
  void SetScaleMode(RkScaleMode) override {}
  void SetDisplayRect(const int32_t*) override {}
  void SetRotation(uint32_t) override {}
  void Show() override {}
  void Hide() override {}
  bool AddFilter(int) override { return false; }
  void RemoveFilter(int) override {}
  bool SetFilterParam(int, int, int) override { return false; }
  bool UpdateData(RkFrame*) override { return false; }
  bool Prepare() override;
  bool HasContent() override;
  void Invalidate() override;
  void DeviceLost() override;
  void DeviceReset() override;
  bool Paint(bool hdrOutput) override;
  bool IsHdr() override;
  const RkHdrMetadataD3D11* GetHdrMetadata() override;

 private:
  bool MakeObjects();

  IRkVideoDevice* m_videoDevice;
  mutable std::mutex m_lock;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::ID3D11VertexShader> m_vertexShader;
  RkComPtr<platform::d3d11::ID3D11InputLayout> m_inputLayout;
  RkComPtr<platform::d3d11::ID3D11PixelShader> m_pixelShader;
  RkComPtr<platform::d3d11::ID3D11ShaderResourceView> m_colourView;
  uint8_t m_colour[4] = {255, 255, 255, 255};  // B, G, R, A
  bool m_colourChanged = true;
  std::optional<platform::d3d11::RECT> m_box;
  bool m_prepared = false;
  bool m_hdr = false;
  std::optional<RkHdrMetadataD3D11> m_metadata;
  RkLayerCallCounts m_counts;
};

// Makes the presenter's CreateLayer hand out scripted layers; `made` receives
// each new one (in creation order) for the test to script.
void rkInstallScriptedLayers(std::vector<RkScriptedVideoLayer*>* made);
