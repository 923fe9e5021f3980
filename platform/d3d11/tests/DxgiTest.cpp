// The DXGI side of the stand-in: the configured machine's factory, adapters
// and outputs, device creation on them, swap chains presenting into window
// surfaces with their colour space and HDR10 metadata, failure injection and
// device removal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/DXGI.h"
#include "platform/d3d11/StandIn.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

using namespace platform::d3d11;

namespace {

// Drives the software machine through its public D3D11 and DXGI calls and judges it by status
// codes, descriptors, window pixels and present records. A test first passes a MachineConfig to
// setMachine if it needs a special one, then gets a device from deviceOn and a chain from
// swapChain, and reads the outcome back with presentRecord or readSurface. The machine, the
// injected failures and the present records sit behind free functions and outlive a single test,
// so the fixture resets them after each one. Held owns one reference per variable and drops it at
// scope end, which makes declaration order decide release order.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  // Hands out the bare slot for an out parameter without releasing what it holds. Use it only
  // while p is null, or the old reference is lost.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  // Lends the pointer to a call without adding a reference; Held still releases it later.
  operator T*() const { return p; }
};

class DxgiTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the variable is in place before any window is created. The final
  // 1 replaces a value inherited from the environment.
  void SetUp() override { ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1); }
  // Runs even after a failed ASSERT. The body's Held locals are gone by then, so the tests' own
  // chain references are dropped before the windows are destroyed.
  void TearDown() override {
    resetMachine();
    clearInjectedFailures();
    clearPresentRecords();
    for (auto w : windows_) platform::window::destroyWindow(w);
  }

  // Remembers each handle for TearDown, so a test that stops early at an ASSERT still gets its
  // windows destroyed.
  HWND window(int w, int h) {
    windows_.push_back(platform::window::createWindow(w, h));
    return windows_.back();
  }

  // Picks the driver type to suit the adapter argument and lists 11_1 as the single level, so a
  // lesser adapter gives an error here instead of a weaker device.
  static HRESULT deviceOn(IDXGIAdapter* adapter, ID3D11Device** device, ID3D11DeviceContext** context = nullptr) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
    return D3D11CreateDevice(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                             D3D11_CREATE_DEVICE_VIDEO_SUPPORT, &level, 1, D3D11_SDK_VERSION, device, nullptr, context);
  }

  // A swap chain for the window, found the way a presenter finds its factory.
  static HRESULT swapChain(ID3D11Device* device, HWND w, UINT width, UINT height, IDXGISwapChain** chain) {
    Held<IDXGIDevice> dxgi;
    Held<IDXGIAdapter> adapter;
    Held<IDXGIFactory1> factory;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // returning HRESULT.
    EXPECT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
    EXPECT_EQ(dxgi->GetAdapter(&adapter), S_OK);
    EXPECT_EQ(adapter->GetParent(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC d{};
    // Width and height go through unchanged, so a caller can pass 0 to have the chain sized from
    // the window.
    d.BufferDesc = {width, height, {0, 0}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0};
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = w;
    d.Windowed = 1;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    return factory->CreateSwapChain(device, &d, chain);
  }

  vantel::testing::TempDir dir_;
  std::vector<HWND> windows_;
};

// Machines as tables: which factory answers, what each adapter and output
// says, on which adapter a device lands.
TEST_F(DxgiTest, TheConfiguredMachineIsWhatDxgiReports) {
  // A default machine already has one adapter, so the one pushed below gets index 1 and index 2 is
  // the first past the end.
  MachineConfig machine;
  machine.factory2 = false;
  AdapterConfig second;
  // The surrounding spaces are deliberate: the description has to come back untrimmed.
  second.description = u"  Second adapter  ";
  second.vendorId = 0x8086;
  second.deviceId = 0x3E92;
  // The last field of the second entry switches off IDXGIOutput6 for that output; the first entry
  // keeps the default, which offers it.
  second.outputs = {OutputConfig{u"\\\\.\\DISPLAY2", {1920, 0, 3840, 2160}, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020},
                    OutputConfig{u"\\\\.\\DISPLAY3", {0, 0, 800, 600}, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, false}};
  machine.adapters.push_back(second);
  setMachine(machine);

  Held<IDXGIFactory2> factory2;
  // The refused query must also leave the pointer null, as checked next; otherwise Held would
  // release something it never got.
  EXPECT_EQ(CreateDXGIFactory1(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2)), E_NOINTERFACE);
  EXPECT_EQ(factory2.p, nullptr);
  Held<IDXGIFactory1> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
  Held<IDXGIAdapter1> adapter, none;
  EXPECT_EQ(factory->EnumAdapters1(2, &none), DXGI_ERROR_NOT_FOUND);
  ASSERT_EQ(factory->EnumAdapters1(1, &adapter), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
  EXPECT_EQ(std::u16string(desc.Description), u"  Second adapter  ");
  EXPECT_EQ(desc.VendorId, 0x8086u);
  EXPECT_EQ(desc.DeviceId, 0x3E92u);

  struct Expected {
    RECT desktop;
    bool output6;
    DXGI_COLOR_SPACE_TYPE colorSpace;
  };
  // Rows stand in the same order as second.outputs, because the loop index selects both the output
  // and its expectation.
  const Expected outputs[] = {{{1920, 0, 3840, 2160}, true, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020},
                              {{0, 0, 800, 600}, false, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709}};
  // Makes one round more than there are outputs, so that index 2 proves where the enumeration
  // ends.
  for (UINT i = 0; i < 3; ++i) {
    Held<IDXGIOutput> output;
    if (i == 2) {
      EXPECT_EQ(adapter->EnumOutputs(i, &output), DXGI_ERROR_NOT_FOUND);
      break;
    }
    ASSERT_EQ(adapter->EnumOutputs(i, &output), S_OK);
    DXGI_OUTPUT_DESC od{};
    ASSERT_EQ(output->GetDesc(&od), S_OK);
    EXPECT_EQ(od.DesktopCoordinates.left, outputs[i].desktop.left);
    EXPECT_EQ(od.DesktopCoordinates.bottom, outputs[i].desktop.bottom);
    Held<IDXGIOutput6> output6;
    const HRESULT hr = output->QueryInterface(IID_IDXGIOutput6, reinterpret_cast<void**>(&output6));
    ASSERT_EQ(SUCCEEDED(hr), outputs[i].output6) << i;
    // output6 is null here, so the extended description below can't be read.
    if (!outputs[i].output6) continue;
    DXGI_OUTPUT_DESC1 od1{};
    ASSERT_EQ(output6->GetDesc1(&od1), S_OK);
    EXPECT_EQ(od1.ColorSpace, outputs[i].colorSpace);
  }

  // A device on the second adapter knows it; an explicit adapter needs the
  // unknown driver type, and the only level asked for must be reachable.
  Held<ID3D11Device> device;
  ASSERT_EQ(deviceOn(adapter, &device), S_OK);
  EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
  Held<IDXGIDevice> dxgi;
  Held<IDXGIAdapter> back;
  Held<IDXGIAdapter1> back1;
  ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
  ASSERT_EQ(dxgi->GetAdapter(&back), S_OK);
  // GetAdapter yields the base interface, and GetDesc1 needs the IDXGIAdapter1 face of the same
  // adapter.
  ASSERT_EQ(back->QueryInterface(IID_IDXGIAdapter1, reinterpret_cast<void**>(&back1)), S_OK);
  ASSERT_EQ(back1->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.DeviceId, 0x3E92u);
  Held<ID3D11Device> refused;
  // No feature levels are listed, so the refusal can only be about combining an explicit adapter
  // with the hardware type.
  EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &refused,
                              nullptr, nullptr),
            E_INVALIDARG);
  machine.adapters[0].maxFeatureLevel = D3D_FEATURE_LEVEL_11_0;
  setMachine(machine);
  // deviceOn insists on 11_1 and fails on an adapter capped at 11_0. The next call lists no levels
  // and gets 11_0. The slot is still null after each refusal, so it can be reused.
  EXPECT_EQ(deviceOn(nullptr, &refused), E_INVALIDARG);
  D3D_FEATURE_LEVEL level{};
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &refused,
                              &level, nullptr),
            S_OK);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
}

// Present shows back buffer 0 in the window; a 10-bit buffer is shown as
// 8-bit BGRA while the record keeps its own words. Resizing waits until no
// view of the back buffer remains, bound ones included.
TEST_F(DxgiTest, SwapChainsPresentIntoTheWindowAndResizeWhenReleased) {
  const HWND w = window(40, 30);
  Held<ID3D11Device> device;
  Held<ID3D11DeviceContext> context;
  ASSERT_EQ(deviceOn(nullptr, &device, &context), S_OK);
  Held<IDXGISwapChain> chain;
  ASSERT_EQ(swapChain(device, w, 0, 0, &chain), S_OK);
  // The record exists as soon as the chain does, before anything has been presented.
  ASSERT_EQ(presentRecord(w)->width, 40u) << "size 0 takes the client size";
  EXPECT_EQ(presentRecord(w)->bufferCount, 2u);

  // The texture reference ends with the lambda, so afterwards the view in keep is what the test
  // holds of the back buffer. An ASSERT in here leaves only the lambda, not the test.
  auto clearBack = [&](const float colour[4], ID3D11RenderTargetView** keep) {
    Held<ID3D11Texture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, keep), S_OK);
    context->ClearRenderTargetView(*keep, colour);
  };
  const float teal[4] = {0.0f, 0.5f, 0.75f, 1.0f};
  Held<ID3D11RenderTargetView> rtv;
  clearBack(teal, &rtv);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  auto shown = platform::window::readSurface(w);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->frameCounter, 1u);
  // Reads the last pixel of the 40 x 30 window, so a short copy would show. As ARGB, green is 0.5
  // * 255 = 127.5, rounded to 128 (0x80), and blue is 0.75 * 255 = 191.25, rounded to 191 (0xBF).
  EXPECT_EQ(shown->at(39, 29), 0xFF0080BFu);
  EXPECT_EQ(presentRecord(w)->presents, 1u);
  EXPECT_TRUE(presentRecord(w)->lastBuffer.empty()) << "the window holds a B8G8R8A8 buffer as it is";

  Held<IDXGISwapChain4> chain4;
  ASSERT_EQ(chain->QueryInterface(IID_IDXGISwapChain4, reinterpret_cast<void**>(&chain4)), S_OK);
  EXPECT_EQ(chain->ResizeBuffers(1, 0, 0, DXGI_FORMAT_R10G10B10A2_UNORM, 0), DXGI_ERROR_INVALID_CALL)
      << "a view is alive";
  ID3D11RenderTargetView* bound[] = {rtv};
  // Binding comes before the test drops its own reference, so that the context alone keeps the
  // view alive for the next check.
  context->OMSetRenderTargets(1, bound, nullptr);
  rtv.p->Release();
  // Cleared by hand so that the destructor doesn't release the view twice and clearBack can fill
  // the slot again.
  rtv.p = nullptr;
  EXPECT_EQ(chain->ResizeBuffers(1, 0, 0, DXGI_FORMAT_R10G10B10A2_UNORM, 0), DXGI_ERROR_INVALID_CALL)
      << "the view is still bound";
  context->OMSetRenderTargets(0, nullptr, nullptr);
  // The window shrinks first because the resize below passes 0 x 0 and takes the client size of
  // that moment, 24 x 12.
  ASSERT_TRUE(platform::window::resizeWindow(w, 24, 12));
  ASSERT_EQ(chain->ResizeBuffers(1, 0, 0, DXGI_FORMAT_R10G10B10A2_UNORM, 0), S_OK);
  EXPECT_EQ(presentRecord(w)->width, 24u);
  EXPECT_EQ(presentRecord(w)->format, DXGI_FORMAT_R10G10B10A2_UNORM);
  clearBack(teal, &rtv);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  shown = platform::window::readSurface(w);
  // The same colour survives the detour through 10 bits: 512 / 1023 * 255 is about 127.6, which
  // again rounds to 128.
  EXPECT_EQ(shown->at(23, 11), 0xFF0080BFu);
  const auto record = presentRecord(w);
  // Rows are stored without padding: 24 * 12 pixels of 4 bytes make 1152.
  ASSERT_EQ(record->lastBuffer.size(), 24u * 12 * 4);
  uint32_t word;
  // Copied out because the byte buffer need not be aligned for a 32-bit read.
  std::memcpy(&word, record->lastBuffer.data(), 4);
  // Red fills the lowest ten bits, then green, blue and two bits of alpha. Green is 0.5 * 1023 =
  // 511.5, rounded to 512; blue is 767.25, rounded to 767; full alpha is 3.
  EXPECT_EQ(word, 0u | 512u << 10 | 767u << 20 | 3u << 30);
}

// Colour space 12 is offered only where an output of the adapter is in HDR10
// mode; the colour space and the 28 metadata bytes are recorded as set.
TEST_F(DxgiTest, HdrColourSpaceAndMetadataOfASwapChain) {
  for (bool hdrDisplay : {false, true}) {
    MachineConfig machine;
    if (hdrDisplay) machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    setMachine(machine);
    const HWND w = window(8, 8);
    Held<ID3D11Device> device;
    ASSERT_EQ(deviceOn(nullptr, &device), S_OK);
    Held<IDXGISwapChain> chain;
    ASSERT_EQ(swapChain(device, w, 8, 8, &chain), S_OK);
    Held<IDXGISwapChain4> chain4;
    ASSERT_EQ(chain->QueryInterface(IID_IDXGISwapChain4, reinterpret_cast<void**>(&chain4)), S_OK);
    // Starts at a value that is neither answer, so a call that succeeds without writing the flags
    // is noticed.
    UINT support = 99;
    ASSERT_EQ(chain4->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, &support), S_OK);
    EXPECT_EQ(support, hdrDisplay ? DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT : 0u);
    const HRESULT set = chain4->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    EXPECT_EQ(SUCCEEDED(set), hdrDisplay);
    // On the SDR machine the refused call must leave the recorded colour space as it was.
    EXPECT_EQ(presentRecord(w)->colorSpace,
              hdrDisplay ? DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    // Four pairs of 16-bit coordinates take 16 bytes, two 32-bit luminances 8 and two 16-bit light
    // levels 4, which makes the 28 compared below.
    DXGI_HDR_METADATA_HDR10 meta{{34000, 16000}, {13250, 34500}, {7500, 3000}, {15635, 16450}, 10000000, 50, 1000, 400};
    // Accepted in both rounds: unlike the colour space, metadata does not depend on the display's
    // mode.
    ASSERT_EQ(chain4->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, sizeof meta, &meta), S_OK);
    EXPECT_EQ(presentRecord(w)->metadataType, DXGI_HDR_METADATA_TYPE_HDR10);
    ASSERT_EQ(presentRecord(w)->metadata.size(), 28u);
    EXPECT_EQ(std::memcmp(presentRecord(w)->metadata.data(), &meta, 28), 0);
    // One byte short of the structure is refused, so the size has to match the type.
    EXPECT_EQ(chain4->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, 27, &meta), E_INVALIDARG);
  }
  MachineConfig old;
  // The switch belongs to the adapter, yet it shows on the chain: creation still works and only
  // the newer interface is missing.
  old.adapters[0].swapChain4 = false;
  setMachine(old);
  const HWND w = window(8, 8);
  Held<ID3D11Device> device;
  ASSERT_EQ(deviceOn(nullptr, &device), S_OK);
  Held<IDXGISwapChain> chain;
  ASSERT_EQ(swapChain(device, w, 8, 8, &chain), S_OK);
  Held<IDXGISwapChain4> chain4;
  EXPECT_EQ(chain->QueryInterface(IID_IDXGISwapChain4, reinterpret_cast<void**>(&chain4)), E_NOINTERFACE);
}

// A removed device answers its reason at the next Present, and from then on
// every call on it fails; the objects it made stay safe to release.
TEST_F(DxgiTest, RemovalShowsAtTheNextPresentThenEveryCallFails) {
  for (HRESULT reason : {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_HUNG, DXGI_ERROR_DEVICE_RESET}) {
    const HWND w = window(8, 8);
    Held<ID3D11Device> device;
    Held<ID3D11DeviceContext> context;
    ASSERT_EQ(deviceOn(nullptr, &device, &context), S_OK);
    Held<IDXGISwapChain> chain;
    ASSERT_EQ(swapChain(device, w, 8, 8, &chain), S_OK);
    // A staging texture with CPU write access could normally be mapped for writing, so the Map
    // failure further down comes from the removal.
    D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0};
    Held<ID3D11Texture2D> before, after;
    // Only schedules the loss; the Present below makes it take effect.
    removeDevice(device, reason);
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &before), S_OK) << "still working until the next Present";
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    EXPECT_EQ(chain->Present(0, 0), reason);
    EXPECT_EQ(device->GetDeviceRemovedReason(), reason);
    // Calls other than Present answer DEVICE_REMOVED whatever the reason was, while Present and
    // GetDeviceRemovedReason keep giving the reason itself.
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &after), DXGI_ERROR_DEVICE_REMOVED);
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(context->Map(before, 0, D3D11_MAP_WRITE, 0, &m), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(chain->Present(0, 0), reason);
    EXPECT_EQ(chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_DEVICE_REMOVED);
    // A new device works.
    Held<ID3D11Device> fresh;
    ASSERT_EQ(deviceOn(nullptr, &fresh), S_OK);
    // The failed creation left after null, so its slot is free. At scope end fresh goes first, so
    // this texture is released after the test has let go of its device.
    EXPECT_EQ(fresh->CreateTexture2D(&d, nullptr, &after), S_OK);
  }
}

// Failures are injected per call name, as many times as asked; the lock face
// switches protection and nests on one thread.
TEST_F(DxgiTest, InjectedFailuresAndTheMultithreadLock) {
  Held<ID3D11Device> device;
  ASSERT_EQ(deviceOn(nullptr, &device), S_OK);
  // Queued after the first device exists, because creating that one would otherwise use up the
  // D3D11CreateDevice failure.
  injectFailure("CreateTexture2D", E_OUTOFMEMORY, 2);
  injectFailure("D3D11CreateDevice", DXGI_ERROR_UNSUPPORTED);
  D3D11_TEXTURE2D_DESC d{4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                         0, 0};
  // The two queued failures are used up in turn and the third call succeeds.
  for (HRESULT expected : {E_OUTOFMEMORY, E_OUTOFMEMORY, S_OK}) {
    Held<ID3D11Texture2D> t;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &t), expected);
  }
  Held<ID3D11Device> second;
  // Without a count the failure strikes once, so the same call works right after.
  EXPECT_EQ(deviceOn(nullptr, &second), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(second.p, nullptr);
  EXPECT_EQ(deviceOn(nullptr, &second), S_OK);

  Held<ID3D10Multithread> lock;
  ASSERT_EQ(device->QueryInterface(IID_ID3D10Multithread, reinterpret_cast<void**>(&lock)), S_OK);
  EXPECT_FALSE(multithreadProtected(device));
  // Returns the previous state, here 0 for off, and not a status code.
  EXPECT_EQ(lock->SetMultithreadProtected(1), 0);
  EXPECT_TRUE(multithreadProtected(device));
  EXPECT_EQ(lock->GetMultithreadProtected(), 1);
  // Two Enters need two Leaves. If one were still owed, the other thread would wait in Enter and
  // join would never return, so the test would hang rather than report a failure.
  lock->Enter();
  lock->Enter();
  lock->Leave();
  lock->Leave();
  // Another thread gets the lock once this one left it.
  std::thread other([&] {
    Held<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    lock->Enter();
    context->Flush();
    lock->Leave();
  });
  other.join();
}

}  // namespace
