// One Direct3D 11 2D texture with the views its binding allows (none for NV12
// and P010, whose planes are viewed one by one), and the rotation and sample
// aspect ratio of the picture it holds.
#pragma once

#include <memory>

#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"

class IRkVideoDevice;

struct RkTextureDescD3D11 {
  uint32_t width = 0;
  uint32_t height = 0;
  platform::d3d11::DXGI_FORMAT format = platform::d3d11::DXGI_FORMAT_UNKNOWN;
  uint32_t bindFlags = 0;
  platform::d3d11::D3D11_USAGE usage = platform::d3d11::D3D11_USAGE_DEFAULT;
  uint32_t cpuAccessFlags = 0;
};

class RkTextureD3D11 {
 public:
  RkTextureD3D11() = default;
  RkTextureD3D11(const RkTextureD3D11&) = delete;
  RkTextureD3D11& operator=(const RkTextureD3D11&) = delete;
  virtual ~RkTextureD3D11();

  // Creates the texture (one MIP level, one slice, no initial data) on the
  // video device's Direct3D device, with a shader-resource view and a
  // render-target view when bound so; false with the failure logged.
  bool Init(IRkVideoDevice* videoDevice, const RkTextureDescD3D11& desc);
  // Maps subresource 0 for writing; the caller unmaps (Unmap).
  bool Map(platform::d3d11::D3D11_MAPPED_SUBRESOURCE* mapped);
  void Unmap();
  // A new reference to the texture or one of its views; false for another
  // id or a view the texture does not have.
  bool GetInterface(const platform::d3d11::IID& iid, void** out);

  const RkTextureDescD3D11& desc() const { return m_desc; }
  platform::d3d11::ID3D11Texture2D* texture() const { return m_texture.get(); }
  platform::d3d11::ID3D11ShaderResourceView* shaderResourceView() const { return m_shaderResourceView.get(); }
  platform::d3d11::ID3D11RenderTargetView* renderTargetView() const { return m_renderTargetView.get(); }
  platform::d3d11::ID3D11DeviceContext* context() const { return m_context.get(); }

  int rotation() const { return m_rotation; }
  void SetRotation(int degrees) { m_rotation = degrees; }
  int sampleAspectNum() const { return m_sampleAspectNum; }
  int sampleAspectDen() const { return m_sampleAspectDen; }
  void SetSampleAspect(int num, int den) {
    m_sampleAspectNum = num;
    m_sampleAspectDen = den;
  }

 private:
  RkComPtr<platform::d3d11::ID3D11DeviceContext> m_context;
  RkComPtr<platform::d3d11::ID3D11Texture2D> m_texture;
  RkComPtr<platform::d3d11::ID3D11ShaderResourceView> m_shaderResourceView;
  RkComPtr<platform::d3d11::ID3D11RenderTargetView> m_renderTargetView;
  RkTextureDescD3D11 m_desc;
  int m_rotation = 0;
  int m_sampleAspectNum = 0;
  int m_sampleAspectDen = 1;
};

// A texture made and initialised, or null (the failure logged under `tag`).
std::unique_ptr<RkTextureD3D11> rkMakeTextureD3D11(IRkVideoDevice* videoDevice, const RkTextureDescD3D11& desc,
                                                   const char* tag);

// A staging texture the CPU writes (no binding) of the given size and format.
RkTextureDescD3D11 rkStagingTextureDescD3D11(uint32_t width, uint32_t height, platform::d3d11::DXGI_FORMAT format);

// Keeps `staging` a B8G8R8A8 staging texture of the given size, making it anew
// when it is missing or of another size (`remade` tells which); false when
// it cannot be made.
bool rkKeepBgraStagingD3D11(IRkVideoDevice* videoDevice, std::unique_ptr<RkTextureD3D11>& staging, uint32_t width,
                            uint32_t height, const char* tag, bool* remade = nullptr);
