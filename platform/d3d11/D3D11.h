// Interfaces of the software Direct3D 11 stand-in: a deterministic device that
// does on the CPU what the renderer library asks of the GPU (textures and
// buffers in memory, staging copies, quads drawn with the stand-in's pixel
// programs, blending). Objects hold the device's shared state, not the device:
// releasing the device ends its immediate context and every binding in it.
#pragma once

#include "platform/d3d11/D3D11Types.h"
#include "platform/d3d11/Export.h"

namespace platform::d3d11 {

class ID3D11DeviceChild : public IUnknown {};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

// Planar formats (NV12, P010) keep the luma rows and then the interleaved
// chroma rows in one subresource, all with the same row pitch; views see one
// plane each (R8 / R16 the luma, R8G8 / R16G16 the chroma).
class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild {
 public:
  // A new reference to the viewed resource.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D11SamplerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

class ID3D11RasterizerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};

class ID3D11BlendState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};

class ID3D11VertexShader : public ID3D11DeviceChild {};
class ID3D11PixelShader : public ID3D11DeviceChild {};
class ID3D11InputLayout : public ID3D11DeviceChild {};
class ID3D11ClassInstance;
class ID3D11ClassLinkage;
class ID3D11DepthStencilView;

// The immediate context. Its calls take the device's lock while multithread
// protection is on (ID3D10Multithread), as the platform's do.
class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  virtual void ClearState() = 0;
  virtual void Flush() = 0;
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  virtual void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                     ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) = 0;
  virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depthStencil) = 0;
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) = 0;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
};

class ID3D11Device : public IUnknown {
 public:
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                    SIZE_T length, ID3D11InputLayout** layout) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  // S_OK while the device works; the removal reason after it was removed.
  virtual HRESULT GetDeviceRemovedReason() = 0;
  // The immediate context, with a new reference.
  virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
};

// The device's multithread lock (from ID3D11Device::QueryInterface). Enter and
// Leave take and drop it (recursively); with protection on, every context
// call takes it too.
class ID3D10Multithread : public IUnknown {
 public:
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  // Answers the former setting.
  virtual BOOL SetMultithreadProtected(BOOL protect) = 0;
  virtual BOOL GetMultithreadProtected() = 0;
};

class IDXGIAdapter;

// Entry point of "d3d11.dll". With an adapter the driver type must be
// D3D_DRIVER_TYPE_UNKNOWN; without one, hardware on adapter 0. The first of
// the asked feature levels that the adapter reaches is taken (11_0 down to
// 10_0 when none is asked).
PLATFORM_D3D11_EXPORT HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                                                UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                                                UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                                ID3D11DeviceContext** context);

// Interface ids.
PLATFORM_D3D11_EXPORT extern const IID IID_IUnknown;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11Device;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11DeviceContext;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11Resource;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11Texture2D;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11Buffer;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11ShaderResourceView;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11RenderTargetView;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D10Multithread;

}  // namespace platform::d3d11
