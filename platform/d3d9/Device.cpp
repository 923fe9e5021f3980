// The Direct3D 9 objects and devices of the stand-in.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/Dxva2.h"
#include "platform/d3d9/Objects.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"
#include "platform/window/Window.h"

namespace platform::d3d9 {
namespace {

// Implements the Direct3D 9 entry points, the factory object and the device in software. A
// process-wide configuration holds the adapters and the failures to inject; a factory copies the
// adapters when it is built, and each device gets its own copy of one through a DeviceState shared
// with its resources. The setters record bindings and states under the device's mutex, and
// DrawPrimitive gathers them into one PipelineState for the rasterizer. Adapters therefore have to
// be configured before the factory is created.
struct Config {
  std::mutex mutex;
  std::vector<AdapterConfig> adapters{defaultAdapter()};
  // Call name to result and remaining uses. std::less<> lets a string_view be looked up without
  // building a string.
  std::map<std::string, std::pair<HRESULT, int>, std::less<>> failures;
  // Tells whether failures may hold entries, so that calls can skip the lock when there are none.
  // Written with the mutex held.
  std::atomic<bool> anyFailure{false};
};

Config& config() {
  // Built on first use, and C++ makes that thread-safe, so code running during static
  // initialization can use it too.
  static Config c;
  return c;
}

}  // namespace

AdapterConfig defaultAdapter() {
  AdapterConfig a;
  a.videoProcessors.push_back(VideoProcessorConfig{kStandInVideoProcessorGuid, true, true});
  return a;
}

// Affects factories created afterwards; existing factories and devices keep the copies they took.
void setAdapters(std::vector<AdapterConfig> adapters) {
  std::lock_guard lock(config().mutex);
  config().adapters = std::move(adapters);
}

void resetAdapters() { setAdapters({defaultAdapter()}); }

// Makes the next calls of that name return hr, as many as times says. A second injection for the
// same name replaces the first, including its remaining count.
void injectFailure(std::string_view call, HRESULT hr, int times) {
  std::lock_guard lock(config().mutex);
  config().failures[std::string(call)] = {hr, times};
  config().anyFailure = true;
}

void clearInjectedFailures() {
  std::lock_guard lock(config().mutex);
  config().failures.clear();
  config().anyFailure = false;
}

// Uses up one injected failure for the call, or returns S_OK if none is registered. With times =
// 2, the first call leaves 1, the second reaches 0 and erases the entry, and the third finds
// nothing.
HRESULT takeInjectedFailure(std::string_view call) {
  // Keeps ordinary calls off the global lock. Relaxed order is enough because the flag is only a
  // hint: the map itself is read under the mutex below.
  if (!config().anyFailure.load(std::memory_order_relaxed)) return S_OK;
  std::lock_guard lock(config().mutex);
  auto it = config().failures.find(call);
  if (it == config().failures.end()) return S_OK;
  // Copied out first, since erasing the entry invalidates the iterator.
  const HRESULT hr = it->second.first;
  if (--it->second.second <= 0) config().failures.erase(it);
  // Restores the lock-free path once the last entry is used up.
  if (config().failures.empty()) config().anyFailure = false;
  return hr;
}

namespace detail {
namespace {

// Returns a copy made under the lock, so the caller can read it while another thread replaces the
// list.
std::vector<AdapterConfig> currentAdapters() {
  std::lock_guard lock(config().mutex);
  return config().adapters;
}

// The device keeps a counted reference to every bound object in raw pointers that rebind
// maintains. Methods that touch bindings or pipeline state take mutex_; those that only create a
// resource do not.
class DeviceImpl : public RefCounted<IDirect3DDevice9Ex> {
 public:
  DeviceImpl(std::shared_ptr<DeviceState> state, D3DDEVICE_CREATION_PARAMETERS creation,
             const D3DPRESENT_PARAMETERS& params)
      : state_(std::move(state)), creation_(creation), params_(params) {}

  // Gives back the references held by bindings, which would otherwise keep those objects alive
  // after the device.
  ~DeviceImpl() override { unbindAll(); }

  DeviceState& state() { return *state_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    // The Ex interface is offered only when the device was made through CreateDeviceEx.
    if (iid == IID_IDirect3DDevice9 || iid == IID_IUnknown || (iid == IID_IDirect3DDevice9Ex && state_->ex)) {
      AddRef();
      *out = static_cast<IDirect3DDevice9Ex*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT TestCooperativeLevel() override {
    // Tests hold a device in the lost state (D3DERR_DEVICELOST) this way.
    if (const HRESULT injected = takeInjectedFailure("TestCooperativeLevel"); FAILED(injected)) return injected;
    // Every condition other than Operational is reported as resettable, so after loseDevice a
    // caller can go straight to Reset.
    switch (state_->condition.load()) {
      case DeviceCondition::Operational:
        return D3D_OK;
      default:
        return D3DERR_DEVICENOTRESET;
    }
  }

  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    D3D9_STANDIN_INJECT("GetDeviceCaps");
    if (!caps || state_->adapter.capsQueryFails) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{D3DDEVTYPE_HAL, state_->adapterIndex, state_->adapter.devCaps, state_->adapter.pixelShaderVersion,
                     0xFFFE0300u, 16384, 16384};
    return D3D_OK;
  }

  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override {
    if (!params) return D3DERR_INVALIDCALL;
    *params = creation_;
    return D3D_OK;
  }

  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("Reset");
    if (!params) return D3DERR_INVALIDCALL;
    // A reset drops every binding; a plain device needs all default-pool
    // resources released by their owners first.
    unbindAll();
    // Must follow unbindAll: a binding may hold the last reference to a default-pool resource,
    // which would still be counted. On this failure the bindings are already gone, while the
    // parameters and the condition stay as they were. Ex devices may keep their resources.
    if (!state_->ex && state_->defaultPoolResources.load() > 0) return D3DERR_INVALIDCALL;
    params_ = *params;
    // The point where a lost device becomes usable again; the earlier returns leave it lost.
    state_->condition.store(DeviceCondition::Operational);
    return D3D_OK;
  }

  // Completes the parameters on a copy and writes them back only on success, so the caller learns
  // the values chosen. A size of 0 x 0 and an unknown format on a 1280 x 720 client area come back
  // as 1280, 720 and D3DFMT_X8R8G8B8.
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override {
    D3D9_STANDIN_INJECT("CreateAdditionalSwapChain");
    if (!params || !chain) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *params;
    if (!p.hDeviceWindow) p.hDeviceWindow = creation_.hFocusWindow;
    window::Rect rc;
    if (!window::GetClientRect(p.hDeviceWindow, &rc)) return D3DERR_INVALIDCALL;
    // A client rectangle starts at 0,0, so right and bottom serve as width and height. Each is
    // replaced separately, so a caller may fix just one.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(rc.right);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(rc.bottom);
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!isRgbFormat(p.BackBufferFormat) || p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384)
      return D3DERR_INVALIDCALL;
    *params = p;
    *chain = new SwapChainImpl(state_, p);
    return D3D_OK;
  }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void*) override {
    D3D9_STANDIN_INJECT("CreateTexture");
    // Textures have one level. The level count is not passed on, so 0 and 1 give the same texture
    // and larger values are refused.
    if (!texture || width == 0 || height == 0 || width > 16384 || height > 16384 || levels > 1) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_L8 && !isRgbFormat(format)) return D3DERR_INVALIDCALL;
    // A render target must be RGB and live in the default pool, which rules out D3DFMT_L8.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !isRgbFormat(format))) return D3DERR_INVALIDCALL;
    *texture = new TextureImpl(state_, width, height, usage, format, pool);
    return D3D_OK;
  }

  HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void*) override {
    D3D9_STANDIN_INJECT("CreateVertexBuffer");
    if (!buffer || length == 0) return D3DERR_INVALIDCALL;
    *buffer = new VertexBufferImpl(state_, length, fvf, pool);
    return D3D_OK;
  }

  // Unlike CreateTexture, this also accepts YUV formats; such surfaces can then be the source of a
  // converting StretchRect.
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void*) override {
    D3D9_STANDIN_INJECT("CreateOffscreenPlainSurface");
    if (!surface || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (!isRgbFormat(format) && !isYuvSurfaceFormat(format)) return D3DERR_INVALIDCALL;
    *surface = new SurfaceImpl(state_, nullptr, width, height, format, pool, 0, false);
    return D3D_OK;
  }

  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    D3D9_STANDIN_INJECT("CreatePixelShader");
    PixelProgram program;
    // The adapter's shader version takes part in parsing, so the same code can be accepted on one
    // adapter and refused on another. The shader object keeps just the recognised program.
    if (!shader || !parsePixelProgram(function, state_->adapter.pixelShaderVersion, &program)) return D3DERR_INVALIDCALL;
    *shader = new PixelShaderImpl(program);
    return D3D_OK;
  }

  // Uploads a whole texture from system memory to the default pool. It neither scales nor
  // converts, so format and size must match exactly.
  HRESULT UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* dest) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("UpdateTexture");
    // The cast yields null for a null pointer as well as for an object of another implementation,
    // so one check below covers both.
    auto* src = dynamic_cast<TextureImpl*>(source);
    auto* dst = dynamic_cast<TextureImpl*>(dest);
    if (!src || !dst || !owns(src->surface()) || !owns(dst->surface())) return D3DERR_INVALIDCALL;
    SurfaceImpl& s = src->surface();
    SurfaceImpl& d = dst->surface();
    if (s.pool() != D3DPOOL_SYSTEMMEM || d.pool() != D3DPOOL_DEFAULT || s.format() != d.format() ||
        s.width() != d.width() || s.height() != d.height())
      return D3DERR_INVALIDCALL;
    copyRows(s, d);
    return D3D_OK;
  }

  // The way back from UpdateTexture: reads a render target into a system-memory surface of the
  // same format and size.
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("GetRenderTargetData");
    auto* s = dynamic_cast<SurfaceImpl*>(renderTarget);
    auto* d = dynamic_cast<SurfaceImpl*>(dest);
    if (!s || !d || !owns(*s) || !owns(*d) || !s->isRenderTarget() || d->pool() != D3DPOOL_SYSTEMMEM ||
        s->format() != d->format() || s->width() != d->width() || s->height() != d->height())
      return D3DERR_INVALIDCALL;
    copyRows(*s, *d);
    return D3D_OK;
  }

  // Copies between surfaces with scaling and, for YUV sources, conversion to RGB. The target must
  // be an RGB render target, and the source must be in the default pool.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                      D3DTEXTUREFILTERTYPE filter) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("StretchRect");
    auto* s = dynamic_cast<SurfaceImpl*>(source);
    auto* d = dynamic_cast<SurfaceImpl*>(dest);
    if (!s || !d || !owns(*s) || !owns(*d) || s->pool() != D3DPOOL_DEFAULT || !d->isRenderTarget() ||
        !isRgbFormat(d->format()))
      return D3DERR_INVALIDCALL;
    // The same adapter flags decide CheckDeviceFormatConversion, so the query and the actual copy
    // agree for these formats.
    if (s->format() == D3DFMT_NV12 && !state_->adapter.nv12Conversion) return D3DERR_INVALIDCALL;
    if (s->format() == D3DFMT_P010 && !state_->adapter.p010Conversion) return D3DERR_INVALIDCALL;
    if (!isRgbFormat(s->format()) && !isYuvSurfaceFormat(s->format())) return D3DERR_INVALIDCALL;
    const RECT sr = sourceRect ? *sourceRect : whole(*s);
    const RECT dr = destRect ? *destRect : whole(*d);
    // Rectangles that are empty or reach outside are refused, not clipped as in Clear.
    if (!inside(sr, *s) || !inside(dr, *d)) return D3DERR_INVALIDCALL;
    // The matrix is fixed because the call has no parameter for choosing a colour standard.
    blit(*s, sr, *d, dr, filter, bt601Matrix());
    return D3D_OK;
  }

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetRenderTarget");
    auto* s = dynamic_cast<SurfaceImpl*>(surface);
    // A null surface is refused, so a bound target stays until it is replaced, the device is reset
    // or the device is destroyed.
    if (index != 0 || !s || !owns(*s) || !s->isRenderTarget()) return D3DERR_INVALIDCALL;
    rebind(renderTarget_, s);
    return D3D_OK;
  }

  HRESULT BeginScene() override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("BeginScene");
    // Scenes do not nest: a second BeginScene fails until EndScene is called.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
  }

  HRESULT EndScene() override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("EndScene");
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
  }

  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, DWORD color, float, DWORD) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("Clear");
    if (!renderTarget_ || (count && !rects)) return D3DERR_INVALIDCALL;
    // Depth and stencil flags have nothing to act on here, so a clear without the target flag
    // succeeds and changes nothing.
    if (!(flags & D3DCLEAR_TARGET)) return D3D_OK;
    SurfaceImpl& t = *renderTarget_;
    const RECT all = whole(t);
    // The colour arrives as 0xAARRGGBB and is stored blue first. 0xFF102030 becomes the bytes
    // 0x30, 0x20, 0x10, 0xFF.
    const uint8_t texel[4] = {static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>(color >> 8 & 0xFF),
                              static_cast<uint8_t>(color >> 16 & 0xFF), static_cast<uint8_t>(color >> 24)};
    if (count == 0 || (count == 1 && rects[0].left <= 0 && rects[0].top <= 0 && rects[0].right >= all.right &&
                       rects[0].bottom >= all.bottom)) {
      // The whole target: filled when its pixels are next needed, and only
      // around what a draw covers by then.
      t.deferFill(texel);
      return D3D_OK;
    }
    for (DWORD i = 0; i < count; ++i) {
      // Clips a copy to the target. A rectangle from -10 to 20 across is cleared from 0 to 20; one
      // lying fully outside ends up with left >= right or top >= bottom and is skipped.
      RECT r = rects[i];
      r.left = std::max(r.left, 0);
      r.top = std::max(r.top, 0);
      r.right = std::min(r.right, static_cast<int32_t>(t.width()));
      r.bottom = std::min(r.bottom, static_cast<int32_t>(t.height()));
      if (r.left >= r.right || r.top >= r.bottom) continue;
      // Describes the rectangle as a small target inside the surface: the start moves by whole
      // rows plus 4 bytes a pixel, while the pitch stays that of the surface. With a pitch of 256,
      // top 2 and left 3 start at byte 524.
      raster::fillTarget(
          raster::Target32{t.bits() + static_cast<size_t>(r.top) * t.pitch() + static_cast<size_t>(r.left) * 4,
                           t.pitch(), r.right - r.left, r.bottom - r.top},
          texel);
    }
    return D3D_OK;
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetRenderState");
    // Any state is stored, known or not, and can be read back through GetRenderState.
    renderStates_[type] = value;
    return D3D_OK;
  }

  HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
    std::lock_guard lock(mutex_);
    if (!value) return D3DERR_INVALIDCALL;
    auto it = renderStates_.find(type);
    *value = it == renderStates_.end() ? defaultRenderState(type) : it->second;
    return D3D_OK;
  }

  HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetTexture");
    if (stage >= 3) return D3DERR_INVALIDCALL;
    auto* t = dynamic_cast<TextureImpl*>(texture);
    // Null is allowed and unbinds the stage. A texture of another device is refused.
    if (texture && (!t || !owns(t->surface()))) return D3DERR_INVALIDCALL;
    rebind(textures_[stage], t);
    return D3D_OK;
  }

  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetSamplerState");
    if (sampler >= 3) return D3DERR_INVALIDCALL;
    SamplerState& s = samplers_[sampler];
    switch (type) {
      case D3DSAMP_ADDRESSU: s.addressU = value; break;
      case D3DSAMP_ADDRESSV: s.addressV = value; break;
      case D3DSAMP_MAGFILTER: s.magFilter = value; break;
      case D3DSAMP_MINFILTER: s.minFilter = value; break;
      // Other sampler states are accepted without effect, so code that sets them does not fail.
      default: break;
    }
    return D3D_OK;
  }

  HRESULT SetFVF(DWORD fvf) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetFVF");
    fvf_ = fvf;
    return D3D_OK;
  }

  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetStreamSource");
    auto* vb = dynamic_cast<VertexBufferImpl*>(buffer);
    // A null buffer unbinds the stream. Offset and stride are just recorded here; DrawPrimitive
    // checks them against the buffer.
    if (stream != 0 || (buffer && !vb)) return D3DERR_INVALIDCALL;
    rebind(stream_, vb);
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
  }

  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetPixelShader");
    auto* ps = dynamic_cast<PixelShaderImpl*>(shader);
    // Null is valid and makes later draws use the Copy program.
    if (shader && !ps) return D3DERR_INVALIDCALL;
    rebind(shader_, ps);
    return D3D_OK;
  }

  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("SetPixelShaderConstantF");
    // Written as a subtraction because start + count could wrap: 1 + 0xFFFFFFFF is 0 in 32 bits.
    // The test of start must come first so that the difference cannot go below zero.
    if (!data || start > kPixelConstantRegisters || count > kPixelConstantRegisters - start) return D3DERR_INVALIDCALL;
    // A register is four floats, so a matrix of 4 registers copies 64 bytes.
    std::memcpy(constants_[start], data, sizeof(float) * 4 * count);
    return D3D_OK;
  }

  // Checks the bound stream, copies the fan's vertices, takes a picture of the current state and
  // hands separate triangles to drawTriangles. All of it runs under the lock, so another thread
  // cannot change a binding halfway.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override {
    std::lock_guard lock(mutex_);
    D3D9_STANDIN_INJECT("DrawPrimitive");
    // Pre-transformed vertices with one texture coordinate are all this device draws.
    if (type != D3DPT_TRIANGLEFAN || !renderTarget_ || !stream_ || fvf_ != (D3DFVF_XYZRHW | D3DFVF_TEX1) ||
        streamStride_ != sizeof(Vertex) || primitiveCount == 0)
      return D3DERR_INVALIDCALL;
    // A fan of n triangles needs n + 2 vertices: starting at 4 with 2 triangles, the buffer must
    // hold 8 after the offset. The cast makes the sum 64 bits wide on 64-bit targets, and the
    // check comes before the allocation, so a huge count is refused without reserving memory.
    const size_t needed = streamOffset_ + (static_cast<size_t>(startVertex) + primitiveCount + 2) * sizeof(Vertex);
    if (needed > stream_->data().size()) return D3DERR_INVALIDCALL;
    std::vector<Vertex> v(primitiveCount + 2);
    // Copied bytewise because the stream offset may be any number, and reading Vertex objects in
    // place could be misaligned.
    std::memcpy(v.data(), stream_->data().data() + streamOffset_ + startVertex * sizeof(Vertex), v.size() * sizeof(Vertex));
    PipelineState st;
    st.target = renderTarget_;
    for (int i = 0; i < 3; ++i) {
      st.samplers[i].surface = textures_[i] ? &textures_[i]->surface() : nullptr;
      st.samplers[i].state = samplers_[i];
    }
    // Without a shader the draw falls back to the Copy program.
    st.program = shader_ ? shader_->program() : PixelProgram::Copy;
    st.constants = constants_;
    DWORD value;
    // Cannot fail, as the pointer is not null, so value is set. It locks mutex_ again, which needs
    // the recursive mutex.
    GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    st.blend = value != 0;
    GetRenderState(D3DRS_SRCBLEND, &st.srcBlend);
    GetRenderState(D3DRS_DESTBLEND, &st.destBlend);
    std::vector<Triangle> fan(primitiveCount);
    // Every triangle shares the first vertex. A quad drawn as 2 triangles becomes v0 v1 v2 and v0
    // v2 v3.
    for (UINT i = 0; i < primitiveCount; ++i) fan[i] = Triangle{{v[0], v[i + 1], v[i + 2]}};
    drawTriangles(st, *renderTarget_, fan);
    return D3D_OK;
  }

 private:
  // Together these mean no blending: the flag reads 0, and the factors ONE and ZERO would replace
  // the target with the source anyway.
  static DWORD defaultRenderState(D3DRENDERSTATETYPE type) {
    switch (type) {
      case D3DRS_SRCBLEND: return D3DBLEND_ONE;
      case D3DRS_DESTBLEND: return D3DBLEND_ZERO;
      default: return 0;
    }
  }

  // Devices are told apart by their DeviceState, which a surface receives from the device that
  // creates it.
  bool owns(const SurfaceImpl& s) const { return s.owner() == state_.get(); }

  static RECT whole(const SurfaceImpl& s) {
    return RECT{0, 0, static_cast<int32_t>(s.width()), static_cast<int32_t>(s.height())};
  }

  // right and bottom are exclusive, so they may equal the width and height. Empty and inverted
  // rectangles do not count as inside.
  static bool inside(const RECT& r, const SurfaceImpl& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int32_t>(s.width()) && r.bottom <= static_cast<int32_t>(s.height());
  }

  // Callers have already matched format and size, so the height of the source holds for both.
  static void copyRows(const SurfaceImpl& s, SurfaceImpl& d) {
    // The two pitches may differ; the shorter one keeps each copy within its row on both sides.
    const size_t row = std::min(s.pitch(), d.pitch());
    const uint8_t* from = s.bits();
    uint8_t* to = d.bits();
    // Bands cover separate rows, so they do not depend on each other or on their order.
    raster::forEachRowBand(0, static_cast<int>(s.height()), static_cast<int64_t>(row / 4), [&](int first, int end) {
      for (int y = first; y < end; ++y)
        std::memcpy(to + static_cast<size_t>(y) * d.pitch(), from + static_cast<size_t>(y) * s.pitch(), row);
    });
  }

  // Takes the new reference before dropping the old one. If the same object is bound again and the
  // slot holds its last reference, the count goes 1, 2, 1; the other order would reach 0 and
  // destroy it while it is being bound.
  template <class T>
  static void rebind(T*& slot, T* object) {
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
  }

  // Leaves each slot null, so running it in Reset and again in the destructor releases nothing
  // twice. The type is spelled out because it cannot be deduced from nullptr.
  void unbindAll() {
    rebind<SurfaceImpl>(renderTarget_, nullptr);
    for (auto*& t : textures_) rebind<TextureImpl>(t, nullptr);
    rebind<VertexBufferImpl>(stream_, nullptr);
    rebind<PixelShaderImpl>(shader_, nullptr);
  }

  // Shared with the resources created here, so the state does not depend on the device object
  // alone.
  std::shared_ptr<DeviceState> state_;
  D3DDEVICE_CREATION_PARAMETERS creation_;
  D3DPRESENT_PARAMETERS params_;
  // Recursive because DrawPrimitive calls GetRenderState while holding it; a plain mutex would
  // deadlock there.
  std::recursive_mutex mutex_;
  // Like the other bound pointers below, this owns a reference. Change it through rebind, as a
  // plain assignment would leak or over-release.
  SurfaceImpl* renderTarget_ = nullptr;
  TextureImpl* textures_[3] = {};
  SamplerState samplers_[3];
  VertexBufferImpl* stream_ = nullptr;
  UINT streamOffset_ = 0;
  UINT streamStride_ = 0;
  PixelShaderImpl* shader_ = nullptr;
  float constants_[kPixelConstantRegisters][4] = {};
  DWORD fvf_ = 0;
  // Holds just the states that were set; a missing entry means the default.
  std::map<DWORD, DWORD> renderStates_;
  bool inScene_ = false;
};

// Works on the adapter list as it was at construction, so indices stay valid for the object's
// lifetime even if setAdapters runs later.
class Direct3D9Impl : public RefCounted<IDirect3D9Ex> {
 public:
  explicit Direct3D9Impl(bool ex) : ex_(ex), adapters_(currentAdapters()) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    D3D9_STANDIN_INJECT("QueryInterface IDirect3D9");
    // A factory from Direct3DCreate9 does not answer to the Ex interface, although the class
    // implements it.
    if (iid == IID_IDirect3D9 || iid == IID_IUnknown || (iid == IID_IDirect3D9Ex && ex_)) {
      AddRef();
      *out = static_cast<IDirect3D9Ex*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  UINT GetAdapterCount() override { return static_cast<UINT>(adapters_.size()); }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    D3D9_STANDIN_INJECT("GetDeviceCaps");
    if (!caps || adapter >= adapters_.size() || type != D3DDEVTYPE_HAL || adapters_[adapter].capsQueryFails)
      return D3DERR_INVALIDCALL;
    const AdapterConfig& a = adapters_[adapter];
    *caps = D3DCAPS9{D3DDEVTYPE_HAL, adapter, a.devCaps, a.pixelShaderVersion, 0xFFFE0300u, 16384, 16384};
    return D3D_OK;
  }

  // Separates two kinds of no: a bad adapter or device type is an invalid call, while a pair the
  // adapter cannot convert is D3DERR_NOTAVAILABLE. RGB to RGB is supported on every adapter.
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override {
    if (adapter >= adapters_.size() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!isRgbFormat(target)) return D3DERR_NOTAVAILABLE;
    const AdapterConfig& a = adapters_[adapter];
    if (isRgbFormat(source)) return D3D_OK;
    if (source == D3DFMT_NV12 && a.nv12Conversion) return D3D_OK;
    if (source == D3DFMT_P010 && a.p010Conversion) return D3D_OK;
    return D3DERR_NOTAVAILABLE;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override {
    D3D9_STANDIN_INJECT("CreateDevice");
    DeviceImpl* made = nullptr;
    const HRESULT hr = make(adapter, type, focusWindow, flags, params, false, &made);
    if (SUCCEEDED(hr)) *device = made;
    return hr;
  }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    D3D9_STANDIN_INJECT("GetAdapterIdentifier");
    if (!identifier || adapter >= adapters_.size()) return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "vantel_d3d9_standin");
    // snprintf cuts a description longer than 511 characters and still terminates it.
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                  adapters_[adapter].description.c_str());
    // Display names count from 1, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    return D3D_OK;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         D3DDISPLAYMODEEX* fullscreen, IDirect3DDevice9Ex** device) override {
    D3D9_STANDIN_INJECT("CreateDeviceEx");
    // Needs a factory made by Direct3DCreate9Ex. A full-screen mode is refused because devices are
    // windowed only.
    if (!ex_ || fullscreen) return D3DERR_INVALIDCALL;
    DeviceImpl* made = nullptr;
    const HRESULT hr = make(adapter, type, focusWindow, flags, params, true, &made);
    if (SUCCEEDED(hr)) *device = made;
    return hr;
  }

 private:
  // Common path of CreateDevice and CreateDeviceEx, which differ in the ex flag. That flag later
  // decides which interfaces the device offers and whether Reset insists on released resources.
  HRESULT make(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags, D3DPRESENT_PARAMETERS* params, bool ex,
               DeviceImpl** device) {
    if (!device || !params || adapter >= adapters_.size() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    // The device window wins; the focus window is used when none is given, and whichever is chosen
    // must exist.
    const HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
    if (!params->Windowed || !window::IsWindow(window)) return D3DERR_INVALIDCALL;
    auto state = std::make_shared<DeviceState>();
    // A copy, so the device can outlive the factory that made it.
    state->adapter = adapters_[adapter];
    state->adapterIndex = adapter;
    state->ex = ex;
    *device = new DeviceImpl(state, D3DDEVICE_CREATION_PARAMETERS{adapter, type, focusWindow, flags}, *params);
    return D3D_OK;
  }

  bool ex_;
  std::vector<AdapterConfig> adapters_;
};

}  // namespace

// Yields null for a null device or one of another implementation; callers must check.
DeviceState* deviceStateOf(IDirect3DDevice9* device) {
  auto* impl = dynamic_cast<DeviceImpl*>(device);
  return impl ? &impl->state() : nullptr;
}

}  // namespace detail

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // This call returns a pointer, so an injected code can only show up as null. The version is
  // tested first, so a wrong version does not use up an injected failure.
  if (sdkVersion != D3D_SDK_VERSION || FAILED(takeInjectedFailure("Direct3DCreate9"))) return nullptr;
  return new detail::Direct3D9Impl(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out) {
  D3D9_STANDIN_INJECT("Direct3DCreate9Ex");
  if (!out || sdkVersion != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *out = new detail::Direct3D9Impl(true);
  return D3D_OK;
}

// Memory released here has to come from the malloc family; null is allowed.
void CoTaskMemFree(void* memory) { std::free(memory); }

// Puts the device into the lost condition until a Reset succeeds. A null or foreign device is
// ignored.
void loseDevice(IDirect3DDevice9* device) {
  if (auto* state = detail::deviceStateOf(device)) state->condition.store(detail::DeviceCondition::Lost);
}

// The count that stops Reset on a plain device while it is above 0. A null or foreign device
// reports 0.
int liveDefaultPoolResources(IDirect3DDevice9* device) {
  auto* state = detail::deviceStateOf(device);
  return state ? state->defaultPoolResources.load() : 0;
}

}  // namespace platform::d3d9
