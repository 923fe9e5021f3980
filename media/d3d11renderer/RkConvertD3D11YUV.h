// Planar YUV 4:2:0 frames: the three planes are uploaded through staging
// textures into R8 textures and drawn into the target with the YUV shader.
#pragma once

#include <memory>

#include "media/d3d11renderer/IRkConvertD3D11.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "media/d3d11renderer/RkShaderPassD3D11.h"
#include "media/d3d11renderer/RkTextureD3D11.h"
#include "media/d3d11renderer/RkYuvMatricesD3D11.h"

class IRkVideoDevice;

class RkConvertD3D11YUV : public IRkConvertD3D11 {
 public:
  explicit RkConvertD3D11YUV(IRkVideoDevice* videoDevice);
  ~RkConvertD3D11YUV() override;

  // The quad, the vertex shader with its input layout and the YUV shader;
  // run right after creation, and the converter deleted when it fails.
  bool Setup();

  int GetFormat() override;
  bool Convert(RkFrame* frame, RkTextureD3D11* target) override;

 private:
  struct Plane {
    std::unique_ptr<RkTextureD3D11> texture;  // R8, shader resource
    std::unique_ptr<RkTextureD3D11> staging;  // R8, CPU write
  };
  bool CreateTexture(int width, int height);
  void DeleteTextures();
  bool UploadPlane(int index, const RkFrame& frame);

  IRkVideoDevice* m_videoDevice;
  RkComPtr<platform::d3d11::ID3D11Device> m_device;
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  Plane m_planes[3];
  RkShaderPassD3D11 m_pass{RkPixelShaderD3D11::Yuv};
  RkComPtr<platform::d3d11::ID3D11Buffer> m_constantBuffer;
  RkYuvMatrixKindD3D11 m_matrixKind = RkYuvMatrixKindD3D11::Bt601;
  platform::d3d11::D3D11_VIEWPORT m_viewport{};
};
