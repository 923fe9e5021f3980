/*
 * Creates a 2D texture with its whole-texture views and keeps the device's immediate context for
 * mapping. Init works on local results and records the description and context only at the end,
 * undoing the texture and views when a view fails. The free functions build on it: one wraps
 * allocation and Init, another describes a CPU-written staging texture, and the last reuses such a
 * texture while the size stays the same.
 */
#include "media/d3d11renderer/RkTextureD3D11.h"

#include <new>

#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkRendererLog.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kTextureD3D11Tag = "RkPlayerCore.RkTextureD3D11";

// A view made with a null description takes the texture's own format, which these two do not
// allow; their planes need views with per-plane formats.
bool planarFormat(DXGI_FORMAT format) { return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010; }
}  // namespace

RkTextureD3D11::~RkTextureD3D11() {
  m_renderTargetView.reset();
  m_shaderResourceView.reset();
  m_texture.reset();
  m_context.reset();
}

// Not meant to be called twice for a new size: the helpers below make a new object instead. After
// a failure desc() still has its earlier value.
bool RkTextureD3D11::Init(IRkVideoDevice* videoDevice, const RkTextureDescD3D11& desc) {
  RkComPtr<ID3D11Device> device = rkQueryD3D11Device(videoDevice);
  if (!device) return false;
  D3D11_TEXTURE2D_DESC d{};
  d.Width = desc.width;
  d.Height = desc.height;
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = desc.format;
  d.SampleDesc = {1, 0};
  d.Usage = desc.usage;
  d.BindFlags = desc.bindFlags;
  d.CPUAccessFlags = desc.cpuAccessFlags;
  HRESULT hr = device->CreateTexture2D(&d, nullptr, m_texture.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kTextureD3D11Tag, "CreateTexture2D failed, hr = 0x%08X", rkHresultBits(hr));
    return false;
  }
  if ((desc.bindFlags & D3D11_BIND_SHADER_RESOURCE) && !planarFormat(desc.format)) {
    hr = device->CreateShaderResourceView(m_texture.get(), nullptr, m_shaderResourceView.put());
    if (FAILED(hr)) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kTextureD3D11Tag, "CreateShaderResourceView failed, hr = 0x%08X",
                      rkHresultBits(hr));
      m_texture.reset();
      return false;
    }
  }
  if ((desc.bindFlags & D3D11_BIND_RENDER_TARGET) && !planarFormat(desc.format)) {
    hr = device->CreateRenderTargetView(m_texture.get(), nullptr, m_renderTargetView.put());
    if (FAILED(hr)) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kTextureD3D11Tag, "CreateRenderTargetView failed, hr = 0x%08X",
                      rkHresultBits(hr));
      // The shader-resource view may exist by now, and it holds its own reference to the texture,
      // so both must go.
      m_shaderResourceView.reset();
      m_texture.reset();
      return false;
    }
  }
  m_context = rkImmediateContext(device.get());
  m_desc = desc;
  return true;
}

bool RkTextureD3D11::Map(D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!m_texture || !m_context || !mapped) return false;
  // Needs a texture created with CPU write access, such as a staging one. With flags 0 the call
  // waits until the GPU has finished with the texture.
  const HRESULT hr = m_context->Map(m_texture.get(), 0, D3D11_MAP_WRITE, 0, mapped);
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kTextureD3D11Tag, "Map failed, hr = 0x%08X", rkHresultBits(hr));
    return false;
  }
  return true;
}

void RkTextureD3D11::Unmap() {
  if (m_texture && m_context) m_context->Unmap(m_texture.get(), 0);
}

// QueryInterface adds the reference the caller must release. An absent view leaves the object null
// and gives false without touching *out.
bool RkTextureD3D11::GetInterface(const IID& iid, void** out) {
  if (!out) return false;
  IUnknown* object = nullptr;
  if (iid == IID_ID3D11Texture2D) {
    object = m_texture.get();
  } else if (iid == IID_ID3D11ShaderResourceView) {
    object = m_shaderResourceView.get();
  } else if (iid == IID_ID3D11RenderTargetView) {
    object = m_renderTargetView.get();
  }
  return object && SUCCEEDED(object->QueryInterface(iid, out));
}

std::unique_ptr<RkTextureD3D11> rkMakeTextureD3D11(IRkVideoDevice* videoDevice, const RkTextureDescD3D11& desc,
                                                   const char* tag) {
  std::unique_ptr<RkTextureD3D11> texture(new (std::nothrow) RkTextureD3D11());
  if (!texture) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, tag, "new RkTextureD3D11 failed");
    return nullptr;
  }
  if (!texture->Init(videoDevice, desc)) return nullptr;
  return texture;
}

RkTextureDescD3D11 rkStagingTextureDescD3D11(uint32_t width, uint32_t height, DXGI_FORMAT format) {
  return RkTextureDescD3D11{width, height, format, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE};
}

// Only the sizes are compared, so the caller must pass a texture that came from here or is
// otherwise BGRA. A kept texture still has its old contents, while a remade one starts undefined
// and must be filled completely.
bool rkKeepBgraStagingD3D11(IRkVideoDevice* videoDevice, std::unique_ptr<RkTextureD3D11>& staging, uint32_t width,
                            uint32_t height, const char* tag, bool* remade) {
  if (remade) *remade = false;
  if (staging && staging->desc().width == width && staging->desc().height == height) return true;
  staging.reset();
  // Set before the attempt, so it is true even when creation fails and `staging` ends up null.
  if (remade) *remade = true;
  staging = rkMakeTextureD3D11(videoDevice, rkStagingTextureDescD3D11(width, height, DXGI_FORMAT_B8G8R8A8_UNORM), tag);
  return staging != nullptr;
}
