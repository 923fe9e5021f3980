// Implementation classes of the stand-in (private to this library).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/PixelPrograms.h"
#include "platform/d3d9/StandIn.h"
#include "platform/raster/AlignedBytes.h"

namespace platform::d3d9::detail {

template <class Interface>
class RefCounted : public Interface {
 public:
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  std::atomic<uint32_t> refs_{1};
};

// Takes the caller's failure for `call` if one was injected.
#define D3D9_STANDIN_INJECT(call)                                                  \
  do {                                                                             \
    if (const HRESULT injected_ = takeInjectedFailure(call); FAILED(injected_)) return injected_; \
  } while (0)

enum class DeviceCondition { Operational, Lost, NotReset };

// What a device shares with the resources it made.
struct DeviceState {
  AdapterConfig adapter;
  UINT adapterIndex = 0;
  bool ex = false;
  std::atomic<int> defaultPoolResources{0};
  std::atomic<DeviceCondition> condition{DeviceCondition::Operational};
  // Guards the fills and copies its surfaces keep pending (SurfaceImpl).
  std::mutex pendingLock;
};

// Counts a default-pool resource for as long as it lives.
class PoolTicket {
 public:
  PoolTicket(std::shared_ptr<DeviceState> state, D3DPOOL pool);
  ~PoolTicket();
  PoolTicket(const PoolTicket&) = delete;
  PoolTicket& operator=(const PoolTicket&) = delete;
  const std::shared_ptr<DeviceState>& state() const { return state_; }

 private:
  std::shared_ptr<DeviceState> state_;
  bool counted_;
};

bool isRgbFormat(D3DFORMAT format);
bool isYuvSurfaceFormat(D3DFORMAT format);

class SurfaceImpl : public IDirect3DSurface9 {
 public:
  // `container` (a texture or swap chain) shares its reference count with the
  // surface and owns it; a stand-alone surface counts for itself.
  SurfaceImpl(std::shared_ptr<DeviceState> state, IUnknown* container, UINT width, UINT height, D3DFORMAT format,
              D3DPOOL pool, DWORD usage, bool backBuffer);
  ~SurfaceImpl() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  bool valid() const { return !bits_.empty(); }
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  UINT pitch() const { return pitch_; }
  D3DFORMAT format() const { return format_; }
  D3DPOOL pool() const { return pool_; }
  DWORD usage() const { return usage_; }
  bool isBackBuffer() const { return backBuffer_; }
  bool isRenderTarget() const { return backBuffer_ || (usage_ & D3DUSAGE_RENDERTARGET); }
  // The pixels, for writing: a pending fill or copy is made first, and the
  // pending copies other surfaces hold of this one are made before it changes.
  uint8_t* bits() {
    makePending();
    releaseCopies();
    return bits_.data();
  }
  // The pixels, for reading.
  const uint8_t* bits() const {
    const_cast<SurfaceImpl*>(this)->makePending();
    return bits_.data();
  }
  const DeviceState* owner() const { return state_.get(); }

  // A Clear of the whole surface is kept as a fill still to be made, with
  // the texel's four bytes as stored: whoever takes the pixels next makes it
  // (bits()), except a draw that writes every pixel it covers, which fills
  // only around them and then forgets the fill.
  void deferFill(const uint8_t texel[4]);
  bool pendingFill(uint8_t texel[4]) const;
  void forgetFill();
  // A draw that copies a whole surface of the same size onto this one texel
  // for texel is kept as a copy still to be made, the same way (with
  // `opaque` the fourth bytes become 0xFF); a change of the source makes it
  // first. A swap chain presents the source itself, and a discarded back
  // buffer forgets the copy (its contents are undefined after Present).
  void deferCopy(const SurfaceImpl& source, bool opaque);
  const SurfaceImpl* pendingCopy(bool* opaque) const;
  void forgetCopy();
  // The pixels as they are, for writing, a pending fill not made.
  uint8_t* unfilledBits() {
    releaseCopies();
    return bits_.data();
  }

 private:
  std::shared_ptr<DeviceState> state_;
  IUnknown* container_;
  std::unique_ptr<PoolTicket> ticket_;
  std::atomic<uint32_t> refs_{1};
  UINT width_, height_, pitch_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  DWORD usage_;
  bool backBuffer_;
  bool locked_ = false;
  raster::AlignedBytes bits_;

  // Pending work, guarded by the device's pendingLock.
  void makePending();
  void releaseCopies();
  void copyFromSourceLocked();
  void detachCopyLocked();
  std::atomic<bool> fillPending_{false};
  uint8_t fillTexel_[4] = {};
  std::atomic<const SurfaceImpl*> copySource_{nullptr};
  bool copyOpaque_ = false;
  std::vector<SurfaceImpl*> copies_;  // surfaces holding a pending copy of this one
  std::atomic<bool> hasCopies_{false};
};

class TextureImpl : public RefCounted<IDirect3DTexture9> {
 public:
  TextureImpl(std::shared_ptr<DeviceState> state, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  SurfaceImpl& surface() { return *surface_; }

 private:
  PoolTicket ticket_;
  std::unique_ptr<SurfaceImpl> surface_;
};

class VertexBufferImpl : public RefCounted<IDirect3DVertexBuffer9> {
 public:
  VertexBufferImpl(std::shared_ptr<DeviceState> state, UINT length, DWORD fvf, D3DPOOL pool);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  PoolTicket ticket_;
  std::vector<uint8_t> data_;
  bool locked_ = false;
};

class PixelShaderImpl : public RefCounted<IDirect3DPixelShader9> {
 public:
  explicit PixelShaderImpl(PixelProgram program) : program_(program) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  PixelProgram program() const { return program_; }

 private:
  PixelProgram program_;
};

class SwapChainImpl : public RefCounted<IDirect3DSwapChain9> {
 public:
  SwapChainImpl(std::shared_ptr<DeviceState> state, const D3DPRESENT_PARAMETERS& params);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirtyRegion,
                  DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

 private:
  PoolTicket ticket_;
  D3DPRESENT_PARAMETERS params_;
  std::unique_ptr<SurfaceImpl> backBuffer_;
};

// Parses the stand-in's byte code; false when it is not one of ours or the
// shader model is above `maxVersion`.
bool parsePixelProgram(const DWORD* function, DWORD maxVersion, PixelProgram* program);

// Registers c0.. of the pixel stage.
inline constexpr int kPixelConstantRegisters = 32;

// Texture view a pixel program samples from.
struct SamplerState {
  DWORD magFilter = D3DTEXF_POINT;
  DWORD minFilter = D3DTEXF_POINT;
  DWORD addressU = D3DTADDRESS_WRAP;
  DWORD addressV = D3DTADDRESS_WRAP;
};

struct Sampler {
  const SurfaceImpl* surface = nullptr;
  SamplerState state;
  // (r, g, b, a) in 0..1 at texture coordinate (u, v).
  void sample(float u, float v, float out[4]) const;
  // The blended sum (raster/Taps.h) of a bound L8 plane at (u, v).
  int32_t sampleSum(float u, float v) const;
};

struct PipelineState {
  const SurfaceImpl* target = nullptr;
  Sampler samplers[3];
  PixelProgram program = PixelProgram::Copy;
  const float (*constants)[4] = nullptr;
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE;
  DWORD destBlend = D3DBLEND_ZERO;
};

struct Vertex {
  float x, y, z, rhw, u, v;
};

// Draws triangles into state.target (pixel centres at integer positions,
// top-left fill rule, affine texture coordinates), one after the other; a
// fill pending on the target is made around them unless they blend.
struct Triangle {
  Vertex v[3];
};
void drawTriangles(const PipelineState& state, SurfaceImpl& target, const std::vector<Triangle>& triangles);

// Limited-range YUV to full-range RGB matrices (rows R, G, B of (Y, U, V, 1), 8-bit scale).
struct YuvMatrix {
  float m[3][4];
};
const YuvMatrix& bt601Matrix();
const YuvMatrix& bt709Matrix();

// Scales and converts a rectangle of `source` (RGB, NV12 or P010) into a
// rectangle of an RGB `dest` with linear or point filtering.
void blit(const SurfaceImpl& source, const RECT& sourceRect, SurfaceImpl& dest, const RECT& destRect,
          D3DTEXTUREFILTERTYPE filter, const YuvMatrix& matrix);

// The shared state of a device made by the stand-in, or null.
DeviceState* deviceStateOf(IDirect3DDevice9* device);

}  // namespace platform::d3d9::detail
