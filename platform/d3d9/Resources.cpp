// Surfaces, textures, vertex buffers, shaders and swap chains of the stand-in.
#include <cstring>
#include <vector>

#include "platform/d3d9/Objects.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/window/Window.h"

namespace platform::d3d9::detail {

// Holds one count in defaultPoolResources for as long as the ticket lives. Whether it counts is
// settled at construction, so the destructor takes back just what was added, and the shared state
// stays alive until then.
PoolTicket::PoolTicket(std::shared_ptr<DeviceState> state, D3DPOOL pool)
    : state_(std::move(state)), counted_(pool == D3DPOOL_DEFAULT) {
  if (counted_) state_->defaultPoolResources.fetch_add(1);
}

PoolTicket::~PoolTicket() {
  if (counted_) state_->defaultPoolResources.fetch_sub(1);
}

bool isRgbFormat(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }
bool isYuvSurfaceFormat(D3DFORMAT format) { return format == D3DFMT_NV12 || format == D3DFMT_P010; }

namespace {

// Bytes of one stored sample, or 0 for a format that surfaces cannot store, which the constructor
// takes as a sign to allocate nothing. In the planar formats a chroma pair is two samples, so a
// row of pairs is as long as an even luma row.
UINT bytesPerSample(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_L8:
    case D3DFMT_NV12:
      return 1;
    case D3DFMT_P010:
      return 2;
    default:
      return 0;
  }
}

// Rows of storage: planar formats keep their half-height chroma rows below the luma.
UINT storageRows(D3DFORMAT format, UINT height) {
  // The chroma rows are rounded up: a planar surface 5 rows high stores 5 + 3 = 8.
  return isYuvSurfaceFormat(format) ? height + (height + 1) / 2 : height;
}

}  // namespace

SurfaceImpl::SurfaceImpl(std::shared_ptr<DeviceState> state, IUnknown* container, UINT width, UINT height,
                         D3DFORMAT format, D3DPOOL pool, DWORD usage, bool backBuffer)
    : state_(std::move(state)), container_(container), width_(width), height_(height), pitch_(0), format_(format),
      pool_(pool), usage_(usage), backBuffer_(backBuffer) {
  // Only a surface on its own takes a ticket. A texture or swap chain holds one itself, so its
  // surface would otherwise be counted twice.
  if (!container_) ticket_ = std::make_unique<PoolTicket>(state_, pool);
  const UINT bpp = bytesPerSample(format);
  // The surface still exists but has pitch 0 and no storage.
  if (bpp == 0 || width == 0 || height == 0) return;
  // Planar chroma rows hold (width + 1) / 2 pairs, as wide as the luma row rounded up to even.
  const UINT rowBytes = (isYuvSurfaceFormat(format) ? (width + 1) / 2 * 2 : width) * bpp;
  // An alignment of 0 counts as 1, which keeps the division below defined.
  const UINT align = state_->adapter.pitchAlignment ? state_->adapter.pitchAlignment : 1;
  // Rounds up to the next multiple: 5 pixels of 4 bytes are 20 bytes, and with an alignment of 16
  // the pitch is (20 + 15) / 16 * 16 = 32.
  pitch_ = (rowBytes + align - 1) / align * align;
  bits_.assign(static_cast<size_t>(pitch_) * storageRows(format, height), 0);
}

SurfaceImpl::~SurfaceImpl() {
  // Copies of this surface still to be made are made while it is there.
  releaseCopies();
  // The source keeps a raw pointer to each surface waiting to copy it, so this one must leave that
  // list before it goes.
  forgetCopy();
}

HRESULT SurfaceImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IDirect3DSurface9 || iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IDirect3DSurface9*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

// A contained surface has no count of its own in use: references go to the container, so holding
// the surface keeps the whole texture or swap chain alive.
uint32_t SurfaceImpl::AddRef() {
  if (container_) return container_->AddRef();
  return refs_.fetch_add(1) + 1;
}

// Only a surface without a container deletes itself at zero; a contained one is owned by its
// container's unique_ptr.
uint32_t SurfaceImpl::Release() {
  if (container_) return container_->Release();
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
  D3D9_STANDIN_INJECT("GetDesc");
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{format_, 1, usage_, pool_, 0, 0, width_, height_};
  return D3D_OK;
}

// Records a clear without writing pixels. Surfaces waiting to copy this one get the old pixels
// first, and that step comes before the lock because releaseCopies takes the same lock. A copy
// this surface was itself waiting for is dropped, since the fill replaces every pixel.
void SurfaceImpl::deferFill(const uint8_t texel[4]) {
  releaseCopies();
  std::lock_guard lock(state_->pendingLock);
  detachCopyLocked();
  std::memcpy(fillTexel_, texel, 4);
  // Set after the texel is stored: the release order lets a reader that sees the flag see the
  // texel too.
  fillPending_.store(true, std::memory_order_release);
}

// Hands out the texel but leaves the fill pending. drawTriangles then fills around its triangles
// itself and calls forgetFill.
bool SurfaceImpl::pendingFill(uint8_t texel[4]) const {
  if (!fillPending_.load(std::memory_order_acquire)) return false;
  std::memcpy(texel, fillTexel_, 4);
  return true;
}

// Drops the fill without making it, so the caller must have seen to every pixel by other means.
void SurfaceImpl::forgetFill() { fillPending_.store(false, std::memory_order_release); }

// Makes this surface a pending copy of source. The copy later runs over this surface's width and
// height at 4 bytes a pixel, so both must have the same size and a 32-bit format, as
// wholeCopySource checks.
void SurfaceImpl::deferCopy(const SurfaceImpl& source, bool opaque) {
  source.bits();  // its own pending work made: the copy reads settled pixels
  // Surfaces waiting to copy this one need its present pixels, before the new copy replaces them.
  releaseCopies();
  std::lock_guard lock(state_->pendingLock);
  detachCopyLocked();
  fillPending_.store(false, std::memory_order_release);
  copyOpaque_ = opaque;
  // The link runs both ways: the source must know its copies so that it can have them made before
  // its own pixels change or it is destroyed.
  auto& holder = const_cast<SurfaceImpl&>(source);
  holder.copies_.push_back(this);
  holder.hasCopies_.store(true, std::memory_order_release);
  copySource_.store(&source, std::memory_order_release);
}

// Returns null when no copy is pending, leaving opaque untouched; opaque itself may be null.
const SurfaceImpl* SurfaceImpl::pendingCopy(bool* opaque) const {
  std::lock_guard lock(state_->pendingLock);
  const SurfaceImpl* source = copySource_.load(std::memory_order_relaxed);
  if (source && opaque) *opaque = copyOpaque_;
  return source;
}

void SurfaceImpl::forgetCopy() {
  std::lock_guard lock(state_->pendingLock);
  detachCopyLocked();
}

// The caller holds pendingLock. Both ends of the link are cleared together, and hasCopies_ stays
// set while other surfaces still wait on the same source.
void SurfaceImpl::detachCopyLocked() {
  const SurfaceImpl* source = copySource_.load(std::memory_order_relaxed);
  if (!source) return;
  auto& holder = const_cast<SurfaceImpl&>(*source);
  std::erase(holder.copies_, this);
  holder.hasCopies_.store(!holder.copies_.empty(), std::memory_order_release);
  copySource_.store(nullptr, std::memory_order_release);
}

// The caller holds pendingLock and has made sure a copy is pending. The source's storage is read
// directly because deferCopy settled it, and a later deferFill or deferCopy on the source makes
// its copies before recording new work.
void SurfaceImpl::copyFromSourceLocked() {
  const SurfaceImpl& source = *copySource_.load(std::memory_order_relaxed);
  const size_t row = static_cast<size_t>(width_) * 4;
  const uint8_t* from = source.bits_.data();
  uint8_t* to = bits_.data();
  const bool opaque = copyOpaque_;
  raster::forEachRowBand(0, static_cast<int>(height_), width_, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const uint8_t* in = from + static_cast<size_t>(y) * source.pitch_;
      uint8_t* out = to + static_cast<size_t>(y) * pitch_;
      if (opaque)
        raster::copyOpaqueRun(in, static_cast<int>(width_), out);
      else
        std::memcpy(out, in, row);
    }
  });
  // Must follow the copying: it clears copySource_ and shortens the source's list, which is what
  // ends the loop in releaseCopies.
  detachCopyLocked();
}

// Each flag is tested first without the lock, so a settled surface costs two loads, then again
// under it, since another thread may have done the work meanwhile. A copy and a fill are not
// pending together: recording either one cancels the other.
void SurfaceImpl::makePending() {
  if (copySource_.load(std::memory_order_acquire)) {
    std::lock_guard lock(state_->pendingLock);
    if (copySource_.load(std::memory_order_relaxed)) copyFromSourceLocked();
  }
  if (fillPending_.load(std::memory_order_acquire)) {
    std::lock_guard lock(state_->pendingLock);
    if (!fillPending_.load(std::memory_order_relaxed)) return;
    raster::fillTarget(raster::Target32{bits_.data(), pitch_, static_cast<int>(width_), static_cast<int>(height_)},
                       fillTexel_);
    fillPending_.store(false, std::memory_order_release);
  }
}

// Each copy made removes itself from copies_, so the last entry is looked up afresh on every turn.
void SurfaceImpl::releaseCopies() {
  if (!hasCopies_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(state_->pendingLock);
  while (!copies_.empty()) copies_.back()->copyFromSourceLocked();
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  D3D9_STANDIN_INJECT("LockRect");
  // One lock at a time: a second LockRect fails until UnlockRect.
  if (!locked || locked_ || !valid()) return D3DERR_INVALIDCALL;
  // Render targets of the default pool are not lockable, as on the platform.
  if (pool_ == D3DPOOL_DEFAULT && (usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    // A rectangle must be non-empty and lie inside the surface. Planar surfaces can be locked only
    // whole.
    if (isYuvSurfaceFormat(format_) || rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(width_) ||
        rect->bottom > static_cast<int32_t>(height_) || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    // With a pitch of 64 and 4-byte pixels, left 3 and top 2 give 2 * 64 + 3 * 4 = 140.
    offset = static_cast<size_t>(rect->top) * pitch_ + static_cast<size_t>(rect->left) * bytesPerSample(format_);
  }
  locked->Pitch = static_cast<int32_t>(pitch_);
  locked->pBits = bits() + offset;
  locked_ = true;
  return D3D_OK;
}

// The caller wrote straight into the storage, so there is nothing to transfer here.
HRESULT SurfaceImpl::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

// The texture passes itself as the container, so its one surface shares its reference count and
// takes no ticket.
TextureImpl::TextureImpl(std::shared_ptr<DeviceState> state, UINT width, UINT height, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : ticket_(state, pool),
      surface_(std::make_unique<SurfaceImpl>(state, this, width, height, format, pool, usage, false)) {}

HRESULT TextureImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IDirect3DTexture9 || iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IDirect3DTexture9*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return surface_->GetDesc(desc);
}

// The reference added lands on the texture, and the caller must release it through the surface.
HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  D3D9_STANDIN_INJECT("GetSurfaceLevel");
  if (level != 0 || !surface) return D3DERR_INVALIDCALL;
  surface_->AddRef();
  *surface = surface_.get();
  return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return surface_->LockRect(locked, rect, flags);
}

HRESULT TextureImpl::UnlockRect(UINT level) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return surface_->UnlockRect();
}

VertexBufferImpl::VertexBufferImpl(std::shared_ptr<DeviceState> state, UINT length, DWORD, D3DPOOL pool)
    : ticket_(std::move(state), pool), data_(length, 0) {}

HRESULT VertexBufferImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The size is compared with what remains after offset, because offset + size could wrap around. In
// a buffer of 100 bytes, offset 40 leaves 60, so a size of 70 fails.
HRESULT VertexBufferImpl::Lock(UINT offset, UINT size, void** data, DWORD) {
  D3D9_STANDIN_INJECT("Lock");
  if (!data || locked_ || offset > data_.size() || size > data_.size() - offset) return D3DERR_INVALIDCALL;
  *data = data_.data() + offset;
  locked_ = true;
  return D3D_OK;
}

HRESULT VertexBufferImpl::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT PixelShaderImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Expects at least four readable words and sets program only on success.
bool parsePixelProgram(const DWORD* function, DWORD maxVersion, PixelProgram* program) {
  if (!function) return false;
  const DWORD version = function[0];
  // The upper half 0xFFFF marks a pixel shader. The lower half holds the major version above the
  // minor, so plain comparison orders versions: 0x0300 is refused where the limit is 0x0200.
  if ((version & 0xFFFF0000u) != 0xFFFF0000u || (version & 0xFFFFu) > (maxVersion & 0xFFFFu)) return false;
  if ((version >> 8 & 0xFF) < 2) return false;
  if (function[1] != kPixelProgramTag || function[3] != kShaderEndToken) return false;
  // The range check ensures that the cast below gives one of the named programs.
  if (function[2] < static_cast<DWORD>(PixelProgram::Copy) || function[2] > static_cast<DWORD>(PixelProgram::Colour))
    return false;
  *program = static_cast<PixelProgram>(function[2]);
  return true;
}

// The back buffer is a default pool render target, so LockRect refuses it. The swap chain's own
// ticket counts for both.
SwapChainImpl::SwapChainImpl(std::shared_ptr<DeviceState> state, const D3DPRESENT_PARAMETERS& params)
    : ticket_(state, D3DPOOL_DEFAULT), params_(params),
      backBuffer_(std::make_unique<SurfaceImpl>(state, this, params.BackBufferWidth, params.BackBufferHeight,
                                                params.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, true)) {}

HRESULT SwapChainImpl::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT SwapChainImpl::Present(const RECT*, const RECT*, HWND overrideWindow, const void*, DWORD) {
  DeviceState& state = *ticket_.state();
  if (state.condition.load() != DeviceCondition::Operational) {
    // Any condition but Operational becomes NotReset once a Present has reported the loss.
    state.condition.store(DeviceCondition::NotReset);
    return D3DERR_DEVICELOST;
  }
  D3D9_STANDIN_INJECT("Present");
  const HWND window = overrideWindow ? overrideWindow : params_.hDeviceWindow;
  const SurfaceImpl& bb = *backBuffer_;
  // A back buffer that is a pending copy of another surface shows that one.
  const SurfaceImpl* copied = bb.pendingCopy(nullptr);
  const SurfaceImpl& shown = copied ? *copied : bb;
  // Reading the source directly spares the copy into the back buffer. Their sizes agree, so the
  // back buffer's width and height serve for both, but the pitch must be that of the surface
  // shown.
  const uint8_t* rows = shown.bits();
  // The window shows opaque pixels (an X8 back buffer has no alpha of its
  // own), written straight into its surface a few bands at a time.
  const bool presented = window::presentToWindowWith(
      window, static_cast<int32_t>(bb.width()), static_cast<int32_t>(bb.height()), [&](uint8_t* pixels, size_t stride) {
        raster::forEachRowBand(0, static_cast<int>(bb.height()), bb.width(), [&](int first, int end) {
          for (int y = first; y < end; ++y)
            raster::streamOpaqueRun(rows + static_cast<size_t>(y) * shown.pitch(), static_cast<int>(bb.width()),
                                    pixels + static_cast<size_t>(y) * stride);
        });
      });
  // On failure the pending copy stays in place, so the back buffer keeps its contents.
  if (!presented) return D3DERR_INVALIDCALL;
  // A discarded back buffer's contents are undefined from here on: the copy
  // need never be made.
  if (copied && params_.SwapEffect == D3DSWAPEFFECT_DISCARD) backBuffer_->forgetCopy();
  return D3D_OK;
}

HRESULT SwapChainImpl::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  D3D9_STANDIN_INJECT("GetBackBuffer");
  if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !surface) return D3DERR_INVALIDCALL;
  // Counts on the swap chain, which therefore lives at least as long as the caller's reference.
  backBuffer_->AddRef();
  *surface = backBuffer_.get();
  return D3D_OK;
}

HRESULT SwapChainImpl::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = params_;
  return D3D_OK;
}

}  // namespace platform::d3d9::detail
