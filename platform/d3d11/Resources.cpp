// Textures, buffers, views, states, shaders and input layouts of the stand-in.
#include <cstring>

#include "platform/d3d11/Objects.h"

namespace platform::d3d11::detail {
namespace {

UINT alignUp(UINT value, UINT alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

TextureImpl::TextureImpl(CorePtr core, const D3D11_TEXTURE2D_DESC& desc)
    : core_(std::move(core)),
      desc_(desc),
      pitch_(alignUp(rowBytes(desc.Format, desc.Width), core_->adapter.pitchAlignment)),
      rows_(rowCount(desc.Format, desc.Height)),
      bytes_(static_cast<size_t>(pitch_) * rows_ * desc.ArraySize),
      mapped_(desc.ArraySize, false) {}

HRESULT TextureImpl::QueryInterface(REFIID iid, void** out) {
  const bool answers = iid == IID_IUnknown || iid == IID_ID3D11Resource || iid == IID_ID3D11Texture2D;
  return answerQuery(answers, this, static_cast<ID3D11Texture2D*>(this), out);
}

void TextureImpl::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void TextureImpl::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  if (desc) *desc = desc_;
}

PlaneView TextureImpl::plane(UINT slice, int planeIndex, TexelLayout layout) {
  PlaneView view;
  view.base = subresource(slice);
  view.pitch = pitch_;
  view.layout = layout;
  view.width = static_cast<int>(desc_.Width);
  view.height = static_cast<int>(desc_.Height);
  if (planeIndex == 1) {
    view.base += static_cast<size_t>(pitch_) * desc_.Height;
    view.width = static_cast<int>((desc_.Width + 1) / 2);
    view.height = static_cast<int>((desc_.Height + 1) / 2);
  }
  return view;
}

BufferImpl::BufferImpl(CorePtr core, const D3D11_BUFFER_DESC& desc)
    : core_(std::move(core)), desc_(desc), bytes_(desc.ByteWidth) {}

HRESULT BufferImpl::QueryInterface(REFIID iid, void** out) {
  const bool answers = iid == IID_IUnknown || iid == IID_ID3D11Resource || iid == IID_ID3D11Buffer;
  return answerQuery(answers, this, static_cast<ID3D11Buffer*>(this), out);
}

void BufferImpl::GetType(D3D11_RESOURCE_DIMENSION* dimension) {
  if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
}

void BufferImpl::GetDesc(D3D11_BUFFER_DESC* desc) {
  if (desc) *desc = desc_;
}

template <>
HRESULT ShaderResourceViewImpl::QueryInterface(REFIID iid, void** out) {
  const bool answers = iid == IID_IUnknown || iid == IID_ID3D11ShaderResourceView;
  return answerQuery(answers, this, static_cast<ID3D11ShaderResourceView*>(this), out);
}

template <>
HRESULT RenderTargetViewImpl::QueryInterface(REFIID iid, void** out) {
  const bool answers = iid == IID_IUnknown || iid == IID_ID3D11RenderTargetView;
  return answerQuery(answers, this, static_cast<ID3D11RenderTargetView*>(this), out);
}

template <class Interface, class Value>
HRESULT StateObject<Interface, Value>::QueryInterface(REFIID iid, void** out) {
  return answerQuery(iid == IID_IUnknown, this, static_cast<Interface*>(this), out);
}
template class StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;
template class StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
template class StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;

template <class Interface>
HRESULT ShaderObject<Interface>::QueryInterface(REFIID iid, void** out) {
  return answerQuery(iid == IID_IUnknown, this, static_cast<Interface*>(this), out);
}
template class ShaderObject<ID3D11VertexShader>;
template class ShaderObject<ID3D11PixelShader>;

HRESULT InputLayoutImpl::QueryInterface(REFIID iid, void** out) {
  return answerQuery(iid == IID_IUnknown, this, static_cast<ID3D11InputLayout*>(this), out);
}

}  // namespace platform::d3d11::detail
