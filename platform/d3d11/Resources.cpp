// Textures, buffers, views, states, shaders and input layouts of the stand-in.
#include <cstring>

#include "platform/d3d11/Objects.h"
#include "platform/raster/FillAround.h"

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

bool TextureImpl::deferFill(const uint8_t texel[4]) {
  if (desc_.ArraySize != 1 || isPlanar(desc_.Format) || bytesPerTexel(texelLayout(desc_.Format)) != 4) return false;
  std::lock_guard lock(fillMutex_);
  std::memcpy(fillTexel_, texel, 4);
  fillPending_.store(true, std::memory_order_release);
  return true;
}

bool TextureImpl::pendingFill(uint8_t texel[4]) const {
  if (!fillPending_.load(std::memory_order_acquire)) return false;
  std::memcpy(texel, fillTexel_, 4);
  return true;
}

void TextureImpl::forgetFill() { fillPending_.store(false, std::memory_order_release); }

void TextureImpl::makeFill() {
  if (!fillPending_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(fillMutex_);
  if (!fillPending_.load(std::memory_order_relaxed)) return;
  raster::fillTarget(
      raster::Target32{bytes_.data(), pitch_, static_cast<int>(desc_.Width), static_cast<int>(desc_.Height)},
      fillTexel_);
  fillPending_.store(false, std::memory_order_release);
}

PlaneView TextureImpl::plane(UINT slice, int planeIndex, TexelLayout layout, bool fill) {
  PlaneView view;
  view.base = fill ? subresource(slice) : bytes_.data() + slice * subresourceBytes();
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
