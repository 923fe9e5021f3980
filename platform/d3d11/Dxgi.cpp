// DXGI factories, adapters and outputs of the configured machine.
#include <algorithm>
#include <new>

#include "platform/d3d11/Objects.h"

namespace platform::d3d11 {
namespace detail {
namespace {

// Cuts the text to N - 1 units and fills the rest of the array with zeros, so the result is always
// terminated and no old content stays behind. With N = 32, a text of 40 units keeps its first 31.
template <size_t N>
void copyText(const std::u16string& text, WCHAR (&out)[N]) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, out);
  std::fill(out + n, out + N, u'\0');
}

// An output holds a copy of its configuration and an owning reference to its adapter, so the
// adapter outlives every output handed out, even after the caller has released it.
class OutputImpl final : public RefCounted<IDXGIOutput6> {
 public:
  OutputImpl(const OutputConfig& config, IDXGIAdapter* parent) : config_(config), parent_(parent) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The class implements IDXGIOutput6 in every case, but answers for it only when the
    // configuration says so; otherwise the caller gets E_NOINTERFACE and has to do without
    // GetDesc1.
    const bool answers = iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIOutput ||
                         (iid == IID_IDXGIOutput6 && config_.output6);
    // The cast comes before the conversion to void*, which drops the type: the caller reads the
    // pointer back as an interface, so it must be the interface's address.
    return answerQuery(answers, this, static_cast<IDXGIOutput6*>(this), out);
  }
  HRESULT GetParent(REFIID iid, void** parent) override {
    if (!parent) return E_INVALIDARG;
    return parent_->QueryInterface(iid, parent);
  }
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC{};
    copyText(config_.deviceName, desc->DeviceName);
    desc->DesktopCoordinates = config_.desktop;
    desc->AttachedToDesktop = 1;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    return S_OK;
  }
  HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc) override {
    // The injected failure is taken before the argument is looked at, so it also wins over a null
    // desc, and the caller's structure stays untouched.
    if (const HRESULT hr = takeInjectedFailure("GetDesc1"); FAILED(hr)) return hr;
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC1{};
    copyText(config_.deviceName, desc->DeviceName);
    desc->DesktopCoordinates = config_.desktop;
    desc->AttachedToDesktop = 1;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    // Only the G2084 P2020 colour space counts as HDR: it reports 10 bits and a peak of 1000, any
    // other 8 bits and 270.
    const bool hdr = config_.colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    desc->BitsPerColor = hdr ? 10 : 8;
    desc->ColorSpace = config_.colorSpace;
    desc->MaxLuminance = hdr ? 1000.0f : 270.0f;
    return S_OK;
  }

 private:
  OutputConfig config_;
  Ref<IDXGIAdapter> parent_;
};

// An adapter is one entry of the machine's list: a copy of the configuration and its index. The
// parent may be null, unlike an output's, and GetParent then makes a factory on demand.
class AdapterImpl final : public RefCounted<IDXGIAdapter1> {
 public:
  AdapterImpl(const AdapterConfig& config, UINT index, IDXGIFactory1* parent)
      : config_(config), index_(index), parent_(parent) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    const bool answers =
        iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIAdapter || iid == IID_IDXGIAdapter1;
    return answerQuery(answers, this, static_cast<IDXGIAdapter1*>(this), out);
  }
  HRESULT GetParent(REFIID iid, void** parent) override {
    if (const HRESULT hr = takeInjectedFailure("GetParent"); FAILED(hr)) return hr;
    if (!parent) return E_INVALIDARG;
    // An adapter reached from a device gets a factory of the machine as it is now.
    if (!parent_) return makeFactory(iid, parent);
    return parent_->QueryInterface(iid, parent);
  }
  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    if (const HRESULT hr = takeInjectedFailure("EnumOutputs"); FAILED(hr)) return hr;
    if (!output) return E_INVALIDARG;
    *output = nullptr;
    // The index one past the last output ends a caller's enumeration loop. With two outputs, 0 and
    // 1 succeed and 2 gives DXGI_ERROR_NOT_FOUND, with *output already null.
    if (index >= config_.outputs.size()) return DXGI_ERROR_NOT_FOUND;
    // Both the allocation and the copy of the configuration's strings can throw, and no exception
    // may cross a COM method. The new output starts with one reference, which passes to the
    // caller.
    try {
      *output = new OutputImpl(config_.outputs[index], this);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    if (const HRESULT hr = takeInjectedFailure("GetDesc1"); FAILED(hr)) return hr;
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC1{};
    copyText(config_.description, desc->Description);
    desc->VendorId = config_.vendorId;
    desc->DeviceId = config_.deviceId;
    // 256 shifted by 20 is 268435456 bytes, or 256 MiB.
    desc->DedicatedVideoMemory = 256u << 20;
    // Derived from the index alone, so adapters of one factory differ (index 2 gives 0x1002) and
    // the same index gives the same LUID from any factory.
    desc->AdapterLuid = LUID{0x1000 + index_, 0};
    return S_OK;
  }

  const AdapterConfig& config() const { return config_; }
  UINT index() const { return index_; }

 private:
  AdapterConfig config_;
  UINT index_;
  Ref<IDXGIFactory1> parent_;
};

// A factory keeps the adapter list it was built with. Later changes to the machine show only in a
// new factory, so indices stay stable while one is being enumerated.
class FactoryImpl final : public RefCounted<IDXGIFactory2> {
 public:
  FactoryImpl(bool version2, std::vector<AdapterConfig> adapters)
      : version2_(version2), adapters_(std::move(adapters)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    const bool answers = iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGIFactory ||
                         iid == IID_IDXGIFactory1 || (iid == IID_IDXGIFactory2 && version2_);
    return answerQuery(answers, this, static_cast<IDXGIFactory2*>(this), out);
  }
  // A factory is the root of the object tree, so there is no parent to return whatever the
  // interface asked for.
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
    if (const HRESULT hr = takeInjectedFailure("CreateSwapChain"); FAILED(hr)) return hr;
    if (!desc || !swapChain) return DXGI_ERROR_INVALID_CALL;
    *swapChain = nullptr;
    // A null device never reaches deviceImplOf, and a foreign one comes back as null; both end in
    // DXGI_ERROR_INVALID_CALL with *swapChain cleared.
    DeviceImpl* impl = device ? deviceImplOf(device) : nullptr;
    if (!impl) return DXGI_ERROR_INVALID_CALL;
    return makeSwapChain(coreOf(impl), *desc, swapChain);
  }
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
    if (const HRESULT hr = takeInjectedFailure("EnumAdapters1"); FAILED(hr)) return hr;
    if (!adapter) return E_INVALIDARG;
    *adapter = nullptr;
    if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = makeAdapter(adapters_[index], index, this);
    return *adapter ? S_OK : E_OUTOFMEMORY;
  }

 private:
  bool version2_;
  std::vector<AdapterConfig> adapters_;
};

}  // namespace

// The caller owns the single reference of the result. A null return means the object could not be
// allocated, which EnumAdapters1 turns into E_OUTOFMEMORY.
IDXGIAdapter1* makeAdapter(const AdapterConfig& config, UINT index, IDXGIFactory1* parent) {
  return new (std::nothrow) AdapterImpl(config, index, parent);
}

// The cast yields null for a null adapter as well as for another implementation, and config and
// index are then left as they were. On success both must point to storage.
bool adapterIdentity(IDXGIAdapter* adapter, AdapterConfig* config, UINT* index) {
  auto* impl = dynamic_cast<AdapterImpl*>(adapter);
  if (!impl) return false;
  *config = impl->config();
  *index = impl->index();
  return true;
}

HRESULT makeFactory(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto* factory = new (std::nothrow) FactoryImpl(machineHasFactory2(), machineAdapters());
  if (!factory) return E_OUTOFMEMORY;
  // The factory starts at one reference and a successful query makes it two. The Release below
  // leaves the caller's one, or destroys the factory when the interface was refused.
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

}  // namespace detail

HRESULT CreateDXGIFactory1(REFIID iid, void** factory) {
  // Checked here and not in makeFactory, so a failure injected under this name does not hit an
  // adapter's GetParent.
  if (const HRESULT hr = takeInjectedFailure("CreateDXGIFactory1"); FAILED(hr)) return hr;
  return detail::makeFactory(iid, factory);
}

}  // namespace platform::d3d11
