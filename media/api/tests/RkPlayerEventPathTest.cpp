// The SDK player's event path on recording stand-ins: what each adapter
// event does to the download proxy, the plug-ins' maps (every put with its
// type, in order), the assets and audio-track tasks, and what the host gets;
// and the events that come on foreign threads (object infos, the loss of the
// player host) queued on the API scheduler and dropped after ReleasePlayer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerMsgParams.h"
#include "media/api/RkTrackInfo.h"
#include "media/api/testing/RecordingEventMap.h"
#include "media/api/testing/RecordingHostListeners.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RecordingPlayerParts.h"

namespace {

using rk_lorvex::testing::EventMapPlugin;
using rk_lorvex::testing::PlayerBench;
using rk_lorvex::testing::PlayerTestAccess;
using rk_lorvex::testing::RecordingAdapter;
using rk_lorvex::testing::RecordingEventMap;
using rk_lorvex::testing::RecordingHostListeners;
using rk_lorvex::testing::RecordingLogCallback;
using EventTexts = std::vector<std::string>;

// One plug-in map as the test reads it: its id, then each put. Times show
// as "T+n": the n-th wall-clock reading after the rig's mark.
struct SeenMap {
  int32_t id;
  EventTexts puts;
  bool operator==(const SeenMap& other) const { return id == other.id && puts == other.puts; }
};

void PrintTo(const SeenMap& map, std::ostream* out) {
  *out << map.id << "{";
  for (const std::string& put : map.puts) *out << put << ";";
  *out << "}";
}

// A player on the stand-ins with a host player listener and a recording
// plug-in; the adapter's listener side (the relay) is what events go to.
struct EventRig {
  PlayerBench bench;
  EventMapPlugin plugin;
  RecordingHostListeners host;
  IRkPlayer* player = nullptr;
  RecordingAdapter* adapter = nullptr;
  int64_t timeMark = 0;

  EventRig() {
    player = bench.create();
    PlayerTestAccess::plugins(player).AddPlugin(&plugin);
    player->SetPlayerListener(&host);
    settle();
    adapter = bench.lastAdapter.load();
    bench.journal().clear();
    timeMark = bench.wallNowMs();
  }
  ~EventRig() {
    if (player) {
      player->ReleasePlayer();
      EXPECT_EQ(player->Release(), 0);
    }
  }
  EventRig(const EventRig&) = delete;
  EventRig& operator=(const EventRig&) = delete;

  IRkPlayerAdapterListener& relay() { return *adapter->listener(); }
  // Every task queued so far has run (a waiting call that reaches no part).
  void settle() { player->GetPlayerDownloadProxy(); }
  std::vector<SeenMap> maps() {
    std::vector<SeenMap> out;
    for (const EventMapPlugin::Event& event : plugin.events()) {
      SeenMap seen{event.id, {}};
      auto* recorded = dynamic_cast<RecordingEventMap*>(event.map);
      if (recorded) seen.puts = withTimes(recorded->puts());
      out.push_back(std::move(seen));
    }
    return out;
  }
  EventTexts proxyCalls() {
    EventTexts out;
    for (const std::string& text : bench.journal().texts())
      if (text.rfind("proxy.", 0) == 0) out.push_back(text.substr(6));
    return out;
  }

 private:
  EventTexts withTimes(EventTexts puts) const {
    for (std::string& put : puts) {
      const size_t type = put.find(":int64=");
      if (type == std::string::npos || put.compare(type - 4, 4, "Time") != 0) continue;
      const int64_t value = std::stoll(put.substr(type + 7));
      put = put.substr(0, type + 7) + "T+" + std::to_string(value - timeMark);
    }
    return puts;
  }
};

IRkArray* trackArray(const std::vector<RkTrackInfo*>& tracks) {
  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  for (RkTrackInfo* track : tracks) {
    array->AddInterface(track);
    track->Release();
  }
  return array;
}

RkTrackInfo* audioTrack(const char16_t* name, bool selected, bool internal = false) {
  return new RkTrackInfo(2, name, selected, internal, false);
}

// The message parameters an adapter lends with an info.
enum class Params { kNone, kSwitchResult, kHlsTag };

IRkPlayerMsgParams* makeParams(Params kind, int32_t info) {
  switch (kind) {
    case Params::kSwitchResult: return new RkPlayerAsyncCallMsgParams(0, 0, 77, info);
    case Params::kHlsTag: return new RkPlayerPrivateHlsTagMsgParams(u"#EXT-X-PRIVATE:1");
    case Params::kNone: break;
  }
  return nullptr;
}

struct InfoRow {
  const char* name;
  int32_t info;
  int64_t param1;
  int64_t param2;
  Params params;
  RkPlayerState state;
  EventTexts proxy;           // download-proxy calls, in order
  std::vector<SeenMap> maps;  // plug-in maps, in order
  std::string host;           // what the host's OnInfo received
};

// Each info's own proxy calls and map, or none; the host always gets the
// info as it came.
TEST(RkPlayerEventPath, EachInfoItsProxyStateAndItsMap) {
  // clang-format off
  const std::vector<InfoRow> rows = {
      {"first video frame", 106, 1, 2, Params::kNone, RK_PLAYER_STATE_STARTED, {},
       {{105, {"RkEventInfoKeyStartTime:int64=T+1"}}}, "OnInfo(106,1,2,null)"},
      {"first packet", 107, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {},
       {{118, {"RkEventInfoKeyStartTime:int64=T+1"}}}, "OnInfo(107,0,0,null)"},
      {"first clip opened", 101, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {},
       {{123, {"RkEventInfoKeyStartTime:int64=T+1"}}}, "OnInfo(101,0,0,null)"},
      {"buffering starts", 200, 2, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {"SetProxyPlayState(4)"},
       {{114,
         {"RkEventInfoKeyBufferingPosition:int64=4321", "RkEventInfoKeyPlayerUrl:string=",
          "RkEventInfoKeyBufferingType:int64=2", "RkEventInfoKeyStartTime:int64=T+1"}}},
       "OnInfo(200,2,0,null)"},
      {"buffering ends, started", 201, 3, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {"SetProxyPlayState(0)"},
       {{115, {"RkEventInfoKeyBufferingType:int64=3", "RkEventInfoKeyEndTime:int64=T+1"}}}, "OnInfo(201,3,0,null)"},
      {"buffering ends, paused", 201, 3, 0, Params::kNone, RK_PLAYER_STATE_PAUSED, {"SetProxyPlayState(5)"},
       {{115, {"RkEventInfoKeyBufferingType:int64=3", "RkEventInfoKeyEndTime:int64=T+1"}}}, "OnInfo(201,3,0,null)"},
      {"buffering ends, preparing", 201, 3, 0, Params::kNone, RK_PLAYER_STATE_PREPARING, {"SetProxyPlayState(5)"},
       {{115, {"RkEventInfoKeyBufferingType:int64=3", "RkEventInfoKeyEndTime:int64=T+1"}}}, "OnInfo(201,3,0,null)"},
      {"definition switched", 3, 1, -5, Params::kSwitchResult, RK_PLAYER_STATE_STARTED,
       {"FinishSwitchDefinition(77)"},
       {{120, {"RkEventInfoKeyNextDefinition:int64=0", "RkEventInfoKeyErrorCode:int64=-5"}}}, "OnInfo(3,1,-5,msg3)"},
      {"definition switched, no parameters", 3, 0, 9, Params::kNone, RK_PLAYER_STATE_STARTED, {},
       {{120, {"RkEventInfoKeyNextDefinition:int64=0", "RkEventInfoKeyErrorCode:int64=9"}}}, "OnInfo(3,0,9,null)"},
      {"track selected, no audio-track task", 4, 0, 0, Params::kSwitchResult, RK_PLAYER_STATE_STARTED, {}, {},
       "OnInfo(4,0,0,msg4)"},
      {"private HLS tag", 501, 0, 0, Params::kHlsTag, RK_PLAYER_STATE_STARTED, {},
       {{117, {"RkEventInfoKeyHlsPrivateTag:object=set"}}}, "OnInfo(501,0,0,msg501)"},
      {"private HLS tag without object", 501, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {},
       {{117, {"RkEventInfoKeyHlsPrivateTag:object=null"}}}, "OnInfo(501,0,0,null)"},
      {"media object", 500, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {}, {}, "OnInfo(500,0,0,null)"},
      {"other object", 503, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {}, {}, "OnInfo(503,0,0,null)"},
      {"no row", 150, 1, -2, Params::kNone, RK_PLAYER_STATE_STARTED, {}, {}, "OnInfo(150,1,-2,null)"},
      {"clip start (no SDK partner)", 0, 0, 0, Params::kNone, RK_PLAYER_STATE_STARTED, {}, {}, "OnInfo(0,0,0,null)"},
  };
  // clang-format on
  for (const InfoRow& row : rows) {
    SCOPED_TRACE(row.name);
    EventRig rig;
    rig.bench.adapterShared->playerState = row.state;
    rig.bench.adapterShared->positionMs = 4321;
    IRkPlayerMsgParams* params = makeParams(row.params, row.info);
    rig.relay().OnInfo(row.info, row.param1, row.param2, params);
    // Lent for the call only: whatever the player keeps holds its own.
    if (params) params->Release();
    rig.settle();
    EXPECT_EQ(rig.proxyCalls(), row.proxy);
    EXPECT_EQ(rig.maps(), row.maps);
    ASSERT_TRUE(rig.host.waitFor(1));
    EXPECT_EQ(rig.host.texts(), EventTexts{row.host});
  }
}

// The other events: the prepared map and the proxy info before the host's
// OnPrepared, the seek's proxy state, completion.
TEST(RkPlayerEventPath, PreparedSeekAndCompletion) {
  for (const bool proxyActive : {false, true}) {
    SCOPED_TRACE(proxyActive);
    EventRig rig;
    rig.bench.proxyShared->enabled = proxyActive;
    rig.bench.adapterShared->durationMs = 8000;
    rig.relay().OnPrepared();
    rig.bench.adapterShared->playerState = RK_PLAYER_STATE_STARTED;
    rig.relay().OnSeekComplete();
    rig.bench.adapterShared->playerState = RK_PLAYER_STATE_PAUSED;
    rig.relay().OnSeekComplete();
    rig.relay().OnCompletion();
    rig.relay().OnStateChange(4, 5);
    rig.relay().OnVideoSizeChanged(1280, 720);
    rig.settle();
    const std::vector<SeenMap> maps = {
        {103,
         {"RkEventInfoKeyVideoResolution:string=320*240", "RkEventInfoKeyVideoBitRate:int64=106",
          "RkEventInfoKeyVideoFrameRate:int64=110", "RkEventInfoKeyAudioBitRate:int64=102",
          "RkEventInfoKeyVideoDurationMs:int64=8000", "RkEventInfoKeyEndTime:int64=T+1"}},
        {110, {"RkEventInfoKeyEndTime:int64=T+2"}},
        {110, {"RkEventInfoKeyEndTime:int64=T+3"}},
        {111, {"RkEventInfoKeyEndTime:int64=T+4"}}};
    EXPECT_EQ(rig.maps(), maps);
    EXPECT_EQ(rig.proxyCalls(), (EventTexts{"SetProxyPlayState(0)", "SetProxyPlayState(5)"}));
    // The property ids asked for the map are the player's own.
    const EventTexts parts = rig.bench.journal().texts();
    const EventTexts asked(parts.begin(), parts.begin() + 6);
    EXPECT_EQ(asked,
              (EventTexts{"adapter.GetVideoWidth", "adapter.GetVideoHeight", "adapter.GetPropertyLong(6)",
                          "adapter.GetPropertyLong(10)", "adapter.GetPropertyLong(2)", "adapter.GetDurationMs"}));
    ASSERT_TRUE(rig.host.waitFor(7));
    const EventTexts host = {std::string("OnInfo(1009,") + (proxyActive ? "1" : "0") + ",0,null)",
                             "OnPrepared",
                             "OnSeekComplete",
                             "OnSeekComplete",
                             "OnCompletion",
                             "OnStateChange(4,5)",
                             "OnVideoSizeChanged(1280,720)"};
    EXPECT_EQ(rig.host.texts(), host);
  }
}

// Info 3 swaps the current and the pending asset, with or without the
// switch's parameters; only with them does the proxy finish its switch.
TEST(RkPlayerEventPath, DefinitionSwitchSwapsTheAssets) {
  IRkUrlMediaAsset* first = RkGetAssetFactory()->CreateUrlMediaAsset(u"first");
  IRkUrlMediaAsset* second = RkGetAssetFactory()->CreateUrlMediaAsset(u"second");
  {
    EventRig rig;
    rig.player->SetDataSource(first);
    rig.player->SwitchDefinitionAysnc(second, 77);
    rig.settle();
    ASSERT_EQ(PlayerTestAccess::currentAsset(rig.player), first);
    ASSERT_EQ(PlayerTestAccess::pendingAsset(rig.player), second);
    rig.bench.journal().clear();

    IRkPlayerMsgParams* result = makeParams(Params::kSwitchResult, 3);
    rig.relay().OnInfo(3, 0, 0, result);
    result->Release();
    rig.settle();
    EXPECT_EQ(PlayerTestAccess::currentAsset(rig.player), second);
    EXPECT_EQ(PlayerTestAccess::pendingAsset(rig.player), first);
    EXPECT_EQ(rig.proxyCalls(), EventTexts{"FinishSwitchDefinition(77)"});

    rig.bench.journal().clear();
    rig.relay().OnInfo(3, 0, 0, nullptr);
    rig.settle();
    EXPECT_EQ(PlayerTestAccess::currentAsset(rig.player), first);
    EXPECT_EQ(PlayerTestAccess::pendingAsset(rig.player), second);
    EXPECT_EQ(rig.proxyCalls(), EventTexts{});
    EXPECT_EQ(rig.plugin.ids(), (std::vector<int32_t>{119, 120, 120}));
  }
  // No reference was taken or lost by the swaps.
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
}

struct TrackStep {
  const char* name;
  std::function<IRkArray*()> tracks;  // what the adapter answers
  EventTexts proxy;
  EventTexts map122;  // the map's puts (without the time)
};

// Info 4: the old selection's download task pauses, the new one's resumes
// (the same one both ways when unchanged), and map 122 tells the first
// selected track of any type.
TEST(RkPlayerEventPath, TrackSelectionPausesAndResumesTheTrackTasks) {
  IRkAudioMediaAsset* french = RkGetAssetFactory()->CreateAudioMediaAsset(u"fr.m4a");
  IRkAudioMediaAsset* german = RkGetAssetFactory()->CreateAudioMediaAsset(u"de.m4a");
  french->SetName(u"fr");
  german->SetName(u"de");
  {
    EventRig rig;
    rig.bench.proxyShared->trackTaskId = 7;
    rig.player->AddAudioTrackSource(french);
    rig.settle();
    rig.bench.proxyShared->trackTaskId = 8;
    rig.player->AddAudioTrackSource(german);
    rig.settle();
    ASSERT_EQ(PlayerTestAccess::audioTracks(rig.player).size(), 2u);

    const auto videoThenFrench = [] {
      return trackArray(
          {new RkTrackInfo(1, u"v", true, true, false), audioTrack(u"fr", true), audioTrack(u"de", false)});
    };
    const std::vector<TrackStep> steps = {
        {"French chosen",
         videoThenFrench,
         {"ResumeTrackDownloadTask(7)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=1",
          "RkEventInfoKeyTrackAttachFormat:int32=1"}},
        {"French again",
         videoThenFrench,
         {"PauseTrackDownloadTask(7)", "ResumeTrackDownloadTask(7)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=1",
          "RkEventInfoKeyTrackAttachFormat:int32=1"}},
        {"German chosen",
         [] {
           return trackArray({audioTrack(u"fr", false), audioTrack(u"de", true)});
         },
         {"PauseTrackDownloadTask(7)", "ResumeTrackDownloadTask(8)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=2",
          "RkEventInfoKeyTrackAttachFormat:int32=0"}},
        {"no list",
         nullptr,
         {"PauseTrackDownloadTask(8)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=0",
          "RkEventInfoKeyTrackAttachFormat:int32=-1"}},
        {"empty list",
         [] { return trackArray({}); },
         {},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=0",
          "RkEventInfoKeyTrackAttachFormat:int32=-1"}},
        {"two selected: the last audio wins",
         [] {
           return trackArray({audioTrack(u"fr", true, true), audioTrack(u"de", true)});
         },
         {"ResumeTrackDownloadTask(8)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=2",
          "RkEventInfoKeyTrackAttachFormat:int32=1"}},
        {"an unknown track",
         [] { return trackArray({audioTrack(u"it", true)}); },
         {"PauseTrackDownloadTask(8)"},
         {"RkEventInfoKeyErrorCode:int64=-3", "RkEventInfoKeyTrackType:int64=2",
          "RkEventInfoKeyTrackAttachFormat:int32=0"}},
    };
    for (const TrackStep& step : steps) {
      SCOPED_TRACE(step.name);
      rig.bench.journal().clear();
      rig.bench.adapterShared->trackList = step.tracks;
      const size_t mapsBefore = rig.plugin.events().size();
      rig.relay().OnInfo(4, 0, -3, nullptr);
      rig.settle();
      EXPECT_EQ(rig.proxyCalls(), step.proxy);
      const std::vector<SeenMap> maps = rig.maps();
      ASSERT_EQ(maps.size(), mapsBefore + 1);
      EXPECT_EQ(maps.back().id, 122);
      EventTexts puts = maps.back().puts;
      ASSERT_EQ(puts.size(), 4u);
      EXPECT_EQ(puts.back().rfind("RkEventInfoKeyEndTime:int64=T+", 0), 0u);
      puts.pop_back();
      EXPECT_EQ(puts, step.map122);
    }
    rig.bench.adapterShared->trackList = nullptr;
  }
  EXPECT_EQ(french->Release(), 0);
  EXPECT_EQ(german->Release(), 0);
}

struct ErrorRow {
  const char16_t* proxyText;
  int32_t type;
  int32_t code;
  bool logged;  // the text was no code and is kept in the log
};

// The proxy's error text replaces the adapter's error when it is a number;
// map 108 always keeps the adapter's code.
TEST(RkPlayerEventPath, ErrorsTakeTheProxysCodeWhenItIsANumber) {
  // clang-format off
  const std::vector<ErrorRow> rows = {
      {u"", 1100, 11022001, false},           {nullptr, 1100, 11022001, false},
      {u"123", 4000, 123, false},             {u" -7abc", 4000, -7, false},
      {u"+42", 4000, 42, false},              {u"\t-2147483648", 4000, INT32_MIN, false},
      {u"2147483647", 4000, INT32_MAX, false}, {u"abc", 1100, 11022001, true},
      {u"-", 1100, 11022001, true},           {u"- 7", 1100, 11022001, true},
      {u"99999999999", 1100, 11022001, true}, {u"2147483648", 1100, 11022001, true},
      {u" ", 1100, 11022001, true},
  };
  // clang-format on
  for (const ErrorRow& row : rows) {
    const std::string text = rk_lorvex::testing::narrowText(row.proxyText);
    SCOPED_TRACE("\"" + text + "\"");
    RecordingLogCallback log;
    EventRig rig;
    rig.bench.proxyShared->playTaskText = row.proxyText;
    rig.relay().OnError(1100, 11022001);
    rig.settle();
    EXPECT_EQ(rig.proxyCalls(), (EventTexts{"SetProxyPlayState(3)", "PauseDownload"}));
    EXPECT_EQ(rig.maps(), (std::vector<SeenMap>{{108, {"RkEventInfoKeyErrorCode:int32=11022001"}}}));
    ASSERT_TRUE(rig.host.waitFor(1));
    EXPECT_EQ(rig.host.texts(),
              EventTexts{"OnError(" + std::to_string(row.type) + "," + std::to_string(row.code) + ",0,0)"});
    const auto kept = log.find("error text is no code: \"" + text + "\"");
    EXPECT_EQ(kept.size(), row.logged ? 1u : 0u);
    if (row.logged) {
      EXPECT_EQ(kept.front().level, RK_PLAYER_LOG_LEVEL_WARNING);
    }
  }
}

// An API task holds the API thread while a core thread reports an object
// info and the process manager the loss of the host: both wait for the task
// and then run on the API thread, their parameters held meanwhile.
TEST(RkPlayerEventThreads, ForeignReportsWaitForTheApiThread) {
  EventRig rig;
  std::promise<void> entered;
  std::promise<void> leave;
  std::shared_future<void> leaving = leave.get_future().share();
  rig.bench.adapterShared->hook = [&](const std::string& call) {
    if (call == "Start") {
      entered.set_value();
      leaving.wait();
    }
  };
  std::string tagSeen;
  rig.host.hook = [&](const RecordingHostListeners::Call& call) {
    if (call.text == "OnInfo(501,0,0,msg501)") {
      auto* tag = static_cast<IRkPlayerPrivateHlsTagMsgParams*>(
          static_cast<IRkPlayerMsgParams*>(const_cast<void*>(call.object)));
      tagSeen = rk_lorvex::testing::narrowText(tag->GetHlsTag());
    }
  };
  rig.player->Start();
  entered.get_future().wait();
  std::thread([&] {
    IRkPlayerMsgParams* params = makeParams(Params::kHlsTag, 501);
    rig.relay().OnInfo(501, 0, 0, params);
    params->Release();
    rig.relay().OnError(1001, 11090101);
  }).join();
  // Nothing ran beside the API task.
  EXPECT_TRUE(rig.plugin.events().empty());
  EXPECT_EQ(rig.proxyCalls(), EventTexts{});
  leave.set_value();
  rig.settle();
  rig.bench.adapterShared->hook = nullptr;
  ASSERT_TRUE(rig.host.waitFor(2));
  EXPECT_EQ(rig.host.texts(), (EventTexts{"OnInfo(501,0,0,msg501)", "OnError(1001,11090101,0,0)"}));
  EXPECT_EQ(tagSeen, "#EXT-X-PRIVATE:1");
  const auto entries = rig.bench.journal().entries();
  ASSERT_FALSE(entries.empty());
  const std::thread::id apiThread = entries.front().thread;
  EventTexts calls;
  for (const auto& entry : entries) {
    calls.push_back(entry.text);
    EXPECT_EQ(entry.thread, apiThread) << entry.text;
  }
  EXPECT_EQ(calls, (EventTexts{"adapter.Start", "proxy.SetProxyPlayState(0)", "proxy.SetProxyPlayState(3)",
                               "proxy.PauseDownload"}));
  const auto events = rig.plugin.events();
  ASSERT_EQ(rig.plugin.ids(), (std::vector<int32_t>{104, 117, 108}));
  for (const auto& event : events) EXPECT_EQ(event.thread, apiThread);
}

// On the API thread itself (an adapter task) an object info runs at once.
TEST(RkPlayerEventThreads, AnObjectInfoOnTheApiThreadRunsAtOnce) {
  EventRig rig;
  std::vector<int32_t> seenInside;
  rig.bench.adapterShared->hook = [&](const std::string& call) {
    if (call != "Pause") return;
    IRkPlayerMsgParams* params = makeParams(Params::kHlsTag, 501);
    rig.relay().OnInfo(501, 0, 0, params);
    params->Release();
    seenInside = rig.plugin.ids();
  };
  rig.player->Pause();
  rig.settle();
  rig.bench.adapterShared->hook = nullptr;
  EXPECT_EQ(seenInside, std::vector<int32_t>{117});
  EXPECT_EQ(rig.plugin.ids(), (std::vector<int32_t>{117, 106}));
  ASSERT_TRUE(rig.host.waitFor(1));
  EXPECT_EQ(rig.host.texts(), EventTexts{"OnInfo(501,0,0,msg501)"});
}

// A thread sends object infos and host losses through the adapter's side of
// the player while the host calls ReleasePlayer: the host gets a prefix of
// what was sent, in sending order, and nothing once ReleasePlayer returned;
// the plug-ins get none after their removal. Run under TSan too.
TEST(RkPlayerEventThreads, ForeignReportsDuringReleasePlayer) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EventRig rig;
    std::atomic<bool> released{false};
    std::atomic<int> late{0};
    rig.host.hook = [&](const RecordingHostListeners::Call&) {
      if (released.load()) late.fetch_add(1);
    };
    // The adapter would go on calling the side it loaded before the release.
    IRkPlayerAdapterListener* relay = &rig.relay();
    constexpr int kSent = 3000;
    EventTexts sent;
    for (int i = 0; i < kSent; ++i) {
      if (i % 3 == 2) {
        sent.push_back("OnError(1001,11090101,0,0)");
      } else {
        const int32_t info = i % 3 == 0 ? 501 : 503;
        sent.push_back("OnInfo(" + std::to_string(info) + "," + std::to_string(i) + ",0," +
                       (info == 501 ? "msg501" : "null") + ")");
      }
    }
    std::thread sender([&] {
      for (int i = 0; i < kSent; ++i) {
        if (i % 3 == 2) {
          relay->OnError(1001, 11090101);
        } else if (i % 3 == 0) {
          IRkPlayerMsgParams* params = makeParams(Params::kHlsTag, 501);
          relay->OnInfo(501, i, 0, params);
          params->Release();
        } else {
          relay->OnInfo(503, i, 0, nullptr);
        }
      }
    });
    ASSERT_TRUE(rig.host.waitFor(30));
    rig.player->ReleasePlayer();
    released = true;
    sender.join();
    rig.settle();
    // The player's end: no queued host task can deliver after it.
    EXPECT_EQ(rig.player->Release(), 0);
    rig.player = nullptr;
    EXPECT_EQ(late.load(), 0);
    const EventTexts got = rig.host.texts();
    ASSERT_LE(got.size(), sent.size());
    EXPECT_GE(got.size(), 30u);
    EXPECT_EQ(got, EventTexts(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(got.size())));
    // Nothing reached the download proxy after the release stopped it.
    const EventTexts calls = rig.bench.journal().texts();
    const auto stop = std::find(calls.begin(), calls.end(), "proxy.StopDownload");
    ASSERT_NE(stop, calls.end());
    EXPECT_EQ(std::count_if(stop, calls.end(), [](const std::string& c) { return c.rfind("proxy.", 0) == 0; }), 1);
    // The plug-ins saw events up to the release (112) and none after it.
    const std::vector<int32_t> ids = rig.plugin.ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 112);
  }
}

}  // namespace
