// The SDK player's queries, snapshots and download controls on recording
// stand-ins: each query's adapter call on the API thread and its value, the
// buffered figures with and without the download proxy, snapshots on their
// own thread in request order, option 1100, and the captured picture's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkImage.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkImage.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerDownloadProxy.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/FakeOptionalParam.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RecordingPlayerParts.h"
#include "media/api/testing/RunTogether.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

using rk_lorvex::testing::PlayerBench;
using rk_lorvex::testing::PlayerTestAccess;
using rk_lorvex::testing::RecordingHostListeners;
using QueryTexts = std::vector<std::string>;

// The code a failed snapshot reaches the host with.
constexpr int32_t kSnapshotFailedCode = 1310102;

int32_t heldFrameCount(RkFrame* frame) { return frame->ownership->refCount->count; }

// One player on the stand-ins; its journal starts empty.
struct QueryRig {
  PlayerBench bench;
  IRkPlayer* player = nullptr;

  QueryRig() {
    player = bench.create();
    settle();
    bench.journal().clear();
  }
  ~QueryRig() {
    if (player) {
      EXPECT_EQ(player->Release(), 0);
    }
  }
  QueryRig(const QueryRig&) = delete;
  QueryRig& operator=(const QueryRig&) = delete;
  // Waits for every task queued so far (a waiting call neither part sees).
  void settle() { player->GetPlayerDownloadProxy(); }
  // The thread of each journal entry, in order.
  std::vector<std::thread::id> threads() {
    std::vector<std::thread::id> out;
    for (const auto& entry : bench.journal().entries()) out.push_back(entry.thread);
    return out;
  }
};

// A picture the stand-in adapter hands out: an SDK image over a small BGRA frame.
IRkImage* makeSnapshot() {
  RkFrame* frame = rk_lorvex::rkFrameAllocVideo(RK_PIX_FMT_BGRA, 4, 2);
  if (!frame) return nullptr;
  IRkImage* image = new RkImage(frame);
  rk_lorvex::rkFrameRelease(frame);
  return image;
}

TEST(RkPlayerQueries, EachQueryAsksTheAdapterOnTheApiThreadAndAnswersItsValue) {
  static int presenterStandIn = 0;
  static IRkPresenter* const presenter = reinterpret_cast<IRkPresenter*>(&presenterStandIn);
  struct Row {
    const char* name;
    int64_t (*query)(IRkPlayer*);
    int64_t value;
    QueryTexts parts;
  };
  const std::vector<Row> rows = {
      {"property", [](IRkPlayer* p) { return p->GetPropertyLong(7); }, 107, {"adapter.GetPropertyLong(7)"}},
      {"duration", [](IRkPlayer* p) { return p->GetDurationMs(); }, 8000, {"adapter.GetDurationMs"}},
      {"position", [](IRkPlayer* p) { return p->GetCurrentPositionMs(); }, 1234, {"adapter.GetCurrentPositionMs"}},
      {"state", [](IRkPlayer* p) { return int64_t{p->GetPlayerState()}; }, 5, {"adapter.GetPlayerState"}},
      {"width", [](IRkPlayer* p) { return int64_t{p->GetVideoWidth()}; }, 320, {"adapter.GetVideoWidth"}},
      {"height", [](IRkPlayer* p) { return int64_t{p->GetVideoHeight()}; }, 240, {"adapter.GetVideoHeight"}},
      // Without the download proxy in use, the core's available position.
      {"buffered",
       [](IRkPlayer* p) { return p->GetBufferedDurationMs(); },
       7000,
       {"adapter.GetAvailablePlayDurationMs"}},
      // The presenter comes without a reference (the stand-in is no object).
      {"presenter", [](IRkPlayer* p) { return int64_t{p->GetPresenter() == presenter}; }, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QueryRig rig;
    rig.bench.adapterShared->durationMs = 8000;
    rig.bench.adapterShared->positionMs = 1234;
    rig.bench.adapterShared->availablePlayMs = 7000;
    rig.bench.adapterShared->playerState = RK_PLAYER_STATE_PAUSED;
    rig.bench.adapterShared->presenter = presenter;
    EXPECT_EQ(row.query(rig.player), row.value);
    EXPECT_EQ(rig.bench.journal().texts(), row.parts);
    for (std::thread::id thread : rig.threads()) EXPECT_NE(thread, std::this_thread::get_id());
  }
}

// The text comes as a length-prefixed string that the host frees with the
// same stand-in; no place for it asks nothing, no text leaves it untouched.
TEST(RkPlayerQueries, PropertyTextComesAsAStringTheHostFrees) {
  QueryRig rig;
  rig.bench.adapterShared->propertyText = u"h\u00e9llo \u4e2d";
  platform::com::BSTR text = nullptr;
  rig.player->GetPropertyString(3, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"h\u00e9llo \u4e2d");
  EXPECT_EQ(platform::com::SysStringLen(text), 7u);
  platform::com::SysFreeString(text);
  EXPECT_EQ(rig.bench.journal().texts(), QueryTexts{"adapter.GetPropertyString(3)"});

  rig.bench.journal().clear();
  rig.player->GetPropertyString(3, nullptr);
  rig.settle();
  EXPECT_TRUE(rig.bench.journal().texts().empty());

  rig.bench.adapterShared->propertyText.clear();
  text = nullptr;
  rig.player->GetPropertyString(4, &text);
  EXPECT_EQ(text, nullptr);
}

// With the proxy in use the reported amounts decide: the duration's
// downloaded share, else the last playable figure (0 at first, -1 after a
// stop); without it the core's available position.
TEST(RkPlayerQueries, BufferedDurationFollowsTheDownloadFigures) {
  struct Row {
    const char* name;
    bool inUse;
    int64_t playable, downloaded, total;
    int64_t expected;
    QueryTexts parts;
  };
  const std::vector<Row> rows = {
      {"a quarter of 8000 ms", true, 500, 25, 100, 2000, {"adapter.GetDurationMs"}},
      {"a third, truncated", true, 500, 1, 3, 2666, {"adapter.GetDurationMs"}},
      {"no total yet", true, 1234, 25, 0, 1234, {}},
      {"nothing downloaded", true, 1234, 0, 100, 1234, {}},
      {"a negative report", true, -7, -1, 100, -7, {}},
      {"amounts past any duration", true, 0, INT64_MAX, 1, INT64_MAX, {"adapter.GetDurationMs"}},
      {"proxy not in use", false, 500, 25, 100, 7000, {"adapter.GetAvailablePlayDurationMs"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QueryRig rig;
    rig.bench.adapterShared->durationMs = 8000;
    rig.bench.adapterShared->availablePlayMs = 7000;
    rig.bench.proxyShared->inUse = row.inUse;
    PlayerTestAccess::setDownloadProgress(rig.player, row.playable, row.downloaded, row.total);
    EXPECT_EQ(rig.player->GetBufferedDurationMs(), row.expected);
    EXPECT_EQ(rig.bench.journal().texts(), row.parts);
  }

  QueryRig rig;
  rig.bench.proxyShared->inUse = true;
  rig.bench.adapterShared->durationMs = 8000;
  EXPECT_EQ(rig.player->GetBufferedDurationMs(), 0) << "before any report";
  PlayerTestAccess::setDownloadProgress(rig.player, 3000, 50, 100);
  EXPECT_EQ(rig.player->GetBufferedDurationMs(), 4000);
  rig.player->Stop();
  EXPECT_EQ(rig.player->GetBufferedDurationMs(), -1) << "after a stop";
}

// While the API thread is held, snapshots still run, on one thread of their
// own, and reach the host in request order: a picture, or 1310102 with the
// request's opaque value. Every image reference goes back.
TEST(RkPlayerCapture, SnapshotsReachTheHostInRequestOrderBesideABusyApiThread) {
  QueryRig rig;
  RecordingHostListeners host;
  rig.player->SetCaptureVideoListener(&host);
  rig.settle();
  std::vector<IRkImage*> images;
  std::mutex imagesLock;
  rig.bench.adapterShared->capture = [&](int64_t opaque) -> IRkImage* {
    if (opaque % 2 == 0) return nullptr;
    IRkImage* image = makeSnapshot();
    image->AddRef();  // the test's own
    std::lock_guard lock(imagesLock);
    images.push_back(image);
    return image;
  };
  std::promise<void> apiHeld;
  std::shared_future<void> letGo(apiHeld.get_future());
  rig.bench.adapterShared->hook = [letGo](const std::string& call) {
    if (call == "Start") letGo.wait();
  };
  rig.bench.journal().clear();
  rig.player->Start();
  for (int64_t opaque = 1; opaque <= 6; ++opaque) rig.player->CaptureVideo(opaque);
  ASSERT_TRUE(host.waitFor(6));
  const auto whileHeld = rig.bench.journal().entries();
  apiHeld.set_value();
  rig.settle();

  EXPECT_EQ(host.texts(), (QueryTexts{"OnCaptureVideoSuccess(1)", "OnCaptureVideoFailed(1310102,2)",
                                      "OnCaptureVideoSuccess(3)", "OnCaptureVideoFailed(1310102,4)",
                                      "OnCaptureVideoSuccess(5)", "OnCaptureVideoFailed(1310102,6)"}));
  EXPECT_EQ(host.calls()[1].text, "OnCaptureVideoFailed(" + std::to_string(kSnapshotFailedCode) + ",2)");
  ASSERT_EQ(images.size(), 3u);
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(host.calls()[2 * i].object, images[i]);
  for (const auto& call : host.calls()) EXPECT_EQ(call.player, rig.player);

  // Start was running (held) when the snapshots ran, on another thread.
  ASSERT_EQ(whileHeld.size(), 7u);
  EXPECT_EQ(whileHeld[0].text, "adapter.Start");
  for (size_t i = 1; i < whileHeld.size(); ++i) {
    EXPECT_EQ(whileHeld[i].text, "adapter.CaptureVideo(" + std::to_string(i) + ")");
    EXPECT_EQ(whileHeld[i].thread, whileHeld[1].thread);
  }
  EXPECT_NE(whileHeld[1].thread, whileHeld[0].thread);
  EXPECT_NE(whileHeld[1].thread, std::this_thread::get_id());

  // Once delivered, only the test holds each image.
  while (host.returned() < 6) std::this_thread::yield();
  rig.player->SetCaptureVideoListener(nullptr);
  rig.settle();
  for (IRkImage* image : images) EXPECT_EQ(image->Release(), 0);
}

// Hosts asking from several threads at once share one capture scheduler.
TEST(RkPlayerCapture, ThreadsCapturingAtOnceShareOneScheduler) {
  for (int round = 0; round < 20; ++round) {
    QueryRig rig;
    RecordingHostListeners host;
    rig.player->SetCaptureVideoListener(&host);
    rig.settle();
    rig.bench.journal().clear();
    rk_lorvex::testing::runTogether(8, [&](int t) { rig.player->CaptureVideo(t); });
    ASSERT_TRUE(host.waitFor(8));
    const auto entries = rig.bench.journal().entries();
    ASSERT_EQ(entries.size(), 8u);
    for (const auto& entry : entries) EXPECT_EQ(entry.thread, entries.front().thread);
    for (const auto& call : host.calls()) EXPECT_EQ(call.text.rfind("OnCaptureVideoFailed(1310102,", 0), 0u);
    while (host.returned() < 8) std::this_thread::yield();
    // Each capture task holds the player until just after the host's callback
    // returned: the rig's release is the last only once they all let go.
    while (rig.player->AddRef() > 2) {
      rig.player->Release();
      std::this_thread::yield();
    }
    rig.player->Release();
    rig.player->SetCaptureVideoListener(nullptr);
    rig.settle();
  }
}

// The snapshot's task holds the player: the host may let go right after
// asking, and the player then ends on the capture thread once the snapshot ran.
TEST(RkPlayerCapture, TheHostsLastReleaseRightAfterTheRequest) {
  PlayerBench bench;
  std::promise<void> captureHeld;
  std::shared_future<void> letGo(captureHeld.get_future());
  bench.adapterShared->capture = [letGo](int64_t) -> IRkImage* {
    letGo.wait();
    return makeSnapshot();
  };
  IRkPlayer* player = bench.create();
  player->CaptureVideo(9);
  EXPECT_GT(player->Release(), 0) << "the task's reference";
  captureHeld.set_value();
  ASSERT_TRUE(bench.adapterShared->waitDestroyed(1));
  // The proxy goes after the adapter: past it the player's end needs no bench.
  while (bench.proxyShared->destroyed.load() < 1) std::this_thread::yield();
  const auto entries = bench.journal().texts();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "adapter.CaptureVideo(9)"), entries.end());
}

// Pausing and resuming the download hand the adapter option 1100 with 0 or
// 1, then the proxy's call; the option goes back after the task.
TEST(RkPlayerDownload, PauseAndResumeHandTheAdapterOption1100) {
  struct Row {
    const char* name;
    void (IRkPlayer::*call)();
    int64_t value;
    const char* proxyCall;
    const char* logText;
  };
  for (const Row& row :
       {Row{"pause", &IRkPlayer::PauseDownload, 0, "proxy.PauseDownload", "api call: PauseDownload"},
        Row{"resume", &IRkPlayer::ResumeDownload, 1, "proxy.ResumeDownload", "api call: ResumeDownload"}}) {
    SCOPED_TRACE(row.name);
    rk_lorvex::testing::RecordingLogCallback log;
    QueryRig rig;
    IRkOptionalParam* seen = nullptr;
    rig.bench.adapterShared->optionSeen = [&seen](IRkOptionalParam* option) {
      option->AddRef();
      seen = option;
    };
    (rig.player->*row.call)();
    rig.settle();
    EXPECT_EQ(rig.bench.journal().texts(), (QueryTexts{"adapter.SetPlayerOptionalParam(param)", row.proxyCall}));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->GetKey(), 1100);
    EXPECT_EQ(seen->GetLongParam().value, row.value);
    EXPECT_EQ(seen->Release(), 0) << "the player gave its reference back";
    EXPECT_EQ(log.find(row.logText).size(), 1u);
  }
}

// The download proxy is in use only with the library bound for this player;
// asking binds nothing.
TEST(RkPlayerDownloadProxyInUse, OnlyWhileBoundAndSwitchedOn) {
  rk_lorvex::testing::FakeDownloadProxyControl* fake = rk_lorvex::testing::fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  fake->reset();
  RkSdkGlobalSettings::Get().downloadProxyServiceType = 2;
  auto* proxy = new RkPlayerDownloadProxy();
  EXPECT_FALSE(proxy->IsProxyInUse());
  EXPECT_TRUE(fake->callsNamed("CreateDownloadProxy").empty());
  ASSERT_TRUE(proxy->IsProxyEnabled());
  EXPECT_TRUE(proxy->IsProxyInUse());
  rk_lorvex::testing::FakeOptionalParam option(903, 1);
  option.boolValue = false;
  proxy->SetOptionalParam(&option);
  EXPECT_FALSE(proxy->IsProxyInUse());
  option.boolValue = true;
  proxy->SetOptionalParam(&option);
  RkSdkGlobalSettings::Get().useP2pProxy = false;
  EXPECT_FALSE(proxy->IsProxyInUse());
  RkSdkGlobalSettings::Get().useP2pProxy = true;
  EXPECT_TRUE(proxy->IsProxyInUse());
  proxy->Release();
  RkSdkGlobalSettings::Get() = RkSdkGlobalSettings();
}

// A captured picture has no line size: rows that carry padding come out as
// a tight copy (every plane, at alignment 1); tight rows are shared.
TEST(RkImageRows, PaddedRowsComeOutTight) {
  struct Row {
    const char* name;
    int32_t format;
    int32_t width;
    int32_t allocatedWidth;           // wider than `width`: its rows carry padding
    std::vector<int32_t> planeBytes;  // visible bytes per row of each plane
    std::vector<int32_t> planeRows;
  };
  const std::vector<Row> rows = {
      {"bgra 322", RK_PIX_FMT_BGRA, 322, 336, {1288}, {3}},
      {"bgr24 322", RK_PIX_FMT_BGR24, 322, 330, {966}, {3}},
      {"yuv420p 10", RK_PIX_FMT_YUV420P, 10, 16, {10, 5, 5}, {4, 2, 2}},
      {"bgra tight", RK_PIX_FMT_BGRA, 320, 320, {1280}, {3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t height = row.planeRows.front();
    RkFrame* frame = rk_lorvex::rkFrameAllocVideo(row.format, row.allocatedWidth, height);
    ASSERT_NE(frame, nullptr);
    for (size_t plane = 0; plane < row.planeBytes.size(); ++plane) {
      for (int32_t y = 0; y < row.planeRows[plane]; ++y) {
        for (int32_t x = 0; x < frame->linesize[plane]; ++x)
          frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(plane * 61 + y * 7 + x);
      }
    }
    frame->width = row.width;
    IRkImage* image = new RkImage(frame);
    EXPECT_EQ(image->GetWidth(), row.width);
    EXPECT_EQ(image->GetHeight(), height);
    const uint8_t* data = image->GetData();
    ASSERT_NE(data, nullptr);
    const bool padded = row.allocatedWidth != row.width;
    EXPECT_EQ(data == frame->data[0], !padded);
    EXPECT_EQ(heldFrameCount(frame), padded ? 1 : 2);
    // Plane after plane, row after row, the visible bytes only.
    size_t offset = 0;
    for (size_t plane = 0; plane < row.planeBytes.size(); ++plane) {
      for (int32_t y = 0; y < row.planeRows[plane]; ++y) {
        for (int32_t x = 0; x < row.planeBytes[plane]; ++x, ++offset) {
          ASSERT_EQ(data[offset], static_cast<uint8_t>(plane * 61 + y * 7 + x))
              << "plane " << plane << " row " << y << " byte " << x;
        }
      }
    }
    EXPECT_EQ(image->Release(), 0);
    EXPECT_EQ(heldFrameCount(frame), 1);
    rk_lorvex::rkFrameRelease(frame);
  }
}

}  // namespace
