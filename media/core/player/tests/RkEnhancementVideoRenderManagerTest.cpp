// The Windows player's render manager on stand-in windows: the device lists
// of each renderer type and the device SetWindow gets from them (Direct3D 11
// through the real renderer library, loaded by name from the program
// folder), the present thread's pacing on a manual clock, pausing, the
// first-frame info, and a window replaced while frames arrive and the
// present thread paints.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkEnhancementVideoRenderManager.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/d3d11/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/ManualClock.h"
#include "support/testing/TempDir.h"

namespace {

std::string programFolder() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return bin ? bin : ".";
}

class InfoRecorder : public IRkPlayerMessageCallback {
 public:
  void onASyncCallResult(int32_t, int64_t, int32_t, int32_t) override {}
  void onInfoLong(int32_t infoType, int64_t param1, int64_t param2) override {
    infos.push_back({infoType, param1, param2});
  }
  void onInfoObject(int32_t, void*) override {}
  void onError(int32_t, int32_t) override {}
  void onDetailInfo(RkPlayerDetailInfo*) override {}
  struct Info {
    int32_t type;
    int64_t a, b;
  };
  std::vector<Info> infos;
};

class FrameCounter : public IRkVideoFrameCallback, public IRkSubtitleFrameCallback {
 public:
  void onRkFrame(RkFrame*, int32_t, int32_t) override { ++video; }
  void onSubtitleRkFrame(RkFrame*, int32_t, int32_t) override { ++subtitles; }
  std::atomic<int> video{0}, subtitles{0};
};

class RkEnhancementVideoRenderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    rkResetRendererModuleCachesForTesting();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, programFolder());
  }
  void TearDown() override {
    for (auto w : windows_) platform::window::destroyWindow(w);
    platform::d3d11::clearPresentRecords();
    platform::module::resetOverridesForTesting();
    rkResetRendererModuleCachesForTesting();
  }
  uint32_t window(int w = 64, int h = 48) {
    windows_.push_back(platform::window::createWindow(w, h));
    return windows_.back();
  }
  static int deviceType(RkEnhancementVideoRenderManager& m) {
    IRkVideoDevice* d = m.videoDevice();
    return d ? d->GetDeviceType() : -1;
  }
  static int rendererType(RkEnhancementVideoRenderManager& m) {
    return m.withRenderer([](IRkWindowsVideoRender* r) { return r ? r->GetRenderType() : 0; });
  }
  uint32_t presents(uint32_t w) {
    auto snap = platform::window::readSurface(w);
    return snap ? snap->frameCounter : 0;
  }

  vantel::testing::TempDir dir_;
  std::vector<uint32_t> windows_;
};

// SetRenderType's lists, each set after the one before: a value that is no
// renderer type keeps the list it found.
TEST_F(RkEnhancementVideoRenderManagerTest, RenderTypesGiveTheirDeviceLists) {
  RkEnhancementVideoRenderManager m;
  EXPECT_EQ(m.deviceTypes(), (std::vector<int>{105, 107, 106}));
  const struct {
    int type;
    std::vector<int> list;
  } cases[] = {
      {106, {106}},      {-1, {-1, 106}},       {105, {105, 106}},      {0, {105, 106}},
      {107, {107, 106}}, {-2, {105, 107, 106}}, {108, {105, 107, 106}},
  };
  for (const auto& c : cases) {
    m.SetRenderType(c.type);
    EXPECT_EQ(m.deviceTypes(), c.list) << c.type;
  }
}

// The device and renderer SetWindow ends with, per renderer type and machine.
TEST_F(RkEnhancementVideoRenderManagerTest, SetWindowWalksTheListToADevice) {
  const struct {
    const char* name;
    int type;
    bool noRendererLibrary;
    bool d3d9Fails;
    int device;    // IRkVideoDevice type: 0 Direct3D 9, 1 Direct3D 11, 2 GDI
    int renderer;  // 0: none
  } cases[] = {
      {"automatic", -2, false, false, 0, RK_VIDEO_RENDERER_D3D9},
      {"automatic, Direct3D 9 failing: Direct3D 11 at the GDI step", -2, false, true, 1, RK_VIDEO_RENDERER_D3D11},
      {"automatic, neither", -2, true, true, 2, RK_VIDEO_RENDERER_GDI},
      {"Direct3D 9", 105, false, false, 0, RK_VIDEO_RENDERER_D3D9},
      {"GDI only", 106, false, false, 2, RK_VIDEO_RENDERER_GDI},
      {"Direct3D 11", 107, false, false, 1, RK_VIDEO_RENDERER_D3D11},
      {"Direct3D 11 without the library: GDI", 107, true, false, 2, RK_VIDEO_RENDERER_GDI},
      {"none: a GDI device, no renderer", -1, false, false, 2, 0},
  };
  for (const auto& c : cases) {
    rkResetRendererModuleCachesForTesting();
    platform::module::resetOverridesForTesting();
    if (c.noRendererLibrary) {
      platform::module::hideModuleForTesting(kRkDX11RendererModule);
    } else {
      platform::module::redirectModuleForTesting(kRkDX11RendererModule, programFolder());
    }
    if (c.d3d9Fails) platform::module::hideModuleForTesting("d3d9.dll");
    RkEnhancementVideoRenderManager m;
    m.SetRenderType(c.type);
    EXPECT_TRUE(m.SetWindow(window())) << c.name;
    EXPECT_EQ(deviceType(m), c.device) << c.name;
    EXPECT_EQ(rendererType(m), c.renderer) << c.name;
  }
}

// Two managers share the one loaded library.
TEST_F(RkEnhancementVideoRenderManagerTest, TwoManagersLoadTheLibraryOnce) {
  RkEnhancementVideoRenderManager a, b;
  a.SetRenderType(107);
  b.SetRenderType(107);
  ASSERT_TRUE(a.SetWindow(window()));
  platform::module::ModuleRecord* loaded = rkDX11RendererModuleCache().module();
  ASSERT_NE(loaded, nullptr);
  // From here on a new load would fail: the second manager must use the first's.
  platform::module::hideModuleForTesting(kRkDX11RendererModule);
  ASSERT_TRUE(b.SetWindow(window()));
  EXPECT_EQ(deviceType(b), 1);
  EXPECT_EQ(rkDX11RendererModuleCache().module(), loaded);
}

// The present thread waits one frame period after each paint (the paint takes
// no time on the manual clock): 40 ms at SetFPS(0), 16 ms at SetFPS(60).
TEST_F(RkEnhancementVideoRenderManagerTest, PresentRateSetsTheWaitBetweenPaints) {
  vantel::testing::ManualClock clock;
  RkEnhancementVideoRenderManager m(clock);
  m.SetRenderType(106);
  ASSERT_TRUE(m.SetWindow(window()));
  m.SetFPS(0);
  EXPECT_EQ(m.framePeriodMs(), 40);
  ASSERT_TRUE(m.StartRenderThread());
  clock.waitForSleeps(1);
  clock.advance(5000);  // the first wait is 5 ms
  clock.waitForSleeps(2);
  m.SetFPS(60);
  EXPECT_EQ(m.framePeriodMs(), 16);
  clock.advance(40000);
  clock.waitForSleeps(3);
  m.SetFPS(1000);
  EXPECT_EQ(m.framePeriodMs(), 16);
  const auto waits = clock.waits();
  EXPECT_EQ(waits[0].deadlineUs - waits[0].atUs, 5000);
  EXPECT_EQ(waits[1].deadlineUs - waits[1].atUs, 40000);
  EXPECT_EQ(waits[2].deadlineUs - waits[2].atUs, 16000);
}

// While paused every RePaint paints once and nothing else does; Start goes
// back to painting at the rate.
TEST_F(RkEnhancementVideoRenderManagerTest, PausedPaintsOncePerRePaint) {
  vantel::testing::ManualClock clock;
  RkEnhancementVideoRenderManager m(clock);
  m.SetRenderType(106);
  const uint32_t w = window();
  ASSERT_TRUE(m.SetWindow(w));
  m.Pause();
  ASSERT_TRUE(m.StartRenderThread());
  for (uint32_t n = 1; n <= 3; ++n) {
    EXPECT_TRUE(m.RePaint());
    while (presents(w) < n) std::this_thread::yield();
  }
  m.Start();
  clock.waitForSleeps(1);
  EXPECT_EQ(presents(w), 4u) << "three repaints and the one of Start, no other paint";
  EXPECT_EQ(clock.sleeps(), 1) << "no timed wait while paused";
}

// The first video frame is announced once (info 106), also to a callback set
// after frames started; the host's callbacks see every frame; frames before
// the renderer exists reach only them.
TEST_F(RkEnhancementVideoRenderManagerTest, FirstFrameInfoOnceAndHostCallbacksFirst) {
  RkEnhancementVideoRenderManager m;
  FrameCounter host;
  InfoRecorder info;
  m.SetVideoFrameCallback(&host);
  m.SetSubtitleFrameCallback(&host);
  RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_BGRA, 8, 8);
  ASSERT_NE(frame, nullptr);
  m.onRkFrame(frame, 0, 0);  // no renderer yet, no message callback
  m.SetRenderType(106);
  ASSERT_TRUE(m.SetWindow(window()));
  m.onRkFrame(frame, 0, 0);
  EXPECT_TRUE(info.infos.empty());
  m.SetMessageCallback(&info);
  m.onRkFrame(frame, 0, 0);
  m.onRkFrame(frame, 0, 0);
  m.subtitleSink()->onSubtitleRkFrame(frame, 0, 0);
  ASSERT_EQ(info.infos.size(), 1u);
  EXPECT_EQ(info.infos[0].type, 106);
  EXPECT_EQ(info.infos[0].a, 0);
  EXPECT_EQ(info.infos[0].b, 0);
  EXPECT_EQ(host.video, 4);
  EXPECT_EQ(host.subtitles, 1);
  EXPECT_EQ(m.withRenderer([](IRkWindowsVideoRender* r) { return r->GetLayer(0) && r->GetLayer(1); }), true);
  rkFrameRelease(frame);
}

// A second window while frames arrive, presenter operations run and the
// present thread paints: every earlier renderer and device is released (only
// the current window's Direct3D 11 device stays), nothing paints a renderer
// being replaced (the sanitizers would see it).
TEST_F(RkEnhancementVideoRenderManagerTest, SecondWindowWhilePaintingReleasesTheOldRendererAndDevice) {
  vantel::testing::ManualClock clock;
  const int devicesBefore = platform::d3d11::liveDevices();
  {
    RkEnhancementVideoRenderManager m(clock);
    m.SetRenderType(107);
    const uint32_t windows[2] = {window(48, 32), window(32, 24)};
    ASSERT_TRUE(m.SetWindow(windows[0]));
    ASSERT_TRUE(m.StartRenderThread());
    std::atomic<bool> done{false};
    std::thread frames([&] {
      RkFrame* frame = rkFrameAllocVideo(RK_PIX_FMT_BGRA, 16, 8);
      for (int i = 0; i < 100000 && !done; ++i) m.onRkFrame(frame, 0, 0);
      rkFrameRelease(frame);
    });
    std::thread presenter([&] {
      for (int i = 0; i < 100000 && !done; ++i) {
        m.withRenderer([](IRkWindowsVideoRender* r) {
          if (IRkVideoLayer* layer = r ? r->GetLayer(0) : nullptr) layer->SetScaleMode(RK_SCALE_MODE_TO_FILL);
          return true;
        });
      }
    });
    std::thread ticks([&] {
      for (int i = 0; i < 100000 && !done; ++i) clock.advance(40000);
    });
    for (int i = 0; i < 12; ++i) {
      EXPECT_TRUE(m.SetWindow(windows[(i + 1) % 2]));
      EXPECT_EQ(platform::d3d11::liveDevices(), devicesBefore + 1) << "after window " << i + 2;
    }
    done = true;
    frames.join();
    presenter.join();
    ticks.join();
    EXPECT_EQ(deviceType(m), 1);
  }
  EXPECT_EQ(platform::d3d11::liveDevices(), devicesBefore);
}

}  // namespace
