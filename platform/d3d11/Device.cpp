// The Direct3D 11 device of the stand-in: object creation with the platform's
// checks, its multithread lock and DXGI face, and D3D11CreateDevice.
#include <cstring>
#include <new>

#include "platform/d3d11/Context.h"
#include "platform/d3d11/PixelPrograms.h"
#include "platform/d3d11/VideoFaces.h"

namespace platform::d3d11 {
namespace detail {
namespace {

// Raised by each DeviceImpl constructor and lowered by its destructor. It is atomic because
// devices may be made and released on different threads.
std::atomic<int> liveDeviceCount{0};

constexpr UINT kMaxTextureSide = 16384;
constexpr UINT kMaxArraySize = 2048;
// 4096 constants of four floats, 16 bytes each.
constexpr UINT kMaxConstantBuffer = 65536;
// As an element's offset it means "right after the element before"; CreateInputLayout works out
// the real offset.
constexpr UINT kAppendAligned = 0xFFFFFFFFu;

bool parseToken(const void* bytecode, SIZE_T length, ShaderToken* token) {
  if (!bytecode || length != sizeof(ShaderToken)) return false;
  std::memcpy(token, bytecode, sizeof *token);
  return token->tag == kShaderTokenTag && token->end == kShaderTokenEnd && token->model == kShaderModel40;
}

// The usages, bindings and CPU access the platform allows together.
bool usageFits(D3D11_USAGE usage, UINT bind, UINT cpu, bool initialData) {
  switch (usage) {
    case D3D11_USAGE_DEFAULT: return cpu == 0;
    // Nothing can write an immutable resource later, so its contents have to come with its
    // creation.
    case D3D11_USAGE_IMMUTABLE: return cpu == 0 && initialData;
    case D3D11_USAGE_DYNAMIC:
      // An exact comparison: write and read together (0x30000) is refused, as is no access at all.
      return cpu == D3D11_CPU_ACCESS_WRITE && !(bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DECODER));
    // Staging memory is for CPU copies only, so it takes no pipeline binding but needs some CPU
    // access.
    case D3D11_USAGE_STAGING: return bind == 0 && cpu != 0;
  }
  // Reached when a caller casts a number outside the enum to D3D11_USAGE.
  return false;
}

// Builds an implementation object and hands its first reference to the caller through the
// interface pointer. Running out of memory becomes a result code here, so that this exception does
// not cross the interface; the output is then null.
template <class Impl, class Interface, class... Args>
HRESULT make(Interface** out, Args&&... args) {
  try {
    *out = new Impl(std::forward<Args>(args)...);
    return S_OK;
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // namespace

// One object with several faces: the context, the lock, the DXGI face and the video face are
// members rather than separate allocations. The lock and DXGI faces forward their counting to the
// device, so a reference to either keeps all of it alive. The state that created objects also need
// sits in the shared core, which they hold instead of the device.
class DeviceImpl final : public RefCounted<ID3D11Device> {
 public:
  // The parameter is moved from first, so the context and video members must be given core_ and
  // not core, which is empty by then. The members receive this before construction has finished.
  explicit DeviceImpl(CorePtr core)
      : core_(std::move(core)), context_(this, core_), multithread_(this), dxgi_(this), video_(this, core_) {
    ++liveDeviceCount;
  }
  ~DeviceImpl() override {
    // Bound objects are let go in the destructor body, while the context and the core are still
    // whole, and before the device stops being counted as live.
    context_.releaseBindings();
    --liveDeviceCount;
  }

  const CorePtr& core() const { return core_; }

  // The lock and DXGI faces send their queries here, so each of them reaches the others. IUnknown
  // gives the same pointer whichever of them was asked, which COM requires for comparing
  // identities. IDXGIObject leads to the DXGI face.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_ID3D10Multithread) return answerQuery(true, this, &multithread_, out);
    if (iid == IID_IDXGIDevice || iid == IID_IDXGIObject) return answerQuery(true, this, &dxgi_, out);
    if (iid == IID_ID3D11VideoDevice) return answerQuery(true, this, &video_, out);
    const bool answers = iid == IID_IUnknown || iid == IID_ID3D11Device;
    return answerQuery(answers, this, static_cast<ID3D11Device*>(this), out);
  }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       ID3D11Buffer** buffer) override {
    // A failure from the core's check comes before any judgement of the arguments; the other
    // creation methods keep the same order.
    if (const HRESULT hr = core_->check("CreateBuffer"); FAILED(hr)) return hr;
    if (!desc || !buffer || desc->ByteWidth == 0) return E_INVALIDARG;
    if (!usageFits(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr)) return E_INVALIDARG;
    // Constant buffers are made of 16-byte registers: a ByteWidth of 32 passes, 20 is refused.
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) &&
        (desc->ByteWidth % 16 != 0 || desc->ByteWidth > kMaxConstantBuffer))
      return E_INVALIDARG;
    if (initialData && !initialData->pSysMem) return E_INVALIDARG;
    ID3D11Buffer* made = nullptr;
    if (const HRESULT hr = make<BufferImpl>(&made, core_, *desc); FAILED(hr)) return hr;
    // Copies ByteWidth bytes, so the caller's memory must hold at least that many.
    if (initialData) std::memcpy(static_cast<BufferImpl*>(made)->bytes().data(), initialData->pSysMem, desc->ByteWidth);
    *buffer = made;
    return S_OK;
  }

  // All checks of the description run before anything is allocated. The texture is filled while
  // only the local pointer knows it, and the output is written last, so a refused call leaves the
  // caller's pointer as it was.
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture2D** texture) override {
    if (const HRESULT hr = core_->check("CreateTexture2D"); FAILED(hr)) return hr;
    if (!desc || !texture) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& d = *desc;
    if (d.Width < 1 || d.Height < 1 || d.Width > kMaxTextureSide || d.Height > kMaxTextureSide) return E_INVALIDARG;
    // The stand-in keeps one MIP level and no multisampling.
    if (d.MipLevels != 1 || d.ArraySize < 1 || d.ArraySize > kMaxArraySize || d.SampleDesc.Count != 1)
      return E_INVALIDARG;
    // A planar format has one chroma sample for each 2x2 block of pixels, so neither side may be
    // odd. The OR tests both at once: 640 | 481 has its lowest bit set and fails.
    if (!isTextureFormat(d.Format) || (isPlanar(d.Format) && ((d.Width | d.Height) & 1))) return E_INVALIDARG;
    if (!usageFits(d.Usage, d.BindFlags, d.CPUAccessFlags, initialData != nullptr)) return E_INVALIDARG;
    // What a format may be used for depends on the core's support bits, so a binding valid on one
    // configured adapter can be refused on another.
    const UINT support = core_->formatSupport(d.Format);
    if (!(support & D3D11_FORMAT_SUPPORT_TEXTURE2D)) return E_INVALIDARG;
    if ((d.BindFlags & D3D11_BIND_RENDER_TARGET) && !(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET))
      return E_INVALIDARG;
    if ((d.BindFlags & D3D11_BIND_SHADER_RESOURCE) && !(support & D3D11_FORMAT_SUPPORT_SHADER_SAMPLE))
      return E_INVALIDARG;
    if ((d.BindFlags & D3D11_BIND_DECODER) && !(support & D3D11_FORMAT_SUPPORT_DECODER_OUTPUT)) return E_INVALIDARG;
    // Refuses all other bindings, such as a vertex buffer's, which make no sense for a texture
    // here.
    if ((d.BindFlags & ~(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DECODER)) != 0)
      return E_INVALIDARG;
    ID3D11Texture2D* made = nullptr;
    if (const HRESULT hr = make<TextureImpl>(&made, core_, d); FAILED(hr)) return hr;
    auto* impl = static_cast<TextureImpl*>(made);
    if (initialData) {
      const UINT bytes = rowBytes(d.Format, d.Width), rows = rowCount(d.Format, d.Height);
      // The initial data is an array with one entry per slice: a texture with an ArraySize of 3
      // reads three entries.
      for (UINT slice = 0; slice < d.ArraySize; ++slice) {
        const D3D11_SUBRESOURCE_DATA& init = initialData[slice];
        if (!init.pSysMem || init.SysMemPitch < bytes) {
          // The texture already exists but the caller has no pointer to it, so it must be released
          // here or it would leak.
          made->Release();
          return E_INVALIDARG;
        }
        // Copied row by row because the two pitches may differ. A BGRA row of 100 pixels has 400
        // bytes; with a SysMemPitch of 512, row 2 is read from byte 1024 and the 112 bytes of
        // padding after each row are skipped.
        for (UINT y = 0; y < rows; ++y)
          std::memcpy(impl->subresource(slice) + static_cast<size_t>(y) * impl->pitch(),
                      static_cast<const uint8_t*>(init.pSysMem) + static_cast<size_t>(y) * init.SysMemPitch, bytes);
      }
    }
    *texture = made;
    return S_OK;
  }

  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override {
    if (const HRESULT hr = core_->check("CreateShaderResourceView"); FAILED(hr)) return hr;
    // Null for a null resource and for a buffer alike, so the next test covers both.
    auto* texture = dynamic_cast<TextureImpl*>(resource);
    // Comparing the cores refuses a texture made by another device.
    if (!texture || texture->core() != core_ || !view || !(texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE))
      return E_INVALIDARG;
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    UINT slice = 0;
    if (desc) {
      d = *desc;
      if (d.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) {
        if (d.Texture2DArray.MostDetailedMip != 0 || d.Texture2DArray.ArraySize != 1) return E_INVALIDARG;
        slice = d.Texture2DArray.FirstArraySlice;
      } else if (d.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D || d.Texture2D.MostDetailedMip != 0) {
        return E_INVALIDARG;
      }
    } else {
      // Without a description the view takes the texture's own format and its first slice.
      d.Format = texture->desc().Format;
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      d.Texture2D.MipLevels = 1;
    }
    int plane = 0;
    // Matches the view's format with the texture's and finds the plane it sees: on NV12, R8 is the
    // luma and R8G8 the chroma. A pair that does not fit gives None.
    const TexelLayout layout = viewLayout(texture->desc().Format, d.Format, &plane);
    if (layout == TexelLayout::None || slice >= texture->desc().ArraySize) return E_INVALIDARG;
    return make<ShaderResourceViewImpl>(view, texture, d, slice, plane, layout);
  }

  // Follows the same path as CreateShaderResourceView, but asks for the render-target binding and
  // reads the render-target union. The two should be changed together.
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override {
    if (const HRESULT hr = core_->check("CreateRenderTargetView"); FAILED(hr)) return hr;
    auto* texture = dynamic_cast<TextureImpl*>(resource);
    if (!texture || texture->core() != core_ || !view || !(texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET))
      return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    UINT slice = 0;
    if (desc) {
      d = *desc;
      if (d.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
        if (d.Texture2DArray.MipSlice != 0 || d.Texture2DArray.ArraySize != 1) return E_INVALIDARG;
        slice = d.Texture2DArray.FirstArraySlice;
      } else if (d.ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || d.Texture2D.MipSlice != 0) {
        return E_INVALIDARG;
      }
    } else {
      d.Format = texture->desc().Format;
      d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
    int plane = 0;
    const TexelLayout layout = viewLayout(texture->desc().Format, d.Format, &plane);
    if (layout == TexelLayout::None || slice >= texture->desc().ArraySize) return E_INVALIDARG;
    return make<RenderTargetViewImpl>(view, texture, d, slice, plane, layout);
  }

  // Builds the two offsets needed to read vertices for the pass-through shader. The elements may
  // come in either order, but both must be there and any other element fails the call; a count of
  // 0 therefore fails too. If a semantic is repeated, the last one counts.
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                            ID3D11InputLayout** layout) override {
    if (const HRESULT hr = core_->check("CreateInputLayout"); FAILED(hr)) return hr;
    ShaderToken token{};
    if (!elements || !layout || !parseToken(bytecode, length, &token) ||
        token.program != ShaderProgram::PassThroughVertex)
      return E_INVALIDARG;
    // The pass-through shader reads POSITION (three floats) and TEXCOORD (two)
    // from slot 0.
    bool position = false, texcoord = false;
    VertexFormat format;
    UINT next = 0;
    for (UINT i = 0; i < count; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      if (!e.SemanticName || e.InputSlot != 0 || e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA) return E_INVALIDARG;
      // With both offsets set to append, POSITION lands at 0 and moves next to 12, then TEXCOORD
      // lands at 12 and moves it to 20. An explicit offset also moves next, so a later appended
      // element follows it.
      const UINT offset = e.AlignedByteOffset == kAppendAligned ? next : e.AlignedByteOffset;
      if (std::strcmp(e.SemanticName, "POSITION") == 0 && e.SemanticIndex == 0 &&
          e.Format == DXGI_FORMAT_R32G32B32_FLOAT) {
        format.positionOffset = offset;
        position = true;
        next = offset + 12;
      } else if (std::strcmp(e.SemanticName, "TEXCOORD") == 0 && e.SemanticIndex == 0 &&
                 e.Format == DXGI_FORMAT_R32G32_FLOAT) {
        format.texcoordOffset = offset;
        texcoord = true;
        next = offset + 8;
      } else {
        return E_INVALIDARG;
      }
    }
    // Only past this test are both offsets known to have been set.
    if (!position || !texcoord) return E_INVALIDARG;
    return make<InputLayoutImpl>(layout, core_, format);
  }

  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                             ID3D11VertexShader** shader) override {
    if (const HRESULT hr = core_->check("CreateVertexShader"); FAILED(hr)) return hr;
    ShaderToken token{};
    // A valid token is not enough: one that names a pixel program is refused here, as
    // CreatePixelShader refuses the vertex program.
    if (!shader || !parseToken(bytecode, length, &token) || token.program != ShaderProgram::PassThroughVertex)
      return E_INVALIDARG;
    return make<VertexShaderImpl>(shader, core_, token.program);
  }

  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                            ID3D11PixelShader** shader) override {
    if (const HRESULT hr = core_->check("CreatePixelShader"); FAILED(hr)) return hr;
    ShaderToken token{};
    if (!shader || !parseToken(bytecode, length, &token) || !isPixelProgram(token.program)) return E_INVALIDARG;
    return make<PixelShaderImpl>(shader, core_, token.program);
  }

  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
    if (const HRESULT hr = core_->check("CreateBlendState"); FAILED(hr)) return hr;
    if (!desc || !state || desc->AlphaToCoverageEnable || desc->IndependentBlendEnable) return E_INVALIDARG;
    const auto& rt = desc->RenderTarget[0];
    auto known = [](D3D11_BLEND b) {
      return b == D3D11_BLEND_ZERO || b == D3D11_BLEND_ONE || b == D3D11_BLEND_SRC_ALPHA ||
             b == D3D11_BLEND_INV_SRC_ALPHA;
    };
    // Factors and operations matter only while blending is on, so a description that is all zeros
    // but for its write mask is accepted.
    if (rt.BlendEnable &&
        (!known(rt.SrcBlend) || !known(rt.DestBlend) || !known(rt.SrcBlendAlpha) || !known(rt.DestBlendAlpha) ||
         rt.BlendOp != D3D11_BLEND_OP_ADD || rt.BlendOpAlpha != D3D11_BLEND_OP_ADD))
      return E_INVALIDARG;
    return make<BlendStateImpl>(state, core_, *desc);
  }

  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override {
    if (const HRESULT hr = core_->check("CreateRasterizerState"); FAILED(hr)) return hr;
    // The range test on CullMode also catches 0, the value in a description the caller only
    // zeroed.
    if (!desc || !state || desc->FillMode != D3D11_FILL_SOLID || desc->CullMode < D3D11_CULL_NONE ||
        desc->CullMode > D3D11_CULL_BACK)
      return E_INVALIDARG;
    return make<RasterizerStateImpl>(state, core_, *desc);
  }

  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
    if (const HRESULT hr = core_->check("CreateSamplerState"); FAILED(hr)) return hr;
    // MIRROR and BORDER are refused at creation, so no sampler state carries a mode that is not
    // modelled.
    auto modelled = [](D3D11_TEXTURE_ADDRESS_MODE m) {
      return m == D3D11_TEXTURE_ADDRESS_WRAP || m == D3D11_TEXTURE_ADDRESS_CLAMP;
    };
    if (!desc || !state ||
        (desc->Filter != D3D11_FILTER_MIN_MAG_MIP_LINEAR && desc->Filter != D3D11_FILTER_MIN_MAG_MIP_POINT) ||
        !modelled(desc->AddressU) || !modelled(desc->AddressV) || desc->MinLOD > desc->MaxLOD)
      return E_INVALIDARG;
    return make<SamplerStateImpl>(state, core_, *desc);
  }

  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override {
    if (const HRESULT hr = core_->check("CheckFormatSupport"); FAILED(hr)) return hr;
    if (!support) return E_INVALIDARG;
    *support = core_->formatSupport(format);
    // An unsupported format writes 0 and fails as well, so callers may test either the result or
    // the bits.
    return *support ? S_OK : E_FAIL;
  }

  D3D_FEATURE_LEVEL GetFeatureLevel() override { return core_->featureLevel; }

  // Reads the reason without going through the core's check, so asking does not itself fail on a
  // removed device. removeDevice sets another field, pendingRemoval.
  HRESULT GetDeviceRemovedReason() override { return core_->removedReason.load(); }

  void GetImmediateContext(ID3D11DeviceContext** context) override {
    if (!context) return;
    // The context is a member of the device, so its new reference is counted on the device, which
    // then outlives the caller's use of the context.
    AddRef();
    *context = &context_;
  }

 private:
  // The lock face (ID3D10Multithread), counted with the device.
  class Multithread final : public ID3D10Multithread {
   public:
    // A plain pointer without a reference: the face lives inside the device, and counting it would
    // keep the device alive for good.
    explicit Multithread(DeviceImpl* device) : device_(device) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return device_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return device_->AddRef(); }
    uint32_t Release() override { return device_->Release(); }
    // Takes the lock whether or not protection is on, so each Enter needs its Leave on the same
    // thread.
    void Enter() override { device_->core_->lock.lock(); }
    void Leave() override { device_->core_->lock.unlock(); }
    BOOL SetMultithreadProtected(BOOL protect) override {
      // The exchange stores the new setting and fetches the old one in a single step, so two
      // threads changing it at once each learn the value they replaced.
      return device_->core_->multithreadProtected.exchange(protect != 0) ? 1 : 0;
    }
    BOOL GetMultithreadProtected() override { return device_->core_->multithreadProtected.load() ? 1 : 0; }

   private:
    DeviceImpl* device_;
  };

  // The DXGI face (IDXGIDevice), counted with the device.
  class DxgiDevice final : public IDXGIDevice {
   public:
    explicit DxgiDevice(DeviceImpl* device) : device_(device) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return device_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return device_->AddRef(); }
    uint32_t Release() override { return device_->Release(); }
    // The parent is the adapter. GetAdapter's reference is only temporary: the query takes its own
    // if it answers, and the temporary one is dropped in both cases.
    HRESULT GetParent(REFIID iid, void** parent) override {
      if (!parent) return E_INVALIDARG;
      IDXGIAdapter* adapter = nullptr;
      if (const HRESULT hr = GetAdapter(&adapter); FAILED(hr)) return hr;
      const HRESULT hr = adapter->QueryInterface(iid, parent);
      adapter->Release();
      return hr;
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override {
      if (const HRESULT hr = device_->core_->check("GetAdapter"); FAILED(hr)) return hr;
      if (!adapter) return E_INVALIDARG;
      // Makes a new adapter object on each call, so pointers from two calls differ even though
      // they describe the same adapter.
      IDXGIAdapter1* made = makeAdapter(device_->core_->adapter, device_->core_->adapterIndex, nullptr);
      if (!made) return E_OUTOFMEMORY;
      *adapter = made;
      return S_OK;
    }

   private:
    DeviceImpl* device_;
  };

  // Members are built in this order and destroyed in reverse: the core has to come first, because
  // the constructor passes it on to the context and the video face.
  CorePtr core_;
  ContextImpl context_;
  Multithread multithread_;
  DxgiDevice dxgi_;
  VideoDeviceFace video_;
};

// Null for a null pointer and for anything that is not the device object itself. The lock and DXGI
// faces are objects of their own class, so they give null too.
DeviceImpl* deviceImplOf(IUnknown* device) { return dynamic_cast<DeviceImpl*>(device); }

// The reference is valid only while the device lives; copy the pointer to keep the core for
// longer.
const CorePtr& coreOf(DeviceImpl* device) { return device->core(); }

}  // namespace detail

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void*, UINT,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  // Cleared before anything can fail, so a caller that ignores the result finds null and not an
  // old pointer.
  if (device) *device = nullptr;
  if (context) *context = nullptr;
  // An injected failure is taken before the arguments are judged, so it wins over E_INVALIDARG.
  if (const HRESULT hr = takeInjectedFailure("D3D11CreateDevice"); FAILED(hr)) return hr;
  if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  auto core = std::make_shared<detail::DeviceCore>();
  if (adapter) {
    // An explicit adapter needs the unknown driver type.
    if (driverType != D3D_DRIVER_TYPE_UNKNOWN || !detail::adapterIdentity(adapter, &core->adapter, &core->adapterIndex))
      return E_INVALIDARG;
  } else {
    const std::vector<AdapterConfig> adapters = detail::machineAdapters();
    // Without an adapter only the hardware type is accepted, and a machine configured with no
    // adapters cannot make a device.
    if (driverType != D3D_DRIVER_TYPE_HARDWARE || adapters.empty()) return E_INVALIDARG;
    core->adapter = adapters.front();
    core->adapterIndex = 0;
  }
  // Highest first, because the search below stops at the first level that fits.
  static constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                         D3D_FEATURE_LEVEL_10_0};
  // A null list replaces the caller's count as well, whatever it was.
  if (!levels) {
    levels = kDefaultLevels;
    levelCount = 3;
  }
  bool found = false;
  for (UINT i = 0; i < levelCount && !found; ++i) {
    // With a maximum of 10_1 (0xA100), 11_0 (0xB000) is passed over and 10_1 is taken. The
    // caller's order decides: a list that starts with 10_0 gets 10_0 even on an 11_0 adapter.
    if (levels[i] <= core->adapter.maxFeatureLevel) {
      core->featureLevel = levels[i];
      found = true;
    }
  }
  // The platform answers this for a level list the runtime cannot reach.
  if (!found) return E_INVALIDARG;
  if (level) *level = core->featureLevel;
  // The level has already been written, so a caller can learn what the adapter reaches without
  // making a device.
  if (!device && !context) return S_FALSE;
  detail::DeviceImpl* made = nullptr;
  try {
    made = new detail::DeviceImpl(core);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The new device starts with one reference and this adds a second. The first then goes to the
  // caller's device pointer.
  if (context) made->GetImmediateContext(context);
  if (device) {
    *device = made;
  } else {
    // With only a context wanted, the first reference is dropped and the context's own keeps the
    // device alive.
    made->Release();
  }
  return S_OK;
}

void removeDevice(ID3D11Device* device, HRESULT reason) {
  // Only records the reason as pending; a null or foreign device is ignored.
  if (auto* impl = detail::deviceImplOf(device)) impl->core()->pendingRemoval = reason;
}

bool multithreadProtected(ID3D11Device* device) {
  auto* impl = detail::deviceImplOf(device);
  // False when the pointer is not one of these devices, which looks the same as protection being
  // off.
  return impl && impl->core()->multithreadProtected.load();
}

// Counts devices until they are destroyed, so one that is held only through its context still
// counts.
int liveDevices() { return detail::liveDeviceCount.load(); }

}  // namespace platform::d3d11
