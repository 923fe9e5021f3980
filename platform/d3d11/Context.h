// The immediate context of a stand-in device (private to this library). It
// lives inside its device and shares the device's reference count.
#pragma once

#include "platform/d3d11/Objects.h"
#include "platform/d3d11/VideoFaces.h"

namespace platform::d3d11::detail {

// Offers the immediate context's calls over one PipelineState: the setters record bindings in it,
// Draw reads them, and copies, maps and clears work on the resources they are given. AddRef and
// Release go to the owner, so holding the context keeps the owner alive, and the context is never
// deleted through its own count. Calls that touch bindings or resources first take the core's
// guard; releaseBindings does not.
class ContextImpl final : public ID3D11DeviceContext {
 public:
  // core is copied into core_ before it is moved into video_. Members are initialized in
  // declaration order, so core_ must stay declared above video_.
  ContextImpl(IUnknown* owner, CorePtr core) : owner_(owner), core_(core), video_(this, std::move(core)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }

  void ClearState() override;
  void Flush() override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                             ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) override;
  void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          ID3D11DepthStencilView* depthStencil) override;
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  void Draw(UINT vertexCount, UINT startVertex) override;

  // Drops every binding (the device goes away).
  void releaseBindings();

 protected:
  ~ContextImpl() override = default;

 private:
  friend class DeviceImpl;
  // A plain pointer, not a counted one: a reference held here would keep the owner's count above
  // zero for good.
  IUnknown* owner_;
  CorePtr core_;
  // The bindings are held through Ref, so they must be dropped when the device goes away.
  PipelineState state_;
  // Handed out by QueryInterface for the video context's id.
  VideoContextFace video_;
};

}  // namespace platform::d3d11::detail
