/*
 * Checks how a video device creates, reports and replaces its Direct3D 9 device and the DXVA2
 * manager beside it. A test first shapes the platform by hiding modules or exports, injecting
 * failures or listing adapters, then calls createDeviceManager and looks at the outcome through
 * interface queries. Those settings and the renderer's cached modules outlive a single device, so
 * a test that changes conditions midway has to clear them in the right order.
 */
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"

#include <gtest/gtest.h>

#include <thread>

#include "media/core/testing/RkRendererTestUtil.h"

using namespace rendertest;
using namespace platform::d3d9;

namespace {

class RkVideoDeviceD3D9Test : public D3D9Fixture {
 protected:
  // Makes just a window. The tests build their own RkVideoDeviceD3D9 on it instead of calling the
  // fixture's open.
  void SetUp() override {
    D3D9Fixture::SetUp();
    window_ = platform::window::createWindow(32, 32);
  }

  // Returns 0 when there is no device, because the parameters start zeroed. The query hands out a
  // counted reference, which is released here so that the helper does not keep the device alive.
  static DWORD flagsOf(IRkVideoDevice* device) {
    IDirect3DDevice9* d = rkQueryD3D9Device(device);
    D3DDEVICE_CREATION_PARAMETERS p{};
    if (d) {
      d->GetCreationParameters(&p);
      d->Release();
    }
    return p.BehaviorFlags;
  }

  // A device counts as Ex when it answers for the Ex interface. That answer is a second reference,
  // released apart from the first.
  static bool isEx(IRkVideoDevice* device) {
    IDirect3DDevice9* d = rkQueryD3D9Device(device);
    void* ex = nullptr;
    const bool result = d && SUCCEEDED(d->QueryInterface(IID_IDirect3DDevice9Ex, &ex));
    if (ex) static_cast<IDirect3DDevice9Ex*>(ex)->Release();
    if (d) d->Release();
    return result;
  }

  static bool hasDevice(IRkVideoDevice* device) {
    IDirect3DDevice9* d = rkQueryD3D9Device(device);
    if (d) d->Release();
    // After the release the pointer is compared with null but not dereferenced.
    return d != nullptr;
  }

  static bool hasManager(IRkVideoDevice* device) {
    void* m = nullptr;
    if (!device->QueryInterface(rkInterfaceId(IID_IDirect3DDeviceManager9), &m)) return false;
    static_cast<IDirect3DDeviceManager9*>(m)->Release();
    return true;
  }
};

TEST_F(RkVideoDeviceD3D9Test, CreatesAnExDeviceWithItsManager) {
  RkVideoDeviceD3D9 device(window_, 0);
  EXPECT_EQ(device.GetDeviceType(), RK_VIDEO_DEVICE_D3D9);
  EXPECT_EQ(device.GetWindow(), window_);
  EXPECT_EQ(device.GetAdapterIndex(), 0);
  EXPECT_FALSE(hasManager(&device));  // nothing before createDeviceManager
  ASSERT_TRUE(device.createDeviceManager());
  EXPECT_TRUE(isEx(&device));
  EXPECT_TRUE(hasManager(&device));
  EXPECT_TRUE(device.IsNV12ConversionSupported());
  EXPECT_TRUE(device.IsP010ConversionSupported());
  // The manager hands out this very device.
  void* m = nullptr;
  ASSERT_TRUE(device.QueryInterface(rkInterfaceId(IID_IDirect3DDeviceManager9), &m));
  auto* manager = static_cast<IDirect3DDeviceManager9*>(m);
  HANDLE handle = nullptr;
  ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
  IDirect3DDevice9* managed = nullptr;
  ASSERT_EQ(manager->LockDevice(handle, &managed, 1), S_OK);
  IDirect3DDevice9* own = rkQueryD3D9Device(&device);
  // LockDevice and the query each gave a reference to the same object, hence the separate releases
  // below.
  EXPECT_EQ(managed, own);
  own->Release();
  managed->Release();
  manager->Release();
  // Other ids leave the out pointer alone.
  void* untouched = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(device.QueryInterface(rkInterfaceId(IID_IDirect3DTexture9), &untouched));
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
}

TEST_F(RkVideoDeviceD3D9Test, WithoutDirect3DCreate9ExTheDeviceIsPlain) {
  platform::module::hideExportForTesting("d3d9.dll", "Direct3DCreate9Ex");
  RkVideoDeviceD3D9 device(window_, 0);
  ASSERT_TRUE(device.createDeviceManager());
  EXPECT_FALSE(isEx(&device));
  // The same value as the hardware transform row in the flags test further down, here reached
  // through the plain factory.
  EXPECT_EQ(flagsOf(&device), 0x846u);
  // A failing 9Ex factory falls back to the plain one too.
  platform::module::resetOverridesForTesting();
  // Has to come after the overrides are lifted and before the next device is made. A cached lookup
  // from the first half could still lack Direct3DCreate9Ex, and the injected failure would then
  // not be reached.
  rkResetRendererModuleCachesForTesting();
  injectFailure("Direct3DCreate9Ex", E_FAIL);
  RkVideoDeviceD3D9 fallback(window_, 0);
  ASSERT_TRUE(fallback.createDeviceManager());
  EXPECT_FALSE(isEx(&fallback));
}

TEST_F(RkVideoDeviceD3D9Test, WithoutDxva2TheDeviceDrawsButHasNoManager) {
  platform::module::hideModuleForTesting("dxva2.dll");
  RkVideoDeviceD3D9 device(window_, 0);
  // Creation succeeds although no manager can be made: the manager is optional, the device is not.
  ASSERT_TRUE(device.createDeviceManager());
  EXPECT_TRUE(hasDevice(&device));
  EXPECT_FALSE(hasManager(&device));
}

// Walks through creation step by step: module, factory, device, initial state and window. A
// failure at one of them must make createDeviceManager return false.
TEST_F(RkVideoDeviceD3D9Test, MissingDirect3DFailsTheCreation) {
  platform::module::hideModuleForTesting("d3d9.dll");
  RkVideoDeviceD3D9 noModule(window_, 0);
  EXPECT_FALSE(noModule.createDeviceManager());
  platform::module::resetOverridesForTesting();
  // The module is looked for again once it is there.
  RkVideoDeviceD3D9 later(window_, 0);
  // The caches are deliberately left alone before this, so success shows that a failed module
  // lookup is not remembered.
  EXPECT_TRUE(later.createDeviceManager());

  // The device above found the real exports. The caches are dropped so that hiding the Ex factory
  // takes effect and creation goes through Direct3DCreate9, where the failure is injected.
  rkResetRendererModuleCachesForTesting();
  platform::module::hideExportForTesting("d3d9.dll", "Direct3DCreate9Ex");
  injectFailure("Direct3DCreate9", E_FAIL);
  RkVideoDeviceD3D9 noFactory(window_, 0);
  EXPECT_FALSE(noFactory.createDeviceManager());

  injectFailure("CreateDevice", E_FAIL);
  RkVideoDeviceD3D9 noDevice(window_, 0);
  EXPECT_FALSE(noDevice.createDeviceManager());

  // Here the device itself can be made, but a sampler state that cannot be set still fails the
  // creation.
  injectFailure("SetSamplerState", E_FAIL);
  RkVideoDeviceD3D9 noState(window_, 0);
  EXPECT_FALSE(noState.createDeviceManager());

  RkVideoDeviceD3D9 badWindow(window_ + 1, 0);
  EXPECT_FALSE(badWindow.createDeviceManager());
}

// Vertex processing follows the first adapter's capabilities, whichever
// adapter the device is made on.
TEST_F(RkVideoDeviceD3D9Test, BehaviourFlagsComeFromTheFirstAdaptersCaps) {
  struct Case {
    bool capsFail;
    DWORD devCaps;
    DWORD flags;
  };
  // The three values share 0x806. Hardware transform support adds 0x40, caps without it add 0x20,
  // and a failed caps query adds neither.
  for (const Case& c : {Case{false, D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0x846}, Case{false, 0, 0x826}, Case{true, 0, 0x806}}) {
    AdapterConfig first = defaultAdapter();
    first.capsQueryFails = c.capsFail;
    first.devCaps = c.devCaps;
    AdapterConfig second = defaultAdapter();
    // The two adapters differ, so the test can tell which one was asked: the flags must follow the
    // first, the NV12 answer the second, on which the device is made.
    second.nv12Conversion = false;
    setAdapters({first, second});
    RkVideoDeviceD3D9 device(window_, 1);
    ASSERT_TRUE(device.createDeviceManager());
    EXPECT_EQ(flagsOf(&device), c.flags);
    EXPECT_FALSE(device.IsNV12ConversionSupported());  // asked of its own adapter
    EXPECT_TRUE(device.IsP010ConversionSupported());
  }
}

TEST_F(RkVideoDeviceD3D9Test, ResetDeviceResetsOrCreatesAgain) {
  platform::module::hideExportForTesting("d3d9.dll", "Direct3DCreate9Ex");  // plain devices are the strict ones
  RkVideoDeviceD3D9 device(window_, 0);
  ASSERT_TRUE(device.createDeviceManager());
  // This reference is held until the new device has been compared. It keeps the old object alive,
  // so a new device cannot turn up at the same address and spoil the inequality check.
  IDirect3DDevice9* before = rkQueryD3D9Device(&device);
  loseDevice(before);
  EXPECT_TRUE(device.ResetDevice());
  IDirect3DDevice9* same = rkQueryD3D9Device(&device);
  EXPECT_EQ(same, before);
  EXPECT_EQ(same->TestCooperativeLevel(), D3D_OK);
  same->Release();
  // A resource left in the default pool makes Reset fail: a new device is made.
  IDirect3DTexture9* leftover = nullptr;
  ASSERT_EQ(before->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &leftover, nullptr),
            D3D_OK);
  loseDevice(before);
  EXPECT_TRUE(device.ResetDevice());
  IDirect3DDevice9* fresh = rkQueryD3D9Device(&device);
  EXPECT_NE(fresh, before);
  EXPECT_EQ(fresh->TestCooperativeLevel(), D3D_OK);
  fresh->Release();
  leftover->Release();
  before->Release();
  // When neither works the device is left without one.
  injectFailure("Reset", E_FAIL);
  // ResetDevice tries Reset first and creation second, so both must fail to leave it with nothing.
  // The injected creation failure is used up by that attempt, which is why the next call succeeds
  // without any clearing.
  injectFailure("CreateDevice", E_FAIL);
  EXPECT_FALSE(device.ResetDevice());
  EXPECT_FALSE(hasDevice(&device));
  // ... and the next reset creates one again.
  EXPECT_TRUE(device.ResetDevice());
  EXPECT_TRUE(hasDevice(&device));
}

// Devices made at once on several threads share the module caches safely.
TEST_F(RkVideoDeviceD3D9Test, DevicesCanBeMadeOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // The eight devices share one window, and each is made, queried and destroyed on its own
      // thread. Successes go into an atomic counter that is read after the joins.
      RkVideoDeviceD3D9 device(window_, 0);
      if (device.createDeviceManager() && hasManager(&device)) ++made;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 8);
}

}  // namespace
