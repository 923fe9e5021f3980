// The three video renderers, their factory, the Direct3D 11 loader (with the
// renderer library, and its fake where a case chooses the library's failures)
// and the Direct3D 9 presenter.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/IRkVideoRenderer.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/RkVideoRenderFactory.h"
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkVideoOutputTestUtil.h"
#include "media/core/utils/RkErrorCode.h"

using namespace rendertest;
using namespace videotest;

namespace {

RkFrame* flatFrame(int w, int h, uint32_t bgra) {
  RkFrame* f = rkFrameAllocVideo(RK_PIX_FMT_BGRA, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(f->data[0] + y * f->linesize[0] + x * 4, &bgra, 4);
  return f;
}

std::unique_ptr<IRkVideoRenderer> makeRenderer(int type, IRkVideoDevice* target) {
  std::unique_ptr<IRkVideoRenderer> r(RkVideoRenderFactory::createVideoRenderer(type));
  if (r) {
    RkRendererParams params;
    params.target = target;
    EXPECT_EQ(r->configure(params), 0);
  }
  return r;
}

DeviceKind kindOf(int type) {
  return type == RK_VIDEO_RENDERER_D3D9 ? DeviceKind::D3D9
         : type == RK_VIDEO_RENDERER_GDI ? DeviceKind::GDI
                                         : DeviceKind::D3D11;
}

TEST(RkVideoRenderFactoryTest, MakesTheThreeVideoRenderersAndNothingElse) {
  for (int type : {101, 102, 103, 104, 108, 1, 8, 12, 0, -1}) {
    std::unique_ptr<IRkVideoRenderer> r(RkVideoRenderFactory::createVideoRenderer(type));
    EXPECT_EQ(r, nullptr) << type;
  }
  struct Case {
    int type;
    std::vector<int32_t> formats;
  };
  const Case cases[] = {{105, {0, 28, 53}}, {106, {28}}, {107, {0, 28, 174}}};
  for (const auto& c : cases) {
    std::unique_ptr<IRkVideoRenderer> r(RkVideoRenderFactory::createVideoRenderer(c.type));
    ASSERT_NE(r, nullptr) << c.type;
    EXPECT_EQ(r->getRendererType(), c.type);
    std::vector<int32_t> formats{99, 98, 97, 96};
    r->getSupportedPixelFormats(&formats);
    EXPECT_EQ(formats, c.formats) << c.type;
    // Fixed answers that change nothing.
    EXPECT_EQ(r->setInterruptCallback(nullptr), 0);
    EXPECT_EQ(r->setRenderEventCallback(nullptr), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(r->setRendererOption(1, {}), 0);
    EXPECT_EQ(r->getRendererOption(1, 0), 0);
    EXPECT_EQ(r->setVideoRenderTarget(nullptr), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(r->setVideoGravity(1), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(r->reserved(0), RK_ERROR_GENERAL_NOT_SUPPORTED);
    EXPECT_EQ(r->flush(), 0);
    EXPECT_FALSE(r->isInited());
  }
}

class RkVideoRendererTest : public VideoWindowFixture {};

// Each renderer starts only on its own kind of device, draws while inited
// and refuses frames before init and after unInit.
TEST_F(RkVideoRendererTest, EachRendererDrawsOnlyOnItsOwnDeviceWhileInited) {
  for (int type : {105, 106, 107}) {
    SCOPED_TRACE(type);
    for (DeviceKind kind : {DeviceKind::D3D9, DeviceKind::GDI, DeviceKind::D3D11}) {
      const int w = 64, h = 48;
      IRkVideoDevice* device = open(kind, w, h);
      ASSERT_NE(device, nullptr);
      auto r = makeRenderer(type, device);
      FrameRef frame(flatFrame(w, h, 0xFF2040C0u));
      EXPECT_EQ(r->writeOneFrame(frame.get()), RK_ERROR_GENERAL_FAILED);
      const bool own = kindOf(type) == kind;
      EXPECT_EQ(r->init(), own ? 0 : RK_ERROR_GENERAL_FAILED) << kindName(kind);
      EXPECT_EQ(r->isInited(), own);
      if (own) {
        ASSERT_EQ(r->writeOneFrame(frame.get()), 0);
        auto snap = surface();
        EXPECT_EQ(snap.frameCounter, 1u);
        EXPECT_EQ(rgb(snap, 0, 0), 0x2040C0u);
        EXPECT_EQ(rgb(snap, w - 1, h - 1), 0x2040C0u);
        EXPECT_EQ(r->unInit(), 0);
        EXPECT_FALSE(r->isInited());
        EXPECT_EQ(r->writeOneFrame(frame.get()), RK_ERROR_GENERAL_FAILED);
        EXPECT_EQ(surface().frameCounter, 1u);
        // init may run again after unInit.
        EXPECT_EQ(r->init(), 0);
        EXPECT_EQ(r->writeOneFrame(frame.get()), 0);
        EXPECT_EQ(surface().frameCounter, 2u);
      }
      r.reset();
      TearDown();
      SetUp();
    }
  }
  // No target at all.
  for (int type : {105, 106, 107}) {
    auto r = makeRenderer(type, nullptr);
    EXPECT_EQ(r->init(), RK_ERROR_GENERAL_FAILED);
  }
}

TEST_F(RkVideoRendererTest, Direct3D11LoaderLoadsOnlyForItsDeviceAndRetriesAFailedLoad) {
  RkCoreLogCapture log;
  IRkVideoDevice* d3d9 = open(DeviceKind::D3D9, 32, 32);
  auto d3d11 = makeDevice(DeviceKind::D3D11, window_);
  rkResetRendererModuleCachesForTesting();
  // A Direct3D 9 target is refused before anything is loaded.
  platform::module::hideModuleForTesting(kRkDX11RendererModule);
  auto r = makeRenderer(107, d3d9);
  EXPECT_EQ(r->init(), RK_ERROR_GENERAL_FAILED);
  EXPECT_FALSE(log.contains("load RkDX11Renderer.dll failed"));

  // The right device but no library: the load fails and is logged...
  r = makeRenderer(107, d3d11.get());
  EXPECT_EQ(r->init(), RK_ERROR_GENERAL_FAILED);
  EXPECT_TRUE(log.contains("load RkDX11Renderer.dll failed"));
  // ...and is tried again once the library is there.
  platform::module::resetOverridesForTesting();
  platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererFolder_);
  EXPECT_EQ(r->init(), 0);
  FrameRef frame(flatFrame(32, 32, 0xFF102030u));
  EXPECT_EQ(r->writeOneFrame(frame.get()), 0);
  EXPECT_EQ(rgb(surface(), 16, 16), 0x102030u);
}

// The fake library, whose failures a case chooses.
TEST_F(RkVideoRendererTest, Direct3D11LibraryFailuresFailInit) {
  useFakeRenderer();
  IRkVideoDevice* device = open(DeviceKind::D3D11, 32, 32);
  struct Case {
    const char* name;
    const char* failEnv;     // chosen failures of the fake
    const char* hiddenEntry; // entry the loader cannot find
    const char* logLine;
  };
  const Case cases[] = {
      {"null presenter", "CreateRender", nullptr, "CreateRender failed"},
      {"layer 0 refused", "CreateLayer", nullptr, nullptr},
      {"no CreateRender export", nullptr, "CreateRender", "CreateRender not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RkCoreLogCapture log;
    rkResetRendererModuleCachesForTesting();
    if (c.failEnv) ::setenv("VANTEL_FAKE_DX11_FAIL", c.failEnv, 1);
    if (c.hiddenEntry) platform::module::hideExportForTesting(kRkDX11RendererModule, c.hiddenEntry);
    auto r = makeRenderer(107, device);
    EXPECT_EQ(r->init(), RK_ERROR_GENERAL_FAILED);
    EXPECT_FALSE(r->isInited());
    if (c.logLine) {
      EXPECT_TRUE(log.contains(c.logLine));
    }
    ::unsetenv("VANTEL_FAKE_DX11_FAIL");
    platform::module::resetOverridesForTesting();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, rendererFolder_);
    // Mended, the same renderer starts.
    EXPECT_EQ(r->init(), 0);
  }
}

class RkWindowsVideoRenderD3D9Test : public VideoWindowFixture {};

TEST_F(RkWindowsVideoRenderD3D9Test, DuplicateLayerIndexGivesNullAndKeepsTheLayer) {
  IRkVideoDevice* d3d9 = open(DeviceKind::D3D9, 32, 32);
  RkVideoDeviceGDI gdi(window_);
  std::unique_ptr<IRkWindowsVideoRender> presenters[] = {
      std::make_unique<RkWindowsVideoRenderD3D9>(d3d9, true), std::make_unique<RkWindowsVideoRenderGDI>(&gdi, true)};
  for (auto& p : presenters) {
    IRkVideoLayer* layer = p->CreateLayer(3);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(p->CreateLayer(3), nullptr);
    EXPECT_EQ(p->GetLayer(3), layer);
    EXPECT_EQ(p->GetLayer(0), nullptr);
    p->RemoveLayer(3);
    EXPECT_EQ(p->GetLayer(3), nullptr);
  }
}

// With present-always false the window shows nothing until the paint after
// the one in which layer 0 first had content.
TEST_F(RkWindowsVideoRenderD3D9Test, PresentStartsAtThePaintAfterLayerZeroHadContent) {
  for (DeviceKind kind : {DeviceKind::D3D9, DeviceKind::GDI}) {
    SCOPED_TRACE(kindName(kind));
    IRkVideoDevice* device = open(kind, 32, 32);
    std::unique_ptr<IRkWindowsVideoRender> p;
    if (kind == DeviceKind::D3D9) {
      p = std::make_unique<RkWindowsVideoRenderD3D9>(device, false);
    } else {
      p = std::make_unique<RkWindowsVideoRenderGDI>(device, false);
    }
    IRkVideoLayer* layer = p->CreateLayer(0);
    EXPECT_TRUE(p->Paint());  // no content yet
    EXPECT_EQ(surface().frameCounter, 0u);
    FrameRef frame(flatFrame(32, 32, 0xFF405060u));
    layer->UpdateData(frame.get());
    EXPECT_TRUE(p->Paint());  // layer 0 gets content: still nothing shown
    EXPECT_EQ(surface().frameCounter, 0u);
    EXPECT_TRUE(p->Paint());
    auto snap = surface();
    EXPECT_EQ(snap.frameCounter, 1u);
    EXPECT_EQ(rgb(snap, 5, 5), 0x405060u);
    p.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(RkWindowsVideoRenderD3D9Test, DeviceLossResetsTheDeviceOnlyOnceItCanBeReset) {
  using namespace platform::d3d9;
  IRkVideoDevice* device = open(DeviceKind::D3D9, 64, 64);
  RkWindowsVideoRenderD3D9 p(device, true);
  IRkVideoLayer* layer = p.CreateLayer(0);
  FrameRef red(flatFrame(64, 64, 0xFF0000FFu));
  FrameRef green(flatFrame(64, 64, 0xFF00FF00u));
  layer->UpdateData(red.get());
  ASSERT_TRUE(p.Paint());
  EXPECT_EQ(rgb(surface(), 10, 10), 0x0000FFu);

  IDirect3DDevice9* dev = rkQueryD3D9Device(device);
  const int resources = liveDefaultPoolResources(dev);
  EXPECT_GT(resources, 0);
  // Lost and not yet resettable: Paint succeeds and releases nothing.
  loseDevice(dev);
  injectFailure("TestCooperativeLevel", D3DERR_DEVICELOST);
  layer->UpdateData(green.get());
  EXPECT_TRUE(p.Paint());
  EXPECT_EQ(liveDefaultPoolResources(dev), resources);
  dev->Release();
  // Now resettable: the next loss report releases the layers and resets.
  EXPECT_TRUE(p.Paint());
  layer->UpdateData(green.get());
  EXPECT_TRUE(p.Paint());
  auto snap = surface();
  EXPECT_EQ(rgb(snap, 10, 10), 0x00FF00u);
  EXPECT_EQ(rgb(snap, 63, 63), 0x00FF00u);
}

TEST_F(RkWindowsVideoRenderD3D9Test, ResizeMakesTheNextPaintFollowTheWindow) {
  IRkVideoDevice* device = open(DeviceKind::D3D9, 1000, 1000);
  RkWindowsVideoRenderD3D9 p(device, true);
  IRkVideoLayer* layer = p.CreateLayer(0);
  FrameRef frame(flatFrame(320, 180, 0xFF808080u));
  layer->UpdateData(frame.get());
  ASSERT_TRUE(p.Paint());
  auto before = surface();
  EXPECT_EQ(rgb(before, 500, 218), 0u);
  EXPECT_EQ(rgb(before, 500, 219), 0x808080u);
  ASSERT_TRUE(platform::window::resizeWindow(window_, 1000, 500));
  p.Resize();
  layer->UpdateData(frame.get());
  ASSERT_TRUE(p.Paint());
  auto after = surface();
  ASSERT_EQ(after.width, 1000u);
  ASSERT_EQ(after.height, 500u);
  // 320x180 in 1000x500 fits by height: 888 wide from x 56.
  EXPECT_EQ(rgb(after, 55, 250), 0u);
  EXPECT_EQ(rgb(after, 56, 250), 0x808080u);
  EXPECT_EQ(rgb(after, 943, 250), 0x808080u);
  EXPECT_EQ(rgb(after, 944, 250), 0u);
  EXPECT_EQ(rgb(after, 500, 0), 0x808080u);
}

// A 320x180 clip in a 1000x1000 window: rows 219 to 780 hold the picture and
// every other row is black, on every back end; after the window becomes
// 1000x500 and the presenter is told, the picture is laid out anew.
TEST_F(RkWindowsVideoRenderD3D9Test, LetterboxFollowsTheLayoutOnEveryBackEnd) {
  const std::string grey = flatFrames({"0x808080"}, 320, 180, "yuv420p");
  for (DeviceKind kind : {DeviceKind::D3D9, DeviceKind::GDI, DeviceKind::D3D11}) {
    SCOPED_TRACE(kindName(kind));
    IRkVideoDevice* device = open(kind, 1000, 1000);
    std::unique_ptr<IRkWindowsVideoRender> p;
    if (kind == DeviceKind::D3D9) {
      p = std::make_unique<RkWindowsVideoRenderD3D9>(device, true);
    } else if (kind == DeviceKind::GDI) {
      p = std::make_unique<RkWindowsVideoRenderGDI>(device, true);
    } else {
      auto* module = platform::module::LoadLibraryFrom(kRkDX11RendererModule, rendererFolder_);
      ASSERT_NE(module, nullptr) << "renderer library in " << rendererFolder_;
      auto create = reinterpret_cast<RkCreateRenderFn>(platform::module::GetProcAddress(module, "CreateRender"));
      ASSERT_NE(create, nullptr);  // a call through null would end the whole program, not this case
      p.reset(create(device, 1));
    }
    ASSERT_NE(p, nullptr);
    IRkVideoLayer* layer = p->CreateLayer(0);
    FrameRef frame(frameFromRaw(RK_PIX_FMT_YUV420P, 320, 180, grey));
    // The GDI renderer takes BGRA; its layer converts anything else itself.
    layer->UpdateData(frame.get());
    ASSERT_TRUE(p->Paint());
    auto snap = surface();
    for (uint32_t y = 0; y < 1000; ++y) {
      const bool inside = y >= 219 && y <= 780;
      for (uint32_t x : {0u, 500u, 999u}) ASSERT_EQ(rgb(snap, x, y) != 0, inside) << x << "," << y;
    }
    ASSERT_TRUE(platform::window::resizeWindow(window_, 1000, 500));
    p->Resize();
    layer->UpdateData(frame.get());
    ASSERT_TRUE(p->Paint());
    snap = surface();
    ASSERT_EQ(snap.height, 500u);
    for (uint32_t x = 0; x < 1000; ++x) {
      const bool inside = x >= 56 && x <= 943;
      for (uint32_t y : {0u, 250u, 499u}) ASSERT_EQ(rgb(snap, x, y) != 0, inside) << x << "," << y;
    }
    p.reset();
    TearDown();
    SetUp();
  }
}

// The player paints its own presenter on the renderer's device from another
// thread: both keep drawing whole pictures.
TEST_F(RkWindowsVideoRenderD3D9Test, TwoPresentersOnOneDevicePaintFromTwoThreads) {
  IRkVideoDevice* device = open(DeviceKind::D3D9, 64, 64);
  RkWindowsVideoRenderD3D9 a(device, true), b(device, true);
  FrameRef red(flatFrame(64, 64, 0xFF0000FFu));
  FrameRef blue(flatFrame(64, 64, 0xFFFF0000u));
  a.CreateLayer(0)->UpdateData(red.get());
  b.CreateLayer(0)->UpdateData(blue.get());
  std::atomic<int> failures{0};
  auto run = [&](RkWindowsVideoRenderD3D9& p, RkFrame* f) {
    for (int i = 0; i < 50; ++i) {
      p.GetLayer(0)->UpdateData(f);
      if (!p.Paint()) ++failures;
    }
  };
  std::thread ta(run, std::ref(a), red.get()), tb(run, std::ref(b), blue.get());
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
  auto snap = surface();
  EXPECT_EQ(snap.frameCounter, 100u);
  const uint32_t c = rgb(snap, 0, 0);
  EXPECT_TRUE(c == 0x0000FFu || c == 0xFF0000u) << std::hex << c;
  for (uint32_t y = 0; y < 64; y += 7)
    for (uint32_t x = 0; x < 64; x += 7) EXPECT_EQ(rgb(snap, x, y), c);
}

}  // namespace
