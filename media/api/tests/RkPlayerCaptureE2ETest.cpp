// Snapshots of an SDK player on the real adapter and core, asked from one
// thread while another releases the player: the snapshot tasks run beside the
// API thread, so the adapter must keep its core player whatever ReleasePlayer
// does (sanitizers see a use after its end); answers come in request order,
// and the player ends once the last snapshot task let go of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkCoreLibrary.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerFactory.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

constexpr int kSnapshots = 40;

size_t captureAnswers(const rk_lorvex::testing::RecordingHostListeners& host) {
  size_t count = 0;
  for (const auto& call : host.calls()) count += call.text.rfind("OnCapture", 0) == 0;
  return count;
}

TEST(RkPlayerCaptureE2E, SnapshotsBesideAReleaseEndInOrderAndBeforeThePlayersEnd) {
  vantel::testing::TempDir folder("rklorvex-capture-");
  const std::string clip = folder.file("a.mp4");
  const auto made =
      vantel::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "3",
                                   "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", clip});
  ASSERT_EQ(made.status, 0) << made.describe();

  RkSdkGlobalSettings::Get().runMode = 0;
  ASSERT_TRUE(rkCoreLibrary().InitSDK());
  rk_lorvex::testing::RecordingLogCallback log;
  rk_lorvex::testing::RecordingHostListeners host;
  IRkPlayer* player = RkPlayerFactory().CreatePlayer();
  ASSERT_NE(player, nullptr);
  const platform::window::WindowId window = platform::window::createWindow(320, 240);
  player->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  player->SetPlayerListener(&host);
  player->SetCaptureVideoListener(&host);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(clip).c_str());
  ASSERT_EQ(player->SetDataSource(asset), 0);
  asset->Release();
  player->PrepareAsync();
  const auto prepared = [&] {
    for (const std::string& text : host.texts())
      if (text == "OnPrepared") return true;
    return false;
  };
  for (size_t seen = 1; !prepared(); ++seen) ASSERT_TRUE(host.waitFor(seen)) << "no OnPrepared";
  player->Start();
  // Playing: the render thread keeps a picture once the position moved.
  while (player->GetCurrentPositionMs() < 200) std::this_thread::yield();
  // One snapshot while nothing else runs: the real path gives a picture.
  player->CaptureVideo(0);
  const auto answered = [&](size_t count) {
    for (size_t seen = host.calls().size() + 1; captureAnswers(host) < count; ++seen)
      if (!host.waitFor(seen)) return false;
    return true;
  };
  ASSERT_TRUE(answered(1));

  std::thread asker([player] {
    for (int opaque = 1; opaque <= kSnapshots; ++opaque) player->CaptureVideo(opaque);
  });
  player->ReleasePlayer();
  asker.join();
  // The snapshot tasks hold the player: the test's Release is the last once
  // they all ended, and the player then ends on this thread. A task that
  // never ends shows as the test program's time-out.
  for (;;) {
    player->AddRef();
    if (player->Release() == 1) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(player->Release(), 0);
  EXPECT_EQ(log.find("RkPlayer destructor!").size(), 1u);
  platform::window::destroyWindow(window);

  // Every request reached the adapter, the later ones beside or after the
  // core's release. The answers that reached the host before ReleasePlayer
  // cleared its listeners come in request order, each a picture or the
  // failure code; the first, asked while the core was playing, a picture.
  EXPECT_EQ(log.find("RkPlayerAdapter::CaptureVideo]CaptureVideo, opaque=").size(), size_t(kSnapshots + 1));
  const auto calls = host.calls();
  ASSERT_FALSE(calls.empty());
  int last = -1, pictures = 0;
  for (const auto& call : calls) {
    if (call.text.rfind("OnCapture", 0) != 0) continue;
    const bool picture = call.text.rfind("OnCaptureVideoSuccess(", 0) == 0;
    const size_t open = call.text.find(picture ? '(' : ',');
    const int opaque = std::stoi(call.text.substr(open + 1));
    EXPECT_GT(opaque, last) << call.text;
    last = opaque;
    pictures += picture;
    if (!picture) {
      EXPECT_EQ(call.text.rfind("OnCaptureVideoFailed(1310102,", 0), 0u) << call.text;
    }
  }
  EXPECT_GE(pictures, 1);
  RkSdkGlobalSettings::Get() = RkSdkGlobalSettings();
}

}  // namespace
