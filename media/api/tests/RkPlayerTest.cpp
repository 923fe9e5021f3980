// The SDK player on recording stand-ins for its adapter and download proxy:
// each operation's calls in order on the API thread, waiting or not, its
// plug-in events, its log lines and results, and every reference given back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkParamBuilders.h"
#include "media/api/RkPlayer.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RecordingPlayerParts.h"

namespace {

using rk_lorvex::testing::EventMapPlugin;
using rk_lorvex::testing::PlayerBench;
using rk_lorvex::testing::PlayerTestAccess;
using rk_lorvex::testing::RecordingHostListeners;
using rk_lorvex::testing::RecordingLogCallback;
using PlayerTexts = std::vector<std::string>;

// The assets a row may use, each with the one reference the test owns.
struct PlayerAssets {
  IRkUrlMediaAsset* a = RkGetAssetFactory()->CreateUrlMediaAsset(u"a");
  IRkUrlMediaAsset* replacement = RkGetAssetFactory()->CreateUrlMediaAsset(u"r");
  IRkSubtitleMediaAsset* subtitle = RkGetAssetFactory()->CreateSubtitleMediaAsset(u"sub");
  IRkAudioMediaAsset* audio = RkGetAssetFactory()->CreateAudioMediaAsset(u"aud");
  IRkAudioMediaAsset* audio2 = RkGetAssetFactory()->CreateAudioMediaAsset(u"aud2");

  PlayerAssets() {
    audio->SetName(u"fr");
    audio2->SetName(u"fr");
  }
  ~PlayerAssets() {
    // Every other reference was given back: the test's is the last.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(replacement->Release(), 0);
    EXPECT_EQ(subtitle->Release(), 0);
    EXPECT_EQ(audio->Release(), 0);
    EXPECT_EQ(audio2->Release(), 0);
  }
  PlayerAssets(const PlayerAssets&) = delete;
  PlayerAssets& operator=(const PlayerAssets&) = delete;
};

// One player on the stand-ins with a recording plug-in; `settle` waits for
// every task queued so far through a waiting call that reaches neither part.
struct PlayerRig {
  PlayerBench bench;
  EventMapPlugin plugin;
  IRkPlayer* player = nullptr;

  PlayerRig() {
    player = bench.create();
    PlayerTestAccess::plugins(player).AddPlugin(&plugin);
    settle();
    bench.journal().clear();
  }
  ~PlayerRig() {
    if (player) {
      EXPECT_EQ(player->Release(), 0);
    }
  }
  void settle() { player->GetPlayerDownloadProxy(); }
  // Journal entries that were not made on the API thread.
  int offApiThread(std::thread::id apiThread) {
    int count = 0;
    for (const auto& entry : bench.journal().entries()) count += entry.thread != apiThread;
    return count;
  }
};

int64_t playerNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct PlayerRow {
  const char* name;
  std::function<void(IRkPlayer*, PlayerAssets&, PlayerBench&, int32_t& result)> call;
  PlayerTexts parts;              // adapter and proxy calls, in order
  std::vector<int32_t> events{};  // plug-in events, in order
  int32_t result = 0;             // what a waiting call answered (0 when none)
};

void runPlayerRows(const std::vector<PlayerRow>& rows) {
  for (const PlayerRow& row : rows) {
    SCOPED_TRACE(row.name);
    PlayerAssets assets;
    {
      PlayerRig rig;
      int32_t result = 0;
      row.call(rig.player, assets, rig.bench, result);
      rig.settle();
      EXPECT_EQ(rig.bench.journal().texts(), row.parts);
      EXPECT_EQ(rig.plugin.ids(), row.events);
      EXPECT_EQ(result, row.result);
      // Every part's call ran on one thread that is not the caller's.
      const auto entries = rig.bench.journal().entries();
      if (!entries.empty()) {
        EXPECT_NE(entries.front().thread, std::this_thread::get_id());
        EXPECT_EQ(rig.offApiThread(entries.front().thread), 0);
      }
    }
  }
}

TEST(RkPlayerObject, IdsTagsPartsAndTheirEnd) {
  PlayerBench bench;
  RecordingLogCallback log;
  IRkPlayer* first = bench.create();
  IRkPlayer* second = bench.create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto* one = static_cast<RkPlayer*>(first);
  auto* two = static_cast<RkPlayer*>(second);
  EXPECT_EQ(two->GetPlayerId(), one->GetPlayerId() + 1);
  EXPECT_GE(one->GetPlayerId(), 1000);
  const std::string tag = rk_lorvex::testing::narrowText(one->GetLogTag());
  EXPECT_EQ(tag.rfind("RkPlayer_C" + std::to_string(one->GetPlayerId()) + "_T", 0), 0u) << tag;
  const std::string secondTag = rk_lorvex::testing::narrowText(two->GetLogTag());
  // The play id counts on its own, one up too.
  const int firstPlayId = std::stoi(tag.substr(tag.find("_T") + 2));
  EXPECT_EQ(secondTag, "RkPlayer_C" + std::to_string(two->GetPlayerId()) + "_T" + std::to_string(firstPlayId + 1));
  EXPECT_EQ(log.find("RkPlayer constructor!").size(), 2u);
  // The download proxy got the tag at construction.
  EXPECT_EQ(bench.journal().texts()[0], "proxy.SetLogTag(" + tag + ")");

  EXPECT_EQ(first->ReservedQuery(), 0);
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);
  IRkPlayerDownloadProxy* proxy = first->GetPlayerDownloadProxy();
  EXPECT_NE(proxy, nullptr);
  first->Start();
  EXPECT_EQ(first->GetPlayerDownloadProxy(), proxy);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
  EXPECT_EQ(bench.adapterShared->destroyed.load(), 2);
  EXPECT_EQ(bench.proxyShared->destroyed.load(), 2);
  EXPECT_EQ(log.find("RkPlayer destructor!").size(), 2u);
  // The adapters ended on their API threads, not on the releasing thread.
  EXPECT_NE(bench.adapterShared->destroyedOn.load(), std::this_thread::get_id());
}

TEST(RkPlayerObject, StartThenTheLastReleaseStillStarts) {
  PlayerBench bench;
  IRkPlayer* player = bench.create();
  bench.journal().clear();
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  // The first task holds the API thread until the host let go of the player.
  bench.adapterShared->hook = [gate](const std::string& call) {
    if (call == "SetVideoGravity(1)") gate.wait();
  };
  player->SetVideoGravity(1);
  player->Start();
  EXPECT_EQ(player->Release(), 2) << "the two queued tasks hold the player";
  go.set_value();
  ASSERT_TRUE(bench.adapterShared->waitDestroyed(1));
  const PlayerTexts expected = {"adapter.SetVideoGravity(1)",
                                "adapter.Start",
                                "proxy.SetProxyPlayState(0)",
                                "adapter.SetPlayerListener(null)",
                                "adapter.SetPlayerVideoFrameListener(null)",
                                "adapter.SetPlayerAudioFrameListener(null)"};
  EXPECT_EQ(bench.journal().texts(), expected);
  // The last task's reference ended the player on the API thread.
  EXPECT_EQ(bench.adapterShared->destroyedOn.load(), bench.journal().entries()[0].thread);
}

TEST(RkPlayerSetup, EachOperationsCallsInOrder) {
  auto* const window = reinterpret_cast<void*>(0x1234);
  static RecordingHostListeners host;
  const std::vector<PlayerRow> rows = {
      {"option",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         IRkOptionalParam* option = RkBuildLongParam(310, 3);
         p->SetPlayerOptionalParam(option);
         p->GetPlayerDownloadProxy();
         EXPECT_EQ(option->Release(), 0) << "the task gave its reference back";
       },
       {"proxy.SetOptionalParam", "adapter.SetPlayerOptionalParam(param)"}},
      {"null option goes to the adapter alone",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->SetPlayerOptionalParam(nullptr); },
       {"adapter.SetPlayerOptionalParam(null)"}},
      {"player listener",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetPlayerListener(&host);
         p->SetPlayerListener(nullptr);
       },
       {"adapter.SetPlayerListener(player)", "adapter.SetPlayerListener(null)"}},
      {"frame listeners",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetVideoFrameOutListener(&host);
         p->SetAudioFrameOutListener(&host);
         p->SetVideoFrameOutListener(nullptr);
         p->SetAudioFrameOutListener(nullptr);
       },
       {"adapter.SetPlayerVideoFrameListener(player)", "adapter.SetPlayerAudioFrameListener(player)",
        "adapter.SetPlayerVideoFrameListener(null)", "adapter.SetPlayerAudioFrameListener(null)"}},
      {"capture and expiry listeners reach neither part",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetCaptureVideoListener(&host);
         p->SetMediaAssetExpiredListener(&host);
       },
       {}},
      {"window and gravity",
       [window](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetWindow(window);
         p->SetWindow(nullptr);
         p->SetVideoGravity(-7);
       },
       {"adapter.SetWindow(4660)", "adapter.SetWindow(0)", "adapter.SetVideoGravity(-7)"}},
      {"data source",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t& r) { r = p->SetDataSource(s.a); },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)"}},
      {"data source the proxy replaces",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench& b, int32_t& r) {
         b.proxyShared->replacement = s.replacement;
         r = p->SetDataSource(s.a);
         EXPECT_EQ(PlayerTestAccess::currentAsset(p), s.a);
       },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(r)"}},
      {"data source the adapter refuses: its answer",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench& b, int32_t& r) {
         b.adapterShared->dataSourceResult = 2;
         r = p->SetDataSource(s.a);
       },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)"},
       {},
       2},
      {"null data source: 2, no task",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t& r) {
         r = p->SetDataSource(s.a);
         r += 10 * p->SetDataSource(nullptr);
         EXPECT_EQ(PlayerTestAccess::currentAsset(p), s.a);
       },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)"},
       {},
       20},
      {"the same data source twice stays alive",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t& r) {
         r = p->SetDataSource(s.a) + p->SetDataSource(s.a);
         EXPECT_EQ(PlayerTestAccess::currentAsset(p), s.a);
         EXPECT_EQ(s.a->AddRef(), 3) << "the test's and the player's";
         s.a->Release();
       },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)", "proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)"}},
      {"subtitle the proxy does not serve",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t&) { p->AddSubtitleSource(s.subtitle); },
       {"proxy.CreateTrackDownloadTask(sub)", "adapter.AddSubtitleSource(sub)"}},
      {"null subtitle reaches the adapter",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->AddSubtitleSource(nullptr); },
       {"proxy.CreateTrackDownloadTask(null)", "adapter.AddSubtitleSource(null)"}},
      {"audio tracks the proxy takes: the first task id stays",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench& b, int32_t& r) {
         b.proxyShared->trackTaskId = 7;
         b.proxyShared->replacement = s.audio2;
         p->AddAudioTrackSource(s.audio);
         p->GetPlayerDownloadProxy();
         b.proxyShared->trackTaskId = 9;
         p->AddAudioTrackSource(s.audio2);
         p->GetPlayerDownloadProxy();
         const auto tracks = PlayerTestAccess::audioTracks(p);
         ASSERT_EQ(tracks.size(), 1u);
         r = tracks.at(u"fr");
       },
       {"proxy.CreateTrackDownloadTask(aud)", "adapter.AddAudioTrackSource(aud2)",
        "proxy.CreateTrackDownloadTask(aud2)", "adapter.AddAudioTrackSource(aud2)"},
       {},
       7},
      {"tracks and programs",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         IRkArray* tracks = nullptr;
         p->GetTrackInfo(&tracks);
         EXPECT_EQ(tracks, nullptr);
         p->SelectTrackAsync(2, int64_t{1} << 33);
         p->DeselectTrackAsync(3, -1);
         p->GetProgramInfo(nullptr);
         p->SelectProgramAsync(4, 5);
       },
       {"adapter.GetTrackInfo(out)", "adapter.SelectTrackAsync(2,8589934592)", "adapter.DeselectTrackAsync(3,-1)",
        "adapter.GetProgramInfo(null)", "adapter.SelectProgramAsync(4,5)"},
       {121}},
  };
  runPlayerRows(rows);
}

TEST(RkPlayerSetup, LogLinesAndTheSelectTrackTime) {
  PlayerRig rig;
  RecordingLogCallback log;
  const int64_t before = playerNowMs();
  rig.player->SelectTrackAsync(1, 2);
  EXPECT_EQ(rig.player->SetDataSource(nullptr), 2);
  rig.settle();
  const int64_t after = playerNowMs();
  const auto events = rig.plugin.events();
  ASSERT_EQ(events.size(), 1u);
  int64_t start = 0;
  ASSERT_EQ(events[0].map->GetInt64(u"RkEventInfoKeyStartTime", &start), 0);
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_EQ(log.find("api call: SelectTrackAsync, track_index=1, opaque=2").size(), 1u) << log.all();
  EXPECT_EQ(log.find("api call: SetDataSource").size(), 2u);
  const auto refusal = log.find("api call: SetDataSource, asset is null!");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].level, RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_NE(refusal[0].text.find("RkPlayer::SetDataSource"), std::string::npos) << refusal[0].text;
  EXPECT_NE(refusal[0].text.find(rk_lorvex::testing::narrowText(static_cast<RkPlayer*>(rig.player)->GetLogTag())),
            std::string::npos);
}

}  // namespace
