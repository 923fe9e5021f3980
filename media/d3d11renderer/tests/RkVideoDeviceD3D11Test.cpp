// The video device, made the way the core makes it: the library is loaded by
// name from the folder of libRkCore.so and CreateDevice looked up in it. The
// same cases run through the library's own objects to read its log lines,
// which the shared library delivers nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/testing/RkRendererLogCapture.h"
#include "platform/d3d11/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/Window.h"
#include "support/testing/DefinedSymbols.h"
#include "support/testing/TempDir.h"

using namespace platform::d3d11;

namespace {

// The fallback is the current folder, so the result is never empty and callers can append "/name"
// to it.
std::string programFolder() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return bin ? bin : ".";
}

// Devices made through loadedCreateDevice_ run code that lives in the loaded library, so they must
// be gone before TearDown frees the module. The tests hold them in local smart pointers, which end
// with the test body.
class RkVideoDeviceD3D11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    window_ = platform::window::createWindow(64, 48);
    module_ = platform::module::LoadLibraryFrom(kRkDX11RendererModule, programFolder());
    ASSERT_NE(module_, nullptr) << "libRkDX11Renderer.so beside libRkCore.so in " << programFolder();
    // The cast is unchecked: RkCreateDeviceFn has to match the signature of the exported function,
    // or the call itself goes wrong.
    loadedCreateDevice_ = reinterpret_cast<RkCreateDeviceFn>(platform::module::GetProcAddress(module_, "CreateDevice"));
    ASSERT_NE(loadedCreateDevice_, nullptr);
  }
  void TearDown() override {
    platform::module::FreeLibrary(module_);
    platform::window::destroyWindow(window_);
    // The machine and the injected failures are set through free functions and outlive a test, so
    // both are put back here; otherwise the next test would run on this one's adapters.
    resetMachine();
    clearInjectedFailures();
  }

  vantel::testing::TempDir dir_;
  platform::window::WindowId window_ = 0;
  platform::module::ModuleHandle module_ = nullptr;
  RkCreateDeviceFn loadedCreateDevice_ = nullptr;
};

// The library sits beside the core and exports the two entries of this stage.
TEST_F(RkVideoDeviceD3D11Test, TheLibraryBesideTheCoreExportsCreateDeviceAndCreateRender) {
  EXPECT_EQ(std::system(("test -f " + programFolder() + "/libRkCore.so").c_str()), 0);
  EXPECT_NE(platform::module::GetProcAddress(module_, "CreateRender"), nullptr);
  // The sets are compared whole, so an additional export fails the test just as a missing one
  // does; their order in the library does not matter.
  const std::set<std::string> exported =
      vantel::testing::exportedNames(programFolder() + "/" + platform::module::libraryFileName(kRkDX11RendererModule));
  EXPECT_EQ(exported, (std::set<std::string>{"CheckSupport", "CreateCapabilityD3D11", "CreateDevice", "CreateRender",
                                             "CreateWinD3D11GpuToCpuConverter"}));
}

// Machines and failures as a table: which make a device, the HDR flag it
// reports, and the line the library logs on the way.
TEST_F(RkVideoDeviceD3D11Test, CreationOnEachMachine) {
  // A null failingCall means that nothing is injected, and a null line that no log text is
  // checked. The adapters' level and HDR output come from the row, adapterIndex is what the caller
  // asks for.
  struct Case {
    const char* name;
    bool factory2;
    int adapters;
    bool hdrOutput;
    D3D_FEATURE_LEVEL maxLevel;
    const char* failingCall;
    int failures;
    int adapterIndex;
    bool made;
    const char* line;
  };
  // The refused IDXGIFactory2 still ends in a device by way of IDXGIFactory1, which is why the row
  // without a factory injects two failures and not one.
  const Case cases[] = {
      {"default machine", true, 1, false, D3D_FEATURE_LEVEL_11_1, nullptr, 0, 0, true, nullptr},
      {"IDXGIFactory2 refused", false, 1, false, D3D_FEATURE_LEVEL_11_1, nullptr, 0, 0, true,
       "try CreateDXGIFactory1 used IDXGIFactory1"},
      {"an output in HDR10", true, 1, true, D3D_FEATURE_LEVEL_11_1, nullptr, 0, 0, true, nullptr},
      {"second adapter", true, 2, true, D3D_FEATURE_LEVEL_11_1, nullptr, 0, 1, true, nullptr},
      {"no such adapter", true, 1, false, D3D_FEATURE_LEVEL_11_1, nullptr, 0, 1, false,
       "EnumAdapters1 failed, hr = 0x887A0002"},
      {"negative adapter index", true, 1, false, D3D_FEATURE_LEVEL_11_1, nullptr, 0, -1, false,
       "EnumAdapters1 failed, hr = 0x887A0002"},
      {"device creation fails", true, 1, false, D3D_FEATURE_LEVEL_11_1, "D3D11CreateDevice", 1, 0, false,
       "D3D11CreateDevice failed, hr = 0x887A0004"},
      {"adapter below 11_1", true, 1, false, D3D_FEATURE_LEVEL_11_0, nullptr, 0, 0, false,
       "D3D11CreateDevice failed, hr = 0x80070057"},
      {"no factory at all", true, 1, false, D3D_FEATURE_LEVEL_11_1, "CreateDXGIFactory1", 2, 0, false,
       "CreateDXGIFactory1 failed, hr = 0x887A0004"},
  };
  for (const Case& c : cases) {
    MachineConfig machine;
    machine.factory2 = c.factory2;
    machine.adapters.resize(size_t(c.adapters));
    machine.adapters.back().maxFeatureLevel = c.maxLevel;
    // The HDR output goes to the last adapter, behind the outputs it already has. With two
    // adapters that is index 1, the one the "second adapter" row asks for.
    if (c.hdrOutput) {
      OutputConfig hdr;
      hdr.desktop = {1920, 0, 3840, 1080};
      hdr.colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
      machine.adapters.back().outputs.push_back(hdr);
    }
    // With the assignment to back() above, this covers one adapter as well as two: back() and
    // adapters[0] are then the same entry or the two different ones.
    machine.adapters[0].maxFeatureLevel = c.maxLevel;
    setMachine(machine);
    // The failure is injected again for each of the two runs, since the first run may use it up,
    // and what is left over is cleared before the next.
    for (bool loaded : {true, false}) {
      if (c.failingCall) injectFailure(c.failingCall, DXGI_ERROR_UNSUPPORTED, c.failures);
      RkRendererLogCapture log;
      // The start value -1 is neither answer, so the check for 0 or 1 below proves that
      // CreateDevice wrote the flag, also when it made no device.
      int hdr = -1;
      std::unique_ptr<IRkVideoDevice> device(loaded ? loadedCreateDevice_(window_, c.adapterIndex, &hdr)
                                                    : CreateDevice(window_, c.adapterIndex, &hdr));
      EXPECT_EQ(device != nullptr, c.made) << c.name << (loaded ? " (loaded)" : "");
      EXPECT_EQ(hdr, c.made && c.hdrOutput ? 1 : 0) << c.name;
      if (loaded) {
        EXPECT_TRUE(log.lines().empty()) << "the loaded library delivers its lines nowhere";
      } else if (c.line) {
        EXPECT_TRUE(log.contains(c.line)) << c.name << ": " << c.line;
      }
      clearInjectedFailures();
      if (!device) continue;
      EXPECT_EQ(device->GetDeviceType(), RK_VIDEO_DEVICE_D3D11);
      EXPECT_EQ(device->GetWindow(), window_);
      EXPECT_EQ(device->GetAdapterIndex(), c.adapterIndex);
      // The device sits on the adapter asked for, multithread protected.
      RkComPtr<ID3D11Device> d3d = rkQueryD3D11Device(device.get());
      ASSERT_TRUE(d3d) << c.name;
      EXPECT_TRUE(multithreadProtected(d3d.get()));
      RkComPtr<IDXGIDevice> dxgi;
      RkComPtr<IDXGIAdapter> adapter;
      // The way from the device to its adapter leads through IDXGIDevice. In the HDR rows output 1
      // is then asked for, the one pushed above; an adapter without it would answer with an error
      // instead of S_OK.
      ASSERT_EQ(d3d->QueryInterface(IID_IDXGIDevice, dxgi.putVoid()), S_OK);
      ASSERT_EQ(dxgi->GetAdapter(adapter.put()), S_OK);
      RkComPtr<IDXGIOutput> output;
      EXPECT_EQ(adapter->EnumOutputs(c.hdrOutput ? 1 : 0, output.put()), S_OK);
    }
  }
}

// QueryInterface hands out a new reference for ID3D11Device alone; the flag
// queries answer false; ResetDevice makes a working device again.
TEST_F(RkVideoDeviceD3D11Test, QueryInterfaceAndReset) {
  // Device counts are compared with this starting value, so the test doesn't depend on the count
  // being zero when it begins.
  const int before = liveDevices();
  int hdr = 0;
  std::unique_ptr<IRkVideoDevice> device(loadedCreateDevice_(window_, 0, &hdr));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->IsNV12ConversionSupported());
  EXPECT_FALSE(device->IsP010ConversionSupported());
  void* out = nullptr;
  // The reference returned in out belongs to the caller. It is kept in d3d and given back by hand
  // at the end, because no smart pointer holds it.
  ASSERT_TRUE(device->QueryInterface(rkD3D11DeviceInterfaceId(), &out));
  auto* d3d = static_cast<ID3D11Device*>(out);
  EXPECT_EQ(d3d->GetDeviceRemovedReason(), S_OK);
  for (const IID* other : {&IID_IUnknown, &IID_IDXGIDevice, &IID_ID3D10Multithread, &IID_ID3D11DeviceContext}) {
    RkInterfaceId id;
    std::memcpy(&id, other, sizeof id);
    // The address of hdr serves as a marker: a refused query must leave the out pointer as it was,
    // not set it to null.
    void* untouched = &hdr;
    EXPECT_FALSE(device->QueryInterface(id, &untouched));
    EXPECT_EQ(untouched, &hdr);
  }
  // The reference handed out keeps the device alive past the video device.
  removeDevice(d3d, DXGI_ERROR_DEVICE_HUNG);
  ASSERT_TRUE(device->ResetDevice());
  RkComPtr<ID3D11Device> fresh = rkQueryD3D11Device(device.get());
  ASSERT_TRUE(fresh);
  // The test still holds the old device, so its address can't have been reused and different
  // pointers do mean different devices.
  EXPECT_NE(fresh.get(), d3d);
  // Two devices are alive: the removed one through d3d, and the new one that the video device
  // made.
  EXPECT_EQ(liveDevices(), before + 2);
  injectFailure("D3D11CreateDevice", E_FAIL);
  // This reference has to go before the failed reset. If it stayed, it would keep the second
  // device alive and the count after device.reset() would be before + 2 instead of before + 1.
  fresh.reset();
  EXPECT_FALSE(device->ResetDevice());
  EXPECT_FALSE(device->QueryInterface(rkD3D11DeviceInterfaceId(), &out)) << "no device after a failed reset";
  device.reset();
  // The remaining device is the first one, held by d3d alone; its Release brings the count back to
  // the start.
  EXPECT_EQ(liveDevices(), before + 1);
  d3d->Release();
  EXPECT_EQ(liveDevices(), before);
}

}  // namespace
