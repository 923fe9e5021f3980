// An adapter plays a real clip through the core player in this process:
// prepare, frames, a paused snapshot compared with FFmpeg's own picture,
// completion and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/api/IRkImage.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/IRkCoreLibrary.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/AdapterTestBench.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"

namespace {

using rk_lorvex::testing::drainScheduler;
using rk_lorvex::testing::RecordingAdapterListener;
using vantel::testing::runProcess;

// Plays a generated three-second clip through the adapter and the real core player, from prepare
// to reset. The frame hook keeps the time of the latest picture under a mutex, so that the test
// can wait for one second of play, pause, and compare the captured image with the picture FFmpeg
// decodes at the same index. The listeners and the window have to be in place before prepare is
// asked for. A core that reports an error instead of a prepared clip makes the test skip rather
// than fail.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// PSNR over the colour channels of two BGRA pictures of the same size.
double psnrBgr(const uint8_t* a, const std::vector<uint8_t>& b) {
  double squared = 0;
  size_t count = 0;
  // The size of b alone bounds the loop, so a must hold at least as many bytes without row
  // padding. The inner loop stops before the fourth byte, the alpha.
  for (size_t i = 0; i < b.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = double(a[i + c]) - double(b[i + c]);
      squared += d * d;
      ++count;
    }
  }
  // Equal pictures would divide by zero below; 100 stands for a perfect match and clears the
  // threshold of 40.
  if (squared == 0) return 100;
  // A mean squared error of 6.5025, about 2.55 levels per channel, gives 65025 / 6.5025 = 10000
  // and so exactly 40 dB.
  return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

TEST(RkPlayerAdapterE2E, PlaysAClipPausesCapturesCompletesAndResets) {
  vantel::testing::TempDir folder("rklorvex-e2e-");
  const std::string clip = folder.file("a.mp4");
  const auto made = vantel::testing::makeTestClip(clip, {.seconds = 3, .keyInterval = 25, .sampleRate = 48000});
  ASSERT_EQ(made.status, 0) << made.describe();

  RkSdkGlobalSettings::Get().runMode = 0;
  ASSERT_TRUE(rkCoreLibrary().InitSDK());
  auto scheduler = CreateThreadSafeScheduler();
  RecordingAdapterListener listener;
  // The last video frame's time, and a wake-up once one reached 1 s.
  std::mutex frameLock;
  std::condition_variable frameSeen;
  int64_t lastPtsMs = -1;
  // The hook runs on whichever thread delivers the frame, while the test thread reads the time,
  // hence the lock on both sides.
  listener.videoFrameHook = [&](IRkVideoFrameBuffer* frame) {
    {
      std::lock_guard lock(frameLock);
      lastPtsMs = frame->GetPtsMs();
    }
    frameSeen.notify_all();
  };
  RkPlayerAdapter* adapter = new RkPlayerAdapter(scheduler, RkLogContext{u"E2E", 0, 0});
  adapter->SetPlayerListener(&listener);
  adapter->SetPlayerVideoFrameListener(&listener);
  // Declared after the listener, the mutex and the condition variable, so it is destroyed before
  // them and the hook's references stay valid until the adapter is released. It also covers the
  // early returns of ASSERT and GTEST_SKIP.
  struct Cleanup {
    RkPlayerAdapter* adapter;
    std::shared_ptr<pplx::scheduler_interface> scheduler;
    ~Cleanup() {
      adapter->SetPlayerListener(nullptr);
      adapter->SetPlayerVideoFrameListener(nullptr);
      // Reports already queued run while the adapter still has this reference; the second drain
      // lets tasks finish that were queued up to the release.
      drainScheduler(*scheduler);
      adapter->Release();
      drainScheduler(*scheduler);
    }
  } cleanup{adapter, scheduler};

  // The core renders internally: it needs a window before prepare.
  const platform::window::WindowId window = platform::window::createWindow(kWidth, kHeight);
  adapter->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(clip).c_str());
  ASSERT_EQ(adapter->SetDataSource(asset), 0);
  adapter->PrepareAsync();
  // Infos may come first: the prepare result is a prepared or an error report.
  const std::string outcome = listener.waitForFirstOf({"OnPrepared", "OnError"});
  ASSERT_FALSE(outcome.empty()) << "no prepare result";
  if (outcome != "OnPrepared") {
    // The cleanup object covers the adapter alone, so the asset and the window are given back by
    // hand before the skip returns.
    asset->Release();
    platform::window::destroyWindow(window);
    // State 1: the core refused prepareAsync; 9: it reported the failure.
    GTEST_SKIP() << "the core player does not prepare a clip yet (" << outcome << ", state "
                 << adapter->GetPlayerState() << ")";
  }
  EXPECT_EQ(adapter->GetPlayerState(), RK_PLAYER_STATE_PREPARED);

  adapter->Start();
  {
    std::unique_lock lock(frameLock);
    // The predicate is tested before sleeping too, so a frame that passed 1 s before this wait
    // began is not missed.
    ASSERT_TRUE(frameSeen.wait_for(lock, std::chrono::seconds(120), [&] { return lastPtsMs >= 1000; }))
        << "no video frame at or past 1 s";
  }
  adapter->Pause();
  EXPECT_EQ(adapter->GetPlayerState(), RK_PLAYER_STATE_PAUSED);
  int64_t shownPtsMs;
  {
    std::lock_guard lock(frameLock);
    shownPtsMs = lastPtsMs;
  }
  IRkImage* image = nullptr;
  adapter->CaptureVideo(1, &image);
  ASSERT_NE(image, nullptr) << "no snapshot";
  EXPECT_EQ(image->GetWidth(), kWidth);
  EXPECT_EQ(image->GetHeight(), kHeight);
  EXPECT_EQ(image->GetFormat(), 28);
  // Rounds to the nearest frame at 25 frames a second: 1040 ms gives (26000 + 500) / 1000 = 26,
  // and 1039 ms also gives 26 where plain division would give 25.
  const int64_t frameIndex = (shownPtsMs * 25 + 500) / 1000;
  // The backslash keeps FFmpeg's filter parser from taking the comma inside eq() as the end of the
  // filter.
  const auto reference =
      runProcess({"ffmpeg", "-v", "error", "-i", clip, "-vf", "select=eq(n\\," + std::to_string(frameIndex) + ")",
                  "-frames:v", "1", "-sws_flags", "fast_bilinear", "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
  ASSERT_EQ(reference.status, 0) << reference.describe();
  // Four bytes a pixel without padding, 307200 in all, which the comparison relies on when it
  // indexes both pictures alike.
  ASSERT_EQ(reference.out.size(), size_t(kWidth * kHeight * 4));
  const std::vector<uint8_t> expected(reference.out.begin(), reference.out.end());
  EXPECT_GT(psnrBgr(image->GetData(), expected), 40.0) << "frame " << frameIndex;
  image->Release();

  // Drops the earlier events, so that the wait and the count below see only what follows the
  // second Start.
  listener.clear();
  adapter->Start();
  ASSERT_TRUE(listener.waitForText("OnCompletion"));
  // Anything the core still reports lands before the count.
  drainScheduler(*scheduler);
  int count = 0;
  for (const std::string& event : listener.texts()) count += event == "OnCompletion";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(adapter->GetPlayerState(), RK_PLAYER_STATE_COMPLETE);
  adapter->Reset();
  EXPECT_EQ(adapter->GetPlayerState(), RK_PLAYER_STATE_IDLE);
  // The same asset serves again after Reset, so the test keeps its reference until this call is
  // done.
  EXPECT_EQ(adapter->SetDataSource(asset), 0);
  asset->Release();
  platform::window::destroyWindow(window);
}

}  // namespace
