// One picture of the Direct3D 11 presenter: the newest frame it was given,
// converted into a texture when the presenter prepares a paint, run through
// the colour filter, laid out in the window and drawn as one textured quad
// with the copy, SDR-to-PQ or PQ-to-SDR shader.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "media/d3d11renderer/IRkConvertD3D11.h"
#include "media/d3d11renderer/IRkFilterD3D11.h"
#include "media/d3d11renderer/IRkVideoLayerD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkTextureD3D11.h"
#include "platform/d3d11/D3D11.h"

class IRkVideoDevice;

class RkVideoLayerD3D11 : public IRkVideoLayerD3D11 {
 public:
  // Takes the video device's Direct3D device and its immediate context; the
  // video device is not owned and outlives the layer.
  explicit RkVideoLayerD3D11(IRkVideoDevice* videoDevice);
  ~RkVideoLayerD3D11() override;

  void SetBlend(bool blend) override { m_blend = blend; }
  void SetScaleMode(RkScaleMode mode) override;
  void SetDisplayRect(const int32_t* rect) override;
  // The core passes the degrees unsigned; they are read as signed, so -90
  // turns back a quarter.
  void SetRotation(uint32_t degrees) override;
  void Show() override { m_visible = true; }
  void Hide() override { m_visible = false; }
  bool AddFilter(int type) override;
  void RemoveFilter(int type) override;
  bool SetFilterParam(int type, int param, int value) override;
  bool UpdateData(RkFrame* frame) override;
  bool Prepare() override;
  bool HasContent() override { return m_prepared; }
  void Invalidate() override;
  void DeviceLost() override;
  void DeviceReset() override;

  bool Paint(bool hdrOutput) override;
  bool IsHdr() override;
  const RkHdrMetadataD3D11* GetHdrMetadata() override;

 private:
  enum ShaderKind { kNoShader = 0, kCopyShader = 1, kSdrToPqShader = 2, kPqToSdrShader = 3 };

  bool FrameToTexture(RkFrame* frame);
  bool KeepTexture(const RkFrame& frame, platform::d3d11::DXGI_FORMAT format);
  bool KeepConverter(int format);
  void TakeHdrMetadata(const RkFrame& frame);
  RkTextureD3D11* TextureToDraw();
  bool CreateVertexBuffer(const RkTextureD3D11& texture);
  bool UpdateVertexBuffer(int64_t width, int64_t height, int rotation);
  bool CreateVertexShader();
  bool CheckPixelShader(ShaderKind kind);
  bool CheckAlpha();
  void ReleaseFrame();

  IRkVideoDevice* m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::ID3D11Buffer> m_vertexBuffer;
  RkComPtr<platform::d3d11::ID3D11Buffer> m_stagingVertexBuffer;
  RkComPtr<platform::d3d11::ID3D11VertexShader> m_vertexShader;
  RkComPtr<platform::d3d11::ID3D11InputLayout> m_inputLayout;
  RkComPtr<platform::d3d11::ID3D11PixelShader> m_pixelShader;
  RkComPtr<platform::d3d11::ID3D11BlendState> m_blendState;
  RkFrame* m_pendingFrame = nullptr;
  std::unique_ptr<RkTextureD3D11> m_texture;
  std::unique_ptr<IRkConvertD3D11> m_converter;
  std::unique_ptr<IRkFilterD3D11> m_filters[kRkVideoFilterSlots];
  std::atomic<bool> m_blend{false};
  std::optional<std::array<int32_t, 4>> m_displayRect;
  int m_scaleMode = 0;
  int m_rotation = 0;
  bool m_dirty = true;
  std::atomic<bool> m_visible{true};
  uint32_t m_laidOutWidth = 0;
  uint32_t m_laidOutHeight = 0;
  ShaderKind m_pixelShaderKind = kNoShader;
  bool m_hdrContent = false;
  std::unique_ptr<RkHdrMetadataD3D11> m_hdrMetadata;
  std::atomic<bool> m_prepared{false};
  std::mutex m_lock;
};
