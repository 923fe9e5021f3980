// Textures, buffers, views, states, shaders and input layouts of the stand-in.
#include <cstring>

#include "platform/d3d11/Objects.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"

namespace platform::d3d11::detail {
namespace {

// Divides and multiplies back rather than masking, so the alignment need not be a power of two:
// 400 bytes at alignment 64 give (400 + 63) / 64 = 7 units, 448 bytes. Alignments 0 and 1 leave
// the value alone, which also keeps 0 out of the division.
UINT alignUp(UINT value, UINT alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// The pitch is taken from core_ because the parameter core has already been moved from. The
// storage holds ArraySize slices of pitch_ * rows_ bytes each, widened to size_t before
// multiplying.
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

TextureImpl::~TextureImpl() {
  // Copies of this texture still to be made are made while it is there.
  releaseCopies();
  // Takes this texture off its source's copies_ list, which would otherwise keep a pointer to a
  // destroyed object.
  forgetCopy();
}

// Work can be put off only for a single-slice, non-planar texture of 4-byte texels: a pending fill
// is one 4-byte value repeated, and a pending copy moves rows of Width * 4 bytes.
bool TextureImpl::keepsPendingWork() const {
  return desc_.ArraySize == 1 && !isPlanar(desc_.Format) && bytesPerTexel(texelLayout(desc_.Format)) == 4;
}

// Notes a clear instead of writing it; false means nothing was noted. Textures waiting to copy
// from this one get the old contents first, and since releaseCopies takes pendingLock itself, it
// runs before the lock here. A copy pending into this texture is dropped because the fill replaces
// every texel.
bool TextureImpl::deferFill(const uint8_t texel[4]) {
  if (!keepsPendingWork()) return false;
  releaseCopies();
  std::lock_guard lock(core_->pendingLock);
  detachCopyLocked();
  std::memcpy(fillTexel_, texel, 4);
  // Stored after the texel bytes with release order, so a thread that sees the flag in pendingFill
  // also sees the four bytes.
  fillPending_.store(true, std::memory_order_release);
  return true;
}

bool TextureImpl::pendingFill(uint8_t texel[4]) const {
  if (!fillPending_.load(std::memory_order_acquire)) return false;
  std::memcpy(texel, fillTexel_, 4);
  return true;
}

void TextureImpl::forgetFill() { fillPending_.store(false, std::memory_order_release); }

// Links this texture to its source instead of moving bytes. Both must share a core, since its
// pendingLock guards both ends of the link, and must match in size and format because rows are
// later copied verbatim. False leaves the link unmade.
bool TextureImpl::deferCopy(TextureImpl& source) {
  if (&source == this || !keepsPendingWork() || !source.keepsPendingWork() || source.core_ != core_ ||
      desc_.Format != DXGI_FORMAT_B8G8R8A8_UNORM || source.desc_.Format != DXGI_FORMAT_B8G8R8A8_UNORM ||
      desc_.Width != source.desc_.Width || desc_.Height != source.desc_.Height)
    return false;
  source.readSubresource(0);  // its own pending work made: the copy reads settled bytes
  releaseCopies();
  std::lock_guard lock(core_->pendingLock);
  detachCopyLocked();
  // The copy replaces the whole texture, so an earlier fill no longer matters.
  fillPending_.store(false, std::memory_order_release);
  source.copies_.push_back(this);
  source.hasCopies_.store(true, std::memory_order_release);
  copySource_.store(&source, std::memory_order_release);
  return true;
}

TextureImpl* TextureImpl::pendingCopy() {
  std::lock_guard lock(core_->pendingLock);
  return copySource_.load(std::memory_order_relaxed);
}

void TextureImpl::forgetCopy() {
  std::lock_guard lock(core_->pendingLock);
  detachCopyLocked();
}

// Needs pendingLock held. It undoes both ends of the link together and keeps hasCopies_ equal to
// "copies_ is not empty", which releaseCopies relies on to skip the lock.
void TextureImpl::detachCopyLocked() {
  TextureImpl* source = copySource_.load(std::memory_order_relaxed);
  if (!source) return;
  std::erase(source->copies_, this);
  source->hasCopies_.store(!source->copies_.empty(), std::memory_order_release);
  copySource_.store(nullptr, std::memory_order_release);
}

// Needs pendingLock held and copySource_ set. Bands cover separate rows, so they can be written
// independently; row padding is not copied.
void TextureImpl::copyFromSourceLocked() {
  const TextureImpl& source = *copySource_.load(std::memory_order_relaxed);
  const size_t row = static_cast<size_t>(desc_.Width) * 4;
  const uint8_t* from = source.bytes_.data();
  uint8_t* to = bytes_.data();
  raster::forEachRowBand(0, static_cast<int>(desc_.Height), desc_.Width, [&](int first, int end) {
    for (int y = first; y < end; ++y)
      std::memcpy(to + static_cast<size_t>(y) * pitch_, from + static_cast<size_t>(y) * source.pitch_, row);
  });
  // Detached only once the bytes are in place: a thread that then reads a null copySource_ may use
  // them. This also shortens the source's copies_ list.
  detachCopyLocked();
}

// Settles what is pending on this texture. Each flag is tested without the lock for the common
// idle case, then again under it, as another thread may have done the work in between. With fill
// false a pending clear stays noted.
void TextureImpl::makePending(bool fill) {
  if (copySource_.load(std::memory_order_acquire)) {
    std::lock_guard lock(core_->pendingLock);
    if (copySource_.load(std::memory_order_relaxed)) copyFromSourceLocked();
  }
  if (fill && fillPending_.load(std::memory_order_acquire)) {
    std::lock_guard lock(core_->pendingLock);
    if (!fillPending_.load(std::memory_order_relaxed)) return;
    raster::fillTarget(
        raster::Target32{bytes_.data(), pitch_, static_cast<int>(desc_.Width), static_cast<int>(desc_.Height)},
        fillTexel_);
    // Cleared after the texels are written, so a thread that finds no pending fill sees the filled
    // bytes.
    fillPending_.store(false, std::memory_order_release);
  }
}

// Must run before this texture's bytes change. Each copyFromSourceLocked removes its texture from
// copies_, which is what ends the loop.
void TextureImpl::releaseCopies() {
  if (!hasCopies_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(core_->pendingLock);
  while (!copies_.empty()) copies_.back()->copyFromSourceLocked();
}

PlaneView TextureImpl::plane(UINT slice, int planeIndex, TexelLayout layout, Access access) {
  PlaneView view;
  switch (access) {
    case Access::Read: view.base = readSubresource(slice); break;
    case Access::Write: view.base = subresource(slice); break;
    case Access::Draw:
      // A pending copy is made (the draw may cover part of it); a fill is
      // left for the draw to make around what it covers.
      makePending(false);
      // The draw will overwrite bytes that waiting copies still need.
      releaseCopies();
      view.base = bytes_.data() + slice * subresourceBytes();
      break;
  }
  view.pitch = pitch_;
  view.layout = layout;
  view.width = static_cast<int>(desc_.Width);
  view.height = static_cast<int>(desc_.Height);
  // Plane 1 starts after the Height rows of plane 0, shares its pitch and has half the size
  // rounded up: a 5 x 5 texture gives a 3 x 3 plane.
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
// The template's member is defined in this source file, so the types used elsewhere are
// instantiated explicitly here.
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
