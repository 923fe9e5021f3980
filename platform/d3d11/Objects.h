// Implementation classes of the stand-in (private to this library).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/DXGI.h"
#include "platform/d3d11/Formats.h"
#include "platform/d3d11/Sampler.h"
#include "platform/d3d11/ShaderPrograms.h"
#include "platform/d3d11/StandIn.h"
#include "platform/raster/AlignedBytes.h"

namespace platform::d3d11::detail {

template <class Interface>
class RefCounted : public Interface {
 public:
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  uint32_t references() const { return refs_.load(); }

 private:
  std::atomic<uint32_t> refs_{1};
};

// An owning reference to a stand-in object (bindings, parents).
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes a new reference.
  explicit Ref(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref& operator=(const Ref& other) {
    Ref copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }
  // Adopts a reference the caller already holds.
  static Ref adopt(T* object) {
    Ref r;
    r.object_ = object;
    return r;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// What a device shares with everything made on it. Objects keep this, not the
// device, so that releasing the device ends its context and bindings.
struct DeviceCore {
  AdapterConfig adapter;
  UINT adapterIndex = 0;
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_1;
  std::recursive_mutex lock;
  std::atomic<bool> multithreadProtected{false};
  std::atomic<HRESULT> pendingRemoval{S_OK};
  std::atomic<HRESULT> removedReason{S_OK};
  // Guards the fills and copies its textures keep pending (TextureImpl).
  std::mutex pendingLock;

  bool removed() const { return removedReason.load() != S_OK; }
  // The failure a call named `call` meets: the removal, else an injected one.
  HRESULT check(std::string_view call) const {
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return takeInjectedFailure(call);
  }
  UINT formatSupport(DXGI_FORMAT format) const;
  // The device lock while multithread protection is on.
  std::unique_lock<std::recursive_mutex> guard() {
    return multithreadProtected.load() ? std::unique_lock(lock) : std::unique_lock<std::recursive_mutex>();
  }
};
using CorePtr = std::shared_ptr<DeviceCore>;

class TextureImpl final : public RefCounted<ID3D11Texture2D> {
 public:
  // Throws std::bad_alloc when the memory cannot be had.
  TextureImpl(CorePtr core, const D3D11_TEXTURE2D_DESC& desc);
  ~TextureImpl() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  const CorePtr& core() const { return core_; }
  UINT pitch() const { return pitch_; }
  UINT rows() const { return rows_; }
  size_t subresourceBytes() const { return static_cast<size_t>(pitch_) * rows_; }
  // A subresource's bytes for writing: pending work is made first, and the
  // pending copies other textures hold of this one are made before it
  // changes.
  uint8_t* subresource(UINT index) {
    makePending(true);
    releaseCopies();
    return bytes_.data() + index * subresourceBytes();
  }
  // A subresource's bytes for reading.
  const uint8_t* readSubresource(UINT index) {
    makePending(true);
    return bytes_.data() + index * subresourceBytes();
  }
  // How a view's plane is taken: for reading, for writing, or for a draw
  // that writes every pixel it covers and makes a pending fill around them.
  enum class Access { Read, Write, Draw };
  // One plane of one array slice, as a view or a draw reads it.
  PlaneView plane(UINT slice, int planeIndex, TexelLayout layout, Access access = Access::Read);
  std::vector<bool>& mapped() { return mapped_; }

  // A clear of the whole of a one-slice texture of 32-bit texels is kept as
  // a fill still to be made, with the texel's four bytes as stored:
  // whoever takes the bytes next makes it, except a draw that writes every
  // pixel it covers, which fills only around them and then forgets the
  // fill. False when the texture does not keep fills (the caller fills at
  // once).
  bool deferFill(const uint8_t texel[4]);
  bool pendingFill(uint8_t texel[4]) const;
  void forgetFill();
  // A draw that copies a whole one-slice B8G8R8A8 texture of the same size
  // onto this one texel for texel is kept as a copy still to be made, the
  // same way; a change of the source makes it first. A swap chain presents
  // the source itself, and a discarded back buffer forgets the copy (its
  // contents are undefined after Present). False when the textures do not
  // keep copies (the caller draws).
  bool deferCopy(TextureImpl& source);
  TextureImpl* pendingCopy();
  void forgetCopy();

 private:
  // Pending work, guarded by the device's pendingLock.
  void makePending(bool fill);
  void releaseCopies();
  void copyFromSourceLocked();
  void detachCopyLocked();
  bool keepsPendingWork() const;

  CorePtr core_;
  D3D11_TEXTURE2D_DESC desc_;
  UINT pitch_;
  UINT rows_;
  raster::AlignedBytes bytes_;
  std::vector<bool> mapped_;
  std::atomic<bool> fillPending_{false};
  uint8_t fillTexel_[4] = {};
  std::atomic<TextureImpl*> copySource_{nullptr};
  std::vector<TextureImpl*> copies_;  // textures holding a pending copy of this one
  std::atomic<bool> hasCopies_{false};
};

class BufferImpl final : public RefCounted<ID3D11Buffer> {
 public:
  BufferImpl(CorePtr core, const D3D11_BUFFER_DESC& desc);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void GetDesc(D3D11_BUFFER_DESC* desc) override;

  const D3D11_BUFFER_DESC& desc() const { return desc_; }
  const CorePtr& core() const { return core_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  bool mapped = false;

 private:
  CorePtr core_;
  D3D11_BUFFER_DESC desc_;
  std::vector<uint8_t> bytes_;
};

// A view of one plane of one array slice of a texture.
template <class Interface, class Desc>
class TextureView final : public RefCounted<Interface> {
 public:
  TextureView(TextureImpl* texture, const Desc& desc, UINT slice, int plane, TexelLayout layout)
      : texture_(texture), desc_(desc), slice_(slice), plane_(plane), layout_(layout) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void GetResource(ID3D11Resource** resource) override {
    if (!resource) return;
    texture_->AddRef();
    *resource = texture_.get();
  }
  void GetDesc(Desc* desc) override {
    if (desc) *desc = desc_;
  }
  TextureImpl* texture() const { return texture_.get(); }
  const CorePtr& core() const { return texture_->core(); }
  PlaneView plane(TextureImpl::Access access = TextureImpl::Access::Read) const {
    return texture_->plane(slice_, plane_, layout_, access);
  }
  UINT slice() const { return slice_; }
  int planeIndex() const { return plane_; }
  TexelLayout layout() const { return layout_; }

 private:
  Ref<TextureImpl> texture_;
  Desc desc_;
  UINT slice_;
  int plane_;
  TexelLayout layout_;
};
using ShaderResourceViewImpl = TextureView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using RenderTargetViewImpl = TextureView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
template <>
HRESULT ShaderResourceViewImpl::QueryInterface(REFIID iid, void** out);
template <>
HRESULT RenderTargetViewImpl::QueryInterface(REFIID iid, void** out);

// A state object: its description, as created.
template <class Interface, class Value>
class StateObject final : public RefCounted<Interface> {
 public:
  StateObject(CorePtr core, const Value& value) : core_(std::move(core)), value_(value) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void GetDesc(Value* desc) override {
    if (desc) *desc = value_;
  }
  const Value& value() const { return value_; }
  const CorePtr& core() const { return core_; }

 private:
  CorePtr core_;
  Value value_;
};
using SamplerStateImpl = StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;
using RasterizerStateImpl = StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using BlendStateImpl = StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
extern template class StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;
extern template class StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
extern template class StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;

template <class Interface>
class ShaderObject final : public RefCounted<Interface> {
 public:
  ShaderObject(CorePtr core, ShaderProgram program) : core_(std::move(core)), program_(program) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ShaderProgram program() const { return program_; }
  const CorePtr& core() const { return core_; }

 private:
  CorePtr core_;
  ShaderProgram program_;
};
using VertexShaderImpl = ShaderObject<ID3D11VertexShader>;
using PixelShaderImpl = ShaderObject<ID3D11PixelShader>;
extern template class ShaderObject<ID3D11VertexShader>;
extern template class ShaderObject<ID3D11PixelShader>;

// Where the pass-through vertex shader finds its inputs in a vertex.
struct VertexFormat {
  UINT positionOffset = 0;
  UINT texcoordOffset = 12;
};

class InputLayoutImpl final : public RefCounted<ID3D11InputLayout> {
 public:
  InputLayoutImpl(CorePtr core, VertexFormat format) : core_(std::move(core)), format_(format) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  const VertexFormat& format() const { return format_; }
  const CorePtr& core() const { return core_; }

 private:
  CorePtr core_;
  VertexFormat format_;
};

// The pipeline state of an immediate context.
struct PipelineState {
  Ref<RenderTargetViewImpl> renderTarget;
  D3D11_VIEWPORT viewport{};
  bool viewportSet = false;
  Ref<ShaderResourceViewImpl> resources[D3D11_STANDIN_SHADER_RESOURCE_SLOTS];
  Ref<SamplerStateImpl> samplers[D3D11_STANDIN_SAMPLER_SLOTS];
  Ref<BufferImpl> constantBuffers[D3D11_STANDIN_CONSTANT_BUFFER_SLOTS];
  Ref<VertexShaderImpl> vertexShader;
  Ref<PixelShaderImpl> pixelShader;
  Ref<InputLayoutImpl> inputLayout;
  Ref<BufferImpl> vertexBuffer;
  UINT vertexStride = 0;
  UINT vertexOffset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  Ref<RasterizerStateImpl> rasterizer;
  Ref<BlendStateImpl> blend;
};

// Draws with the bound pipeline (Context.cpp).
void drawWithPipeline(const PipelineState& state, UINT vertexCount, UINT startVertex);

// The device of a stand-in device interface, or null for a foreign object.
class DeviceImpl;
DeviceImpl* deviceImplOf(IUnknown* device);
const CorePtr& coreOf(DeviceImpl* device);

// A new DXGI factory of the current machine, or the failure.
HRESULT makeFactory(REFIID iid, void** out);
// An adapter object for a device's DXGI face (its parent is a new factory).
IDXGIAdapter1* makeAdapter(const AdapterConfig& config, UINT index, IDXGIFactory1* parent);
// The configuration and index of a stand-in adapter; false for a foreign one.
bool adapterIdentity(IDXGIAdapter* adapter, AdapterConfig* config, UINT* index);
// Whether the current machine answers IDXGIFactory2.
bool machineHasFactory2();
// The adapters of the current machine.
std::vector<AdapterConfig> machineAdapters();

// Swap chains (SwapChain.cpp).
HRESULT makeSwapChain(const CorePtr& core, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out);

// The window records that swap chains keep for tests.
void recordSwapChain(HWND window, UINT bufferCount, DXGI_FORMAT format, UINT width, UINT height);
void recordColorSpace(HWND window, DXGI_COLOR_SPACE_TYPE colorSpace);
void recordMetadata(HWND window, DXGI_HDR_METADATA_TYPE type, const uint8_t* bytes, size_t size);
void recordPresent(HWND window, DXGI_FORMAT format, UINT width, UINT height, std::vector<uint8_t> pixels);

}  // namespace platform::d3d11::detail

namespace platform::d3d11::detail {

// QueryInterface's answer: a new reference to `face` of `object` when the id
// is one it answers.
inline HRESULT answerQuery(bool answers, IUnknown* object, void* face, void** out) {
  if (!out) return E_INVALIDARG;
  if (!answers) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  object->AddRef();
  *out = face;
  return S_OK;
}

}  // namespace platform::d3d11::detail
