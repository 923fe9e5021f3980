// Direct3D 11 hardware frames: the decoder's picture (one slice of its NV12 or
// P010 texture array) is copied into an intermediate texture and drawn into
// the target with the NV12 shader; P010 content stays in the PQ / BT.2020
// encoding of an R10G10B10A2 target.
#pragma once

#include <memory>

#include "media/d3d11renderer/IRkConvertD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkShaderPassD3D11.h"
#include "media/d3d11renderer/RkTextureD3D11.h"
#include "media/d3d11renderer/RkYuvMatricesD3D11.h"

class IRkVideoDevice;

class RkConvertD3D11HW : public IRkConvertD3D11 {
 public:
  explicit RkConvertD3D11HW(IRkVideoDevice* videoDevice);
  ~RkConvertD3D11HW() override;

  int GetFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D11* target) override;

 private:
  bool KeepIntermediate(int width, int height, platform::d3d11::DXGI_FORMAT targetFormat);
  void DeleteIntermediate();

  IRkVideoDevice* m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  platform::d3d11::DXGI_FORMAT m_targetFormat = platform::d3d11::DXGI_FORMAT_UNKNOWN;
  std::unique_ptr<RkTextureD3D11> m_intermediate;
  RkComPtr<platform::d3d11::ID3D11ShaderResourceView> m_lumaView;
  RkComPtr<platform::d3d11::ID3D11ShaderResourceView> m_chromaView;
  RkShaderPassD3D11 m_pass{RkPixelShaderD3D11::Nv12};
  RkComPtr<platform::d3d11::ID3D11Buffer> m_constantBuffer;
  platform::d3d11::D3D11_VIEWPORT m_viewport{};
  RkYuvMatrixKindD3D11 m_matrixKind = RkYuvMatrixKindD3D11::Bt601;
};
