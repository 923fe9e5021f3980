// An SDK player plays a clip from a local HTTP server through the
// download-proxy library (the fake beside this program) on the real adapter
// and core. The library reports from a thread of its own: the host hears each
// report as its info, in the order sent, with its values; the library's
// position questions are answered; the buffered duration follows the
// reported amounts; Reset and ReleasePlayer stop the library's task, and
// after ReleasePlayer no report reaches the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
#include "media/api/testing/DownloadReportTexts.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/FaultHttpServer.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using rk_lorvex::testing::DescribingHost;
using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::FakePlayReports;
using rk_lorvex::testing::FaultHttpServer;
using Texts = std::vector<std::string>;

// The download infos (1001 to 1008) among the host's infos.
Texts downloadInfos(const Texts& infos) {
  Texts out;
  for (const std::string& info : infos) {
    if (info.rfind("OnInfo(", 0) != 0) continue;
    const int type = std::stoi(info.substr(7));
    if (type >= 1001 && type <= 1008) out.push_back(info);
  }
  return out;
}

// The reports one sendPlayReports makes, with the amounts given.
FakePlayReports reportsWith(int32_t playableMs, int64_t downloaded, int64_t total) {
  FakePlayReports reports;
  reports.playableMs = playableMs;
  reports.speed = 300;
  reports.downloaded = downloaded;
  reports.total = total;
  reports.cdnUrl = u"http://cdn.example/a.mp4";
  reports.cdnIp = u"203.0.113.7";
  reports.userIp = u"198.51.100.2";
  reports.protocol = u"http";
  reports.version = u"1.1";
  reports.status = 2;
  reports.noMoreData = {{u"name", u"no-more"}};
  return reports;
}

// One player on the real parts, its data source the server's clip through
// the library's URL, prepared.
class RkPlayerDownloadReportsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = fakeDownloadProxy();
    ASSERT_NE(fake, nullptr);
    const auto made = vantel::testing::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                   "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000",
                                                   "-t", "2", "-c:v", "libx264", "-c:a", "aac", folder.file("a.mp4")});
    ASSERT_EQ(made.status, 0) << made.describe();
    server = std::make_unique<FaultHttpServer>(folder.path());
    ASSERT_GT(server->port, 0) << server->child->output();

    RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
    settings.platform = 3;
    settings.downloadProxyServiceType = 1;
    settings.runMode = 0;
    fake->setPlayUrl(support::utf8ToUtf16(server->base() + "a.mp4"));
    ASSERT_TRUE(rkCoreLibrary().InitSDK());

    player = RkPlayerFactory().CreatePlayer();
    ASSERT_NE(player, nullptr);
    window = platform::window::createWindow(320, 240);
    player->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    player->SetPlayerListener(&describing.host);
    playId = setSource();
    ASSERT_FALSE(playId.empty());
    player->PrepareAsync();
    ASSERT_TRUE(waitForInfos([this](const Texts&) { return hostSaw("OnPrepared") || hostSaw("OnError"); }));
    ASSERT_TRUE(hostSaw("OnPrepared")) << "the clip did not prepare";
  }

  void TearDown() override {
    if (player) player->Release();
    if (window) platform::window::destroyWindow(window);
    for (IRkUrlMediaAsset* asset : assets) asset->Release();
  }

  // A data source through the library: its play task's id ("" when none started).
  std::string setSource() {
    const size_t starts = fake->callsNamed("StartPlay").size();
    const std::string url = server->base() + "a.mp4?session=" + std::to_string(assets.size() + 1);
    assets.push_back(RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(url).c_str()));
    if (player->SetDataSource(assets.back()) != 0) return "";
    const auto started = fake->callsNamed("StartPlay");
    return started.size() > starts ? started.back().args[3] : "";
  }

  bool hostSaw(const std::string& text) {
    const Texts texts = describing.host.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // Until `done` holds for the host's infos (each with its parameters read);
  // false when the host's guard ran out first. The host's callbacks come one
  // after the other, so once the first `settled` have returned, the infos
  // read next hold theirs. The next wait is for a callback after those
  // `settled`, never after the count of calls read later: a callback that
  // started after the infos were read would be skipped, and if it was the
  // last one coming, the wait would never end.
  bool waitForInfos(const std::function<bool(const Texts&)>& done) {
    for (;;) {
      const size_t settled = describing.host.calls().size();
      while (describing.host.returned() < static_cast<int>(settled)) std::this_thread::yield();
      if (done(describing.infos())) return true;
      if (!describing.host.waitFor(settled + 1)) return false;
    }
  }

  // Until the host heard `count` download infos; those infos.
  Texts waitForDownloadInfos(size_t count) {
    Texts out;
    waitForInfos([&](const Texts& infos) {
      out = downloadInfos(infos);
      return out.size() >= count;
    });
    return out;
  }

  int32_t stopsOf(const std::string& id) {
    int32_t stops = 0;
    for (const auto& call : fake->callsNamed("StopPlay")) stops += call.args.at(0) == id;
    return stops;
  }

  vantel::testing::TempDir folder{"rklorvex-reports-"};
  FakeDownloadProxyControl* fake = nullptr;
  std::unique_ptr<FaultHttpServer> server;
  DescribingHost describing;
  IRkPlayer* player = nullptr;
  platform::window::WindowId window{};
  std::vector<IRkUrlMediaAsset*> assets;
  std::string playId;
};

TEST_F(RkPlayerDownloadReportsE2E, ReportsReachTheHostInSendingOrderAndTheTasksStop) {
  std::vector<int64_t> answers;
  const size_t before = downloadInfos(describing.infos()).size();
  ASSERT_TRUE(fake->sendPlayReports(std::stoi(playId), reportsWith(1500, 25, 100), &answers));
  const Texts expected = {
      "OnInfo(1006,0,0,msg1006) 1006 playable=1500 speed=300 downloaded=25 total=100",
      "OnInfo(1002,0,0,msg1002) 1002 url=http://cdn.example/a.mp4",
      "OnInfo(1003,0,0,msg1003) 1003 url=http://cdn.example/a.mp4 ip=203.0.113.7 uip=198.51.100.2",
      "OnInfo(1005,0,0,msg1005) 1005 protocol=http version=1.1",
      "OnInfo(1004,2,0,null) null",
      "OnInfo(1001,0,0,null) null",
      "OnInfo(1008,0,0,msg1008) 1008 info=no-more",
  };
  const Texts infos = waitForDownloadInfos(before + expected.size());
  ASSERT_GE(infos.size(), before + expected.size());
  EXPECT_EQ(Texts(infos.begin() + static_cast<ptrdiff_t>(before), infos.end()), expected);

  // The questions were answered: the length ahead of the position (prepared,
  // not started: what the core has read, which may pass the container's
  // duration by a last audio frame), and the 0 that the binding tells the
  // library for the position and the clip.
  const int64_t durationMs = player->GetDurationMs();
  EXPECT_GT(durationMs, 1900);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_GT(answers[0], 0);
  EXPECT_LE(answers[0], durationMs + 100);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], 0);

  // While the clip plays, the library streams progress and asks its
  // questions; Reset stops its task, and the stream with it.
  player->Start();
  fake->startPlayStream(std::stoi(playId));
  const size_t streamed = downloadInfos(describing.infos()).size() + 5;
  EXPECT_GE(waitForDownloadInfos(streamed).size(), streamed);
  player->Reset();
  EXPECT_GE(stopsOf(playId), 1) << "Reset stopped the library's task";
  const int32_t rounds = fake->playStreamRounds();
  EXPECT_FALSE(fake->sendPlayReports(std::stoi(playId), reportsWith(1, 1, 1), nullptr));
  EXPECT_EQ(fake->playStreamRounds(), rounds);

  // A new task streams again; after ReleasePlayer nothing reaches the host.
  const std::string secondId = setSource();
  ASSERT_FALSE(secondId.empty());
  ASSERT_NE(secondId, playId);
  fake->startPlayStream(std::stoi(secondId));
  const size_t more = downloadInfos(describing.infos()).size() + 3;
  EXPECT_GE(waitForDownloadInfos(more).size(), more);
  player->ReleasePlayer();
  const size_t heard = describing.host.calls().size();
  EXPECT_GE(stopsOf(secondId), 1) << "ReleasePlayer stopped the library's task";
  EXPECT_FALSE(fake->sendPlayReports(std::stoi(secondId), reportsWith(1, 1, 1), nullptr));
  player->Release();
  player = nullptr;
  EXPECT_EQ(describing.host.calls().size(), heard);
}

// The share of the duration that the library reports downloaded; without a
// total, the playable duration it reported; -1 after a stop.
TEST_F(RkPlayerDownloadReportsE2E, TheBufferedDurationFollowsTheReportedAmounts) {
  const int64_t durationMs = player->GetDurationMs();
  ASSERT_GT(durationMs, 1900);
  struct Row {
    int32_t playableMs;
    int64_t downloaded;
    int64_t total;
    int64_t bufferedMs;
  };
  const std::vector<Row> rows = {
      {1500, 25, 100, static_cast<int64_t>(static_cast<double>(durationMs) * 0.25)},
      {1500, 60, 100, static_cast<int64_t>(static_cast<double>(durationMs) * 0.6)},
      {1234, 60, 0, 1234},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.downloaded) + " of " + std::to_string(row.total));
    const size_t before = downloadInfos(describing.infos()).size();
    ASSERT_TRUE(
        fake->sendPlayReports(std::stoi(playId), reportsWith(row.playableMs, row.downloaded, row.total), nullptr));
    ASSERT_GE(waitForDownloadInfos(before + 7).size(), before + 7);
    EXPECT_EQ(player->GetBufferedDurationMs(), row.bufferedMs);
  }
  player->Stop();
  EXPECT_EQ(player->GetBufferedDurationMs(), -1);
}

}  // namespace
