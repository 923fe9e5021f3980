// The SDK player on recording stand-ins for its adapter and download proxy:
// each operation's calls in order on the API thread, waiting or not, its
// plug-in events, its log lines and results, and every reference given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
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
  // The text passed here is how the asset shows up in the journal, so a row expects
  // "proxy.CreatePlayTask(a)" for this one and "r" where the replacement was used.
  IRkUrlMediaAsset* a = RkGetAssetFactory()->CreateUrlMediaAsset(u"a");
  IRkUrlMediaAsset* replacement = RkGetAssetFactory()->CreateUrlMediaAsset(u"r");
  IRkSubtitleMediaAsset* subtitle = RkGetAssetFactory()->CreateSubtitleMediaAsset(u"sub");
  IRkAudioMediaAsset* audio = RkGetAssetFactory()->CreateAudioMediaAsset(u"aud");
  IRkAudioMediaAsset* audio2 = RkGetAssetFactory()->CreateAudioMediaAsset(u"aud2");

  PlayerAssets() {
    // Both audio assets carry the same name, and the player's track map is read by name. Adding
    // one after the other therefore meets an entry that exists already.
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
  // A copy would release the same single references a second time in its own destructor.
  PlayerAssets(const PlayerAssets&) = delete;
  PlayerAssets& operator=(const PlayerAssets&) = delete;
};

// One player on the stand-ins with a recording plug-in; `settle` waits for
// every task queued so far through a waiting call that reaches neither part.
struct PlayerRig {
  // The destructor body releases the player before the members go, so the bench and the plug-in
  // still exist while the player ends.
  PlayerBench bench;
  EventMapPlugin plugin;
  IRkPlayer* player = nullptr;

  // Creating a player already writes to the journal, for example the proxy's log tag. The wait
  // comes before the clear so that no task from the creation can add an entry afterwards, and each
  // test starts with an empty journal.
  PlayerRig() {
    player = bench.create();
    PlayerTestAccess::plugins(player).AddPlugin(&plugin);
    settle();
    bench.journal().clear();
  }
  // Each queued task holds a reference to the player, so the zero also says that no task is left.
  // A test has to settle, or end on a waiting call, before the rig goes out of scope.
  ~PlayerRig() {
    if (player) {
      EXPECT_EQ(player->Release(), 0);
    }
  }
  void settle() { player->GetPlayerDownloadProxy(); }
  // Journal entries that were not made on the API thread.
  int offApiThread(std::thread::id apiThread) {
    int count = 0;
    // The comparison adds 1 for an entry from another thread and 0 otherwise, so an answer of 0
    // means that the journal was written by `apiThread` alone.
    for (const auto& entry : bench.journal().entries()) count += entry.thread != apiThread;
    return count;
  }
};

// A row is one scenario with its full expected trace: the journal is compared as a whole, so an
// extra call fails the row just as a missing one does.
struct PlayerRow {
  const char* name;
  // A plain function pointer takes lambdas without captures only. What a row needs comes in
  // through the parameters or from a static of the test, and what it wants checked goes out
  // through `result`.
  void (*call)(IRkPlayer*, PlayerAssets&, PlayerBench&, int32_t& result);
  PlayerTexts parts;              // adapter and proxy calls, in order
  std::vector<int32_t> events{};  // plug-in events, in order
  int32_t result = 0;             // what a waiting call answered (0 when none)
};

void runPlayerRows(const std::vector<PlayerRow>& rows) {
  for (const PlayerRow& row : rows) {
    SCOPED_TRACE(row.name);
    PlayerAssets assets;
    {
      // The inner block ends the rig, and with it the player, before the destructor of `assets`
      // counts the references left.
      PlayerRig rig;
      int32_t result = 0;
      row.call(rig.player, assets, rig.bench, result);
      // Most operations only queue a task. Without this wait the journal and the plug-in events
      // could be compared before the tasks ran.
      rig.settle();
      EXPECT_EQ(rig.bench.journal().texts(), row.parts);
      EXPECT_EQ(rig.plugin.ids(), row.events);
      EXPECT_EQ(result, row.result);
      // Every part's call ran on one thread that is not the caller's.
      const auto entries = rig.bench.journal().entries();
      // Some rows expect no call on either part, and front() needs at least one entry.
      if (!entries.empty()) {
        // The first entry's thread stands for the API thread: it must differ from the caller's,
        // and the next check holds the remaining entries to it.
        EXPECT_NE(entries.front().thread, std::this_thread::get_id());
        EXPECT_EQ(rig.offApiThread(entries.front().thread), 0);
      }
    }
  }
}

TEST(RkPlayerObject, IdsTagsPartsAndTheirEnd) {
  PlayerBench bench;
  // The log is recorded from before the first create, because the constructor lines are counted
  // below.
  RecordingLogCallback log;
  IRkPlayer* first = bench.create();
  IRkPlayer* second = bench.create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto* one = static_cast<RkPlayer*>(first);
  auto* two = static_cast<RkPlayer*>(second);
  // The two players are created back to back, so their ids must be neighbours. The next check
  // gives just a lower bound for the first id, which leaves room for players created earlier in
  // the process.
  EXPECT_EQ(two->GetPlayerId(), one->GetPlayerId() + 1);
  EXPECT_GE(one->GetPlayerId(), 1000);
  const std::string tag = rk_lorvex::testing::narrowText(one->GetLogTag());
  // rfind with position 0 can match at the start only, so this is a prefix test. The number after
  // "_T" is left open here and read out below.
  EXPECT_EQ(tag.rfind("RkPlayer_C" + std::to_string(one->GetPlayerId()) + "_T", 0), 0u) << tag;
  const std::string secondTag = rk_lorvex::testing::narrowText(two->GetLogTag());
  // The play id counts on its own, one up too.
  const int firstPlayId = std::stoi(tag.substr(tag.find("_T") + 2));
  // With a first tag of "RkPlayer_C1000_T7", the text after "_T" gives 7, and the second tag has
  // to be "RkPlayer_C1001_T8".
  EXPECT_EQ(secondTag, "RkPlayer_C" + std::to_string(two->GetPlayerId()) + "_T" + std::to_string(firstPlayId + 1));
  EXPECT_EQ(log.find("RkPlayer constructor!").size(), 2u);
  // The download proxy got the tag at construction.
  EXPECT_EQ(bench.journal().texts()[0], "proxy.SetLogTag(" + tag + ")");

  EXPECT_EQ(first->ReservedQuery(), 0);
  // create() hands over one reference, so AddRef answers 2 and the Release after it 1. The host's
  // own reference is still there for the calls below.
  EXPECT_EQ(first->AddRef(), 2);
  EXPECT_EQ(first->Release(), 1);
  IRkPlayerDownloadProxy* proxy = first->GetPlayerDownloadProxy();
  EXPECT_NE(proxy, nullptr);
  first->Start();
  // Besides comparing the pointer, this waiting call lets the queued start finish. A start still
  // in the queue would hold a reference, and the Release below would not answer 0.
  EXPECT_EQ(first->GetPlayerDownloadProxy(), proxy);
  EXPECT_EQ(first->Release(), 0);
  EXPECT_EQ(second->Release(), 0);
  // Nothing waits between the releases and this check. A last Release from the host's thread
  // therefore has to return only after the adapter and the proxy are gone.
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
  // The hook keeps its own copy of the future, which a shared future allows; a plain one can only
  // be moved.
  std::shared_future<void> gate = go.get_future().share();
  // The first task holds the API thread until the host let go of the player.
  bench.adapterShared->hook = [gate](const std::string& call) {
    // The hook sees the bare call text, while the journal puts "adapter." in front of the same
    // call.
    if (call == "SetVideoGravity(1)") gate.wait();
  };
  player->SetVideoGravity(1);
  player->Start();
  // Three references exist at this point, the host's and one for each queued task. The host's
  // goes, so the answer is 2 and the player lives on.
  EXPECT_EQ(player->Release(), 2) << "the two queued tasks hold the player";
  // The gate opens only after the host's release. Opened earlier, the tasks could finish first and
  // the Release above would answer a smaller number.
  go.set_value();
  // The player now ends on the API thread, at a time this thread does not control. The journal is
  // complete only after the adapter was destroyed.
  ASSERT_TRUE(bench.adapterShared->waitDestroyed(1));
  // The last three entries come from the player's end. Without a ReleasePlayer call the listeners
  // are still taken off the adapter, but neither adapter.ReleasePlayer nor proxy.StopDownload is
  // made.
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
  // Static, so that the captureless row lambdas can use it. The journal prints the pointer as a
  // decimal number: 0x1234 shows as 4660 and a null window as 0.
  static void* const window = reinterpret_cast<void*>(0x1234);
  static RecordingHostListeners host;
  const std::vector<PlayerRow> rows = {
      {"option",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         IRkOptionalParam* option = RkBuildLongParam(310, 3);
         p->SetPlayerOptionalParam(option);
         // The wait has to come before the Release: the queued task holds its own reference to the
         // option until it has run, and the count would not reach 0 earlier.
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
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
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
         // The adapter's code has to come back to the caller unchanged, here 2 in `result`.
         b.adapterShared->dataSourceResult = 2;
         r = p->SetDataSource(s.a);
       },
       {"proxy.CreatePlayTask(a)", "adapter.SetDataSource(a)"},
       {},
       2},
      {"null data source: 2, no task",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t& r) {
         r = p->SetDataSource(s.a);
         // The factor keeps the two answers apart in one number: the first call gives 0 and the
         // refused one 2, so the row expects 0 + 10 * 2 = 20. The refusal adds no journal entry
         // and leaves the current asset alone.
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
         // AddRef answers 3 for the test's reference, the player's one and the one just taken. A 4
         // would mean that the second SetDataSource kept the reference of the first. The Release
         // below undoes this AddRef, or the destructor of the assets would not reach 0.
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
         // The proxy hands back the second audio asset for both calls, which is why the adapter
         // gets "aud2" twice although the first call passed "aud".
         b.proxyShared->replacement = s.audio2;
         p->AddAudioTrackSource(s.audio);
         // The add is only queued. Without this wait the first task could run after the line below
         // and already read task id 9.
         p->GetPlayerDownloadProxy();
         b.proxyShared->trackTaskId = 9;
         p->AddAudioTrackSource(s.audio2);
         p->GetPlayerDownloadProxy();
         const auto tracks = PlayerTestAccess::audioTracks(p);
         // Both assets are named "fr", so the second add finds the entry there and leaves it as it
         // is: one entry, still with task id 7 and not 9.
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
         // 1 << 33 is 8589934592, which does not fit in 32 bits. Cut to 32 bits on the way it
         // would arrive as 0. Of the calls in this row, this one alone raises a plug-in event,
         // 121.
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
  // The event's start time must lie between two readings of the clock, one before the call and one
  // after the task ran. That needs no fixed value and no tolerance.
  const int64_t before = rig.bench.wallNowMs();
  rig.player->SelectTrackAsync(1, 2);
  EXPECT_EQ(rig.player->SetDataSource(nullptr), 2);
  rig.settle();
  const int64_t after = rig.bench.wallNowMs();
  const auto events = rig.plugin.events();
  // The refused SetDataSource raises no plug-in event, so the track selection's is the only one.
  ASSERT_EQ(events.size(), 1u);
  int64_t start = 0;
  ASSERT_EQ(events[0].map->GetInt64(u"RkEventInfoKeyStartTime", &start), 0);
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_EQ(log.find("api call: SelectTrackAsync, track_index=1, opaque=2").size(), 1u) << log.all();
  // find() looks for a part of the line. It matches the plain call line and also the refusal,
  // which starts with the same words, hence 2.
  EXPECT_EQ(log.find("api call: SetDataSource").size(), 2u);
  const auto refusal = log.find("api call: SetDataSource, asset is null!");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].level, RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_NE(refusal[0].text.find("RkPlayer::SetDataSource"), std::string::npos) << refusal[0].text;
  // The refusal carries the player's tag besides the method name, so a line can be matched to its
  // player when several are running.
  EXPECT_NE(refusal[0].text.find(rk_lorvex::testing::narrowText(static_cast<RkPlayer*>(rig.player)->GetLogTag())),
            std::string::npos);
}

TEST(RkPlayerPlayback, EachOperationsCallsInOrder) {
  static RecordingHostListeners host;
  const PlayerTexts detach = {"adapter.SetPlayerListener(null)", "adapter.SetPlayerVideoFrameListener(null)",
                              "adapter.SetPlayerAudioFrameListener(null)"};
  // ReleasePlayer stops the adapter and the downloads first and takes the three listeners off
  // afterwards. This order is the expected trace of each release in the rows below.
  PlayerTexts released = {"adapter.ReleasePlayer", "proxy.StopDownload"};
  released.insert(released.end(), detach.begin(), detach.end());
  PlayerTexts releasedTwice = released;
  // A second ReleasePlayer goes through to both parts in full again; the parts see every call
  // twice.
  releasedTwice.insert(releasedTwice.end(), released.begin(), released.end());
  const std::vector<PlayerRow> rows = {
      {"prepare",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->PrepareAsync(); },
       {"adapter.PrepareAsync", "proxy.ResumeDownload"},
       {102}},
      {"start",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->Start(); },
       {"adapter.Start", "proxy.SetProxyPlayState(0)"},
       {104}},
      {"pause",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->Pause(); },
       {"adapter.Pause", "proxy.SetProxyPlayState(5)"},
       {106}},
      {"stop",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->Stop(); },
       {"adapter.Stop", "proxy.SetProxyPlayState(5)", "proxy.PauseDownload"},
       {107}},
      {"stop without waiting, then the host hears of it",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         RecordingHostListeners listener;
         p->SetPlayerListener(&listener);
         p->StopAsync();
         // StopAsync does not wait. The row has to see the callback arrive before it reads the
         // recorded texts.
         ASSERT_TRUE(listener.waitFor(1));
         EXPECT_EQ(listener.texts(), PlayerTexts{"OnStopAsyncComplete"});
         EXPECT_EQ(listener.calls()[0].player, p);
         // The listener lives on this lambda's stack. ReleasePlayer waits and takes it off the
         // player, so no callback can reach it after the lambda returned.
         p->ReleasePlayer();
       },
       {"adapter.SetPlayerListener(player)", "adapter.Stop", "proxy.SetProxyPlayState(5)", "proxy.PauseDownload",
        "adapter.ReleasePlayer", "proxy.StopDownload", "adapter.SetPlayerListener(null)",
        "adapter.SetPlayerVideoFrameListener(null)", "adapter.SetPlayerAudioFrameListener(null)"},
       {107, 112}},
      {"reset stops the downloads",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->Reset(); },
       {"adapter.Reset", "proxy.StopDownload"},
       {113}},
      {"release: the plug-ins hear 112 and go",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->ReleasePlayer(); },
       released,
       {112}},
      {"release twice, then a start still reaches the adapter",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         // The first release tells the plug-ins 112 and removes them. The second release and the
         // start still reach the adapter and the proxy, but raise neither another 112 nor a 104.
         p->ReleasePlayer();
         p->ReleasePlayer();
         p->Start();
       },
       [&] {
         // This lambda is called on the spot to build the expected list: both releases in full,
         // then the two calls of the start.
         PlayerTexts texts = releasedTwice;
         texts.push_back("adapter.Start");
         texts.push_back("proxy.SetProxyPlayState(0)");
         return texts;
       }(),
       {112}},
  };
  runPlayerRows(rows);
}

TEST(RkPlayerPlayback, PrepareReportsTheEmptyUrlAndTimes) {
  PlayerRig rig;
  const int64_t before = rig.bench.wallNowMs();
  rig.player->PrepareAsync();
  rig.player->Start();
  rig.player->Pause();
  rig.player->Stop();
  rig.player->Reset();
  rig.settle();
  const int64_t after = rig.bench.wallNowMs();
  const auto events = rig.plugin.events();
  // Five calls give five events in call order, which is what lets the loop below pair
  // events[index] with keys[index].
  ASSERT_EQ(events.size(), 5u);
  const char16_t* url = nullptr;
  // No data source was set on this player. The prepare event must carry the URL key even so, with
  // a pointer that is not null, since the string built from it below needs one.
  ASSERT_EQ(events[0].map->GetString(u"RkEventInfoKeyPlayerUrl", &url), 0);
  EXPECT_EQ(std::u16string(url), u"");
  int32_t type = 0;
  ASSERT_EQ(events[0].map->GetInt32(u"RkEventInfoKeyPlayerType", &type), 0);
  EXPECT_EQ(type, 1);
  // Prepare and start report when they began, under the start-time key. Pause, stop and reset
  // report under the end-time key.
  const char16_t* const keys[] = {u"RkEventInfoKeyStartTime", u"RkEventInfoKeyStartTime", u"RkEventInfoKeyEndTime",
                                  u"RkEventInfoKeyEndTime", u"RkEventInfoKeyEndTime"};
  for (size_t index = 0; index < events.size(); ++index) {
    int64_t time = 0;
    ASSERT_EQ(events[index].map->GetInt64(keys[index], &time), 0) << index;
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    // The prepare event holds the URL, the player type and the time, which makes 3 entries. Each
    // of the others holds its time alone.
    EXPECT_EQ(events[index].map->GetCount(), index == 0 ? 3 : 1);
  }
}

TEST(RkPlayerSeekAudio, EachOperationsCallsInOrder) {
  const std::vector<PlayerRow> rows = {
      {"seek: the position read after the request",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->SeekToAsync(5000); },
       {"adapter.SeekToAsync(5000)", "proxy.SetProxyPlayState(1)", "adapter.GetCurrentPositionMs"},
       {109}},
      {"seek with a mode reads through the player's own getter",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) { p->SeekWithModeAsync(7000, 2); },
       {"adapter.SeekWithModeAsync(7000,2)", "proxy.SetProxyPlayState(1)", "adapter.GetCurrentPositionMs"},
       {109}},
      {"audio settings",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetAudioVolume(0.5f);
         p->SetOutputMute(true);
         p->SetOutputMute(false);
         p->SetAudioGainRatio(2.0f);
       },
       {"adapter.SetAudioVolume(0.500000)", "adapter.SetOutputMute(true)", "adapter.SetOutputMute(false)",
        "adapter.SetAudioGainRatio(2.000000)"}},
      {"normalisation text copied at the call",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench& b, int32_t&) {
         // The gate holds the API thread inside the first task, so both normalisation tasks are
         // still waiting in the queue while the caller changes its text.
         std::promise<void> go;
         std::shared_future<void> gate = go.get_future().share();
         b.adapterShared->hook = [gate](const std::string& call) {
           if (call == "SetVideoGravity(0)") gate.wait();
         };
         p->SetVideoGravity(0);
         std::u16string text = u"I=-16";
         p->SetAudioNormalizeVolumeParams(text.data());
         p->SetAudioNormalizeVolumeParams(nullptr);
         // The new text has the same five characters' length as "I=-16", so it is written into the
         // same buffer. A task that had kept the caller's pointer would now pass on "XXXXX"; one
         // with its own copy still passes "I=-16".
         text.assign(u"XXXXX");
         go.set_value();
       },
       {"adapter.SetVideoGravity(0)", "adapter.SetAudioNormalizeVolumeParams(I=-16)",
        "adapter.SetAudioNormalizeVolumeParams(null)"}},
      {"speed: the plug-ins first; the ratio read back is the adapter's",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t& r) {
         // Both ratios are packed into one number: 1.0 before the change gives 10 and 1.5 after it
         // gives 15, so 10 * 100 + 15 = 1015.
         r = static_cast<int32_t>(p->GetPlaySpeedRatio() * 10);
         p->SetPlaySpeedRatio(1.5f);
         r = r * 100 + static_cast<int32_t>(p->GetPlaySpeedRatio() * 10);
       },
       {"adapter.GetPlaySpeedRatio", "adapter.SetPlaySpeedRatio(1.500000)", "adapter.GetPlaySpeedRatio"},
       {116},
       1015},
      {"loops",
       [](IRkPlayer* p, PlayerAssets&, PlayerBench&, int32_t&) {
         p->SetLoopback(true);
         p->SetLoopbackWithRange(true, 0, -1);
         // 1 << 40 is 1099511627776, which shows that the range start keeps its 64 bits on the way
         // to the adapter.
         p->SetLoopbackWithRange(false, int64_t{1} << 40, 7);
       },
       {"adapter.SetLoopback(true)", "adapter.SetLoopbackWithRange(true,0,-1)",
        "adapter.SetLoopbackWithRange(false,1099511627776,7)"}},
      {"definition switch without a mode is mode 0",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t&) {
         p->SwitchDefinitionAysnc(s.a, 42);
         // The same asset again with a mode and a negative opaque value. The proxy gets asset and
         // opaque only, the adapter gets the mode between them, and each call raises its own 119.
         p->SwitchDefinitionWithModeAysnc(s.a, 3, -42);
         // The switches are queued, and the pending asset is set by their tasks. Read without this
         // wait, it could still be the old value.
         p->GetPlayerDownloadProxy();
         EXPECT_EQ(PlayerTestAccess::pendingAsset(p), s.a);
       },
       {"proxy.CreateSwitchDefinitionTask(a,42)", "adapter.SwitchDefinitionAysnc(a,0,42)",
        "proxy.CreateSwitchDefinitionTask(a,-42)", "adapter.SwitchDefinitionAysnc(a,3,-42)"},
       {119, 119}},
      {"definition switch to the proxy's replacement keeps the caller's asset pending",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench& b, int32_t&) {
         // The adapter switches to "r", but the pending asset has to stay the caller's "a", the
         // same split as for a replaced data source.
         b.proxyShared->replacement = s.replacement;
         p->SwitchDefinitionAysnc(s.a, 1);
         p->GetPlayerDownloadProxy();
         EXPECT_EQ(PlayerTestAccess::pendingAsset(p), s.a);
       },
       {"proxy.CreateSwitchDefinitionTask(a,1)", "adapter.SwitchDefinitionAysnc(r,0,1)"},
       {119}},
      {"null definition asset: nothing",
       [](IRkPlayer* p, PlayerAssets& s, PlayerBench&, int32_t&) {
         // A valid switch goes first, so that there is a pending asset to lose. The two null calls
         // must leave it in place and add neither a journal entry nor a second 119.
         p->SwitchDefinitionAysnc(s.a, 1);
         p->SwitchDefinitionAysnc(nullptr, 2);
         p->SwitchDefinitionWithModeAysnc(nullptr, 1, 3);
         p->GetPlayerDownloadProxy();
         EXPECT_EQ(PlayerTestAccess::pendingAsset(p), s.a);
       },
       {"proxy.CreateSwitchDefinitionTask(a,1)", "adapter.SwitchDefinitionAysnc(a,0,1)"},
       {119}},
  };
  runPlayerRows(rows);
}

TEST(RkPlayerSeekAudio, SeekAndSpeedMapsAndLogLines) {
  PlayerRig rig;
  RecordingLogCallback log;
  // This start value shows when the player reads the position. Read before the request, the
  // seek-from entry would be 1200; the check below expects 9000, the position read after it.
  rig.bench.adapterShared->positionMs = 1200;
  const int64_t before = rig.bench.wallNowMs();
  rig.player->SeekWithModeAsync(9000, 1);
  rig.player->SetPlaySpeedRatio(1.5f);
  rig.player->SwitchDefinitionAysnc(nullptr, 5);
  rig.settle();
  const auto events = rig.plugin.events();
  // The definition switch with a null asset raises no event, so only the seek and the speed change
  // are here.
  ASSERT_EQ(events.size(), 2u);
  int64_t from = 0, to = 0, start = 0;
  ASSERT_EQ(events[0].map->GetInt64(u"RkEventInfoKeySeekFrom", &from), 0);
  ASSERT_EQ(events[0].map->GetInt64(u"RkEventInfoKeySeekTo", &to), 0);
  ASSERT_EQ(events[0].map->GetInt64(u"RkEventInfoKeyStartTime", &start), 0);
  // The stand-in moves to the requested position as it takes the seek.
  EXPECT_EQ(from, 9000);
  EXPECT_EQ(to, 9000);
  EXPECT_GE(start, before);
  float speed = 0;
  ASSERT_EQ(events[1].map->GetFloat(u"RkEventInfoKeyPlayerSpeed", &speed), 0);
  EXPECT_EQ(speed, 1.5f);
  // The seek with a mode logs under the name SeekToAsync and differs by the mode at the end, so
  // searching the log for SeekWithModeAsync would not find this line.
  EXPECT_EQ(log.find("api call: SeekToAsync, pos_ms=9000, mode=1").size(), 1u) << log.all();
  EXPECT_EQ(log.find("api call: SetPlaySpeedRatio, speed_ratio=1.500000").size(), 1u);
  EXPECT_EQ(log.find("api call: SwitchDefinitionAysnc, opaque=5").size(), 1u);
  // The call without a mode logs its own line with the opaque value and is then refused under the
  // name of the variant with a mode, because it goes through that one.
  const auto refusal = log.find("api call: SwitchDefinitionWithModeAysnc, asset is null!");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].level, RK_PLAYER_LOG_LEVEL_ERROR);
}

// What a task throws stays in the library: a waiting call answers its
// refusal value, the next operations run.
TEST(RkPlayerFaults, AThrowingTaskGivesTheRefusalValue) {
  // Declared before the rig so that it is destroyed after it, when the player has given its asset
  // references back.
  PlayerAssets assets;
  PlayerRig rig;
  RecordingLogCallback log;
  rig.bench.adapterShared->durationMs = 8000;
  rig.bench.adapterShared->hook = [](const std::string& call) {
    // The hook gets the data source call together with its argument, so it is matched by its
    // beginning. The other two have no argument and are compared whole.
    if (call.rfind("SetDataSource", 0) == 0 || call == "GetDurationMs" || call == "Start")
      throw std::runtime_error("the core went away");
    // An int is not a std::exception. The player has to stop this one as well, not only exceptions
    // that carry a message.
    if (call == "GetPlaySpeedRatio") throw 7;
  };
  // The refusal value depends on the call: SetDataSource answers the error code 11000001, while
  // the getters below answer 0.
  EXPECT_EQ(rig.player->SetDataSource(assets.a), 11000001);
  EXPECT_EQ(rig.player->GetDurationMs(), 0);
  EXPECT_EQ(rig.player->GetPlaySpeedRatio(), 0.0f);
  // Nobody waits for this call, so its failure shows in the log only. The stop after it must still
  // run.
  rig.player->Start();
  rig.player->Stop();
  rig.bench.adapterShared->hook = nullptr;
  // The same question that answered 0 a moment ago now gets the adapter's value: a failed task
  // does not end the API thread.
  EXPECT_EQ(rig.player->GetDurationMs(), 8000);
  EXPECT_EQ(rig.bench.journal().texts().back(), "adapter.GetDurationMs");
  const auto errors = log.find("the task failed");
  // One line each for SetDataSource, GetDurationMs, GetPlaySpeedRatio and Start. The stop did not
  // throw and adds none.
  ASSERT_EQ(errors.size(), 4u) << log.all();
  for (const auto& line : errors) EXPECT_EQ(line.level, RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_EQ(log.find("RkPlayer::SetDataSource, the task failed: the core went away").size(), 1u) << log.all();
}

TEST(RkPlayerEvents, AdapterEventsReachTheHostWithTheProxyInfoBeforePrepared) {
  // The flag decides the first number of the info event that the player puts before OnPrepared:
  // OnInfo(1009,1,0,null) with the proxy enabled, OnInfo(1009,0,0,null) without it.
  for (const bool proxyActive : {false, true}) {
    SCOPED_TRACE(proxyActive);
    PlayerRig rig;
    rig.bench.proxyShared->enabled = proxyActive;
    RecordingHostListeners host;
    rig.player->SetPlayerListener(&host);
    rig.player->SetVideoFrameOutListener(&host);
    rig.player->SetAudioFrameOutListener(&host);
    rig.settle();
    rk_lorvex::testing::RecordingAdapter* adapter = rig.bench.lastAdapter.load();
    ASSERT_NE(adapter->listener(), nullptr);
    // From a thread of its own, as the adapter's core threads would.
    std::thread([&] {
      adapter->listener()->OnPrepared();
      adapter->listener()->OnInfo(150, 1, -2, nullptr);
      adapter->listener()->OnVideoSizeChanged(320, 240);
      adapter->listener()->OnSeekComplete();
      adapter->listener()->OnStateChange(3, 4);
      adapter->listener()->OnError(1700, 11000013);
      adapter->listener()->OnCompletion();
    }).join();
    // The adapter reports seven events, and the player adds the 1009 info, so the host hears 8.
    ASSERT_TRUE(host.waitFor(8));
    const PlayerTexts expected = {std::string("OnInfo(1009,") + (proxyActive ? "1" : "0") + ",0,null)",
                                  "OnPrepared",
                                  "OnInfo(150,1,-2,null)",
                                  "OnVideoSizeChanged(320,240)",
                                  "OnSeekComplete",
                                  "OnStateChange(3,4)",
                                  "OnError(1700,11000013,0,0)",
                                  "OnCompletion"};
    EXPECT_EQ(host.texts(), expected);
    for (const auto& call : host.calls()) EXPECT_EQ(call.player, rig.player);
    // Frames reach the host on the delivering thread, at once.
    std::thread::id frameThread;
    std::thread([&] {
      frameThread = std::this_thread::get_id();
      adapter->videoListener()->OnVideoFrame(nullptr);
      adapter->audioListener()->OnAudioFrame(nullptr);
    }).join();
    // Nothing waits after the join. The frames have to be with the host by the time OnVideoFrame
    // and OnAudioFrame return; a queued delivery could be missing here.
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[8].text, "OnVideoFrameOut");
    EXPECT_EQ(calls[9].text, "OnAudioFrameOut");
    EXPECT_EQ(calls[8].thread, frameThread);
    EXPECT_EQ(calls[9].thread, frameThread);
    // `host` is destroyed before the rig, whose destructor ends the player. The release takes the
    // listeners off first, so the player does not call a host that is gone.
    rig.player->ReleasePlayer();
    // After the release the adapter has no listener; a late report is dropped.
    EXPECT_EQ(adapter->listener(), nullptr);
  }
}

// Eight threads call one player: the adapter sees each thread's calls in
// call order on one thread, and a waiting call returns after every call its
// thread made before it ran.
TEST(RkPlayerThreads, EightCallersAreServedOneAtATimeInOrder) {
  PlayerRig rig;
  // The value passed is thread * 1000 + call, so thread 3 sends 3017 as its call 17. This can be
  // taken apart again only while kCalls stays at 1000 or below.
  constexpr int kThreads = 8;
  constexpr int kCalls = 60;
  std::vector<std::thread> callers;
  std::atomic<int> lateWaits{0};
  for (int thread = 0; thread < kThreads; ++thread) {
    callers.emplace_back([&, thread] {
      for (int call = 0; call < kCalls; ++call) {
        rig.player->SetVideoGravity(thread * 1000 + call);
        // True for calls 9, 19 and so on up to 59, so each thread waits six times with its own
        // latest call just queued.
        if (call % 10 == 9) {
          rig.player->GetDurationMs();
          // Every earlier call of this thread already reached the adapter.
          const std::string mine = "adapter.SetVideoGravity(" + std::to_string(thread * 1000 + call) + ")";
          const PlayerTexts texts = rig.bench.journal().texts();
          // The journal was copied after the waiting call returned. If this thread's call is not
          // in the copy, the wait ended too early.
          if (std::find(texts.begin(), texts.end(), mine) == texts.end()) lateWaits.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  rig.settle();
  EXPECT_EQ(lateWaits.load(), 0);
  const auto entries = rig.bench.journal().entries();
  // For each calling thread, the call number expected next. The threads may mix in any way, but
  // each thread's own numbers must come as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  int gravities = 0;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.thread, entries.front().thread);
    if (entry.text.rfind("adapter.SetVideoGravity(", 0) != 0) continue;
    // "adapter.SetVideoGravity(" is 24 characters long, so the number starts there, and stoi stops
    // at the closing bracket. "adapter.SetVideoGravity(3017)" gives 3017: thread 3, call 17.
    const int value = std::stoi(entry.text.substr(24));
    EXPECT_EQ(value % 1000, next[value / 1000]) << entry.text;
    // Set from the value seen and not just counted up, so one lost call gives one failure instead
    // of one for each later call.
    next[value / 1000] = value % 1000 + 1;
    ++gravities;
  }
  // 8 * 60 = 480. The order check alone would not notice calls missing at the end of a thread's
  // row.
  EXPECT_EQ(gravities, kThreads * kCalls);
}

// Declared ahead because the baseline function below uses it before its definition.
size_t playerTaskCount();

// The threads of the process before a test starts its own: one thread is
// started and joined first, so that a sanitizer's helper thread, started
// with the first thread, is counted.
size_t playerBaselineThreads() {
  std::thread([] {}).join();
  return playerTaskCount();
}

// Until every callback that started has returned: what the listener thread
// did inside them is then ordered before the host's end, also when that
// thread was left to end on its own.
// A wait that never ends shows as the test program's time-out.
bool playerCallbacksReturned(RecordingHostListeners& host) {
  while (host.returned() < static_cast<int>(host.calls().size())) std::this_thread::yield();
  return true;
}

size_t playerTaskCount() {
  size_t count = 0;
  // Linux keeps one directory entry per thread of the process here, so the number of entries is
  // the number of threads; the entries themselves are not looked at.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Until the process is back at `count` threads (the schedulers' workers end
// after their last task); a wait that never ends shows as the test
// program's time-out.
bool playerThreadsBackTo(size_t count) {
  while (playerTaskCount() > count) std::this_thread::yield();
  return true;
}

// The host lets go of the player from inside its own callbacks: the
// player ends without a hang, no callback starts after its destructor began,
// every thread and reference goes back.
TEST(RkPlayerLifetime, TheLastReleaseInsideACallback) {
  // The cases differ in the callback that lets go and in how. Prepared and Frame call
  // ReleasePlayer and then Release, PreparedWithoutReleasePlayer only drops the reference, and
  // QueuedEvents drops it at the first of a hundred equal events.
  enum class Where { Prepared, Frame, PreparedWithoutReleasePlayer, QueuedEvents };
  for (const Where where : {Where::Prepared, Where::Frame, Where::PreparedWithoutReleasePlayer, Where::QueuedEvents}) {
    SCOPED_TRACE(static_cast<int>(where));
    // Taken before the bench and the player exist, so that their threads are not part of the
    // number to get back to.
    const size_t threadsBefore = playerBaselineThreads();
    PlayerAssets assets;
    PlayerBench bench;
    RecordingHostListeners host;
    RecordingLogCallback log;
    std::atomic<int> lateCallbacks{0};
    std::atomic<bool> released{false};
    IRkPlayer* player = bench.create();
    host.hook = [&](const RecordingHostListeners::Call& call) {
      // The destructor's log line marks the moment from which no callback may start. One that
      // started earlier and is still running, such as the one that released the player, is not
      // counted.
      if (!log.find("RkPlayer destructor!").empty()) lateCallbacks.fetch_add(1);
      // In the QueuedEvents case each of the hundred events matches, so the exchange below is what
      // keeps the reference from being given back more than once.
      const bool mine =
          (where == Where::Frame && call.text == "OnVideoFrameOut") ||
          ((where == Where::Prepared || where == Where::PreparedWithoutReleasePlayer) && call.text == "OnPrepared") ||
          (where == Where::QueuedEvents && call.text == "OnInfo(7,0,0,null)");
      // The host's one reference goes once.
      if (!mine || released.exchange(true)) return;
      if (where != Where::PreparedWithoutReleasePlayer && where != Where::QueuedEvents) player->ReleasePlayer();
      // This may be the last reference, so nothing in the hook may use `player` after it.
      player->Release();
    };
    player->SetPlayerListener(&host);
    player->SetVideoFrameOutListener(&host);
    // This call waits, so the two listener calls queued before it have run as well, and the
    // adapter's listeners can be read below.
    EXPECT_EQ(player->SetDataSource(assets.a), 0);
    rk_lorvex::testing::RecordingAdapter* adapter = bench.lastAdapter.load();
    std::thread::id reporter;
    // As the adapter reports: with the listeners it was given, which it keeps
    // alive; the test holds the adapter while the hundred events go out.
    const bool holdAdapter = where == Where::QueuedEvents;
    if (holdAdapter) adapter->AddRef();
    // Both pointers are read once, before any event goes out. The release inside a callback takes
    // the listeners off the adapter, and asking it again between events could give null.
    IRkPlayerAdapterListener* listener = adapter->listener();
    IRkPlayerAdapterVideoFrameListener* frames = adapter->videoListener();
    std::thread([&] {
      reporter = std::this_thread::get_id();
      switch (where) {
        case Where::Frame: frames->OnVideoFrame(nullptr); break;
        case Where::QueuedEvents:
          for (int event = 0; event < 100; ++event) listener->OnInfo(7, 0, 0, nullptr);
          break;
        default: listener->OnPrepared();
      }
    }).join();
    // Given back only after the reporting thread has ended. This can be the adapter's last
    // reference, and the adapter then ends on this thread, so the thread check below leaves this
    // case out.
    if (holdAdapter) adapter->Release();
    ASSERT_TRUE(bench.adapterShared->waitDestroyed(1));
    if (!holdAdapter) {
      // A frame callback runs on the reporting thread itself. If the release inside it destroyed
      // the adapter there, the adapter would end beneath its own call.
      EXPECT_NE(bench.adapterShared->destroyedOn.load(), reporter) << "not on the reporting thread";
    }
    EXPECT_EQ(lateCallbacks.load(), 0);
    if (where == Where::QueuedEvents) {
      // The events queued when the destructor began are not delivered.
      EXPECT_LT(host.texts().size(), 100u);
    }
    EXPECT_TRUE(playerThreadsBackTo(threadsBefore)) << playerTaskCount() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(bench.proxyShared->destroyed.load(), 1);
    // `host` and the counters its hook uses are locals of this round, so no callback may still be
    // running when the round ends.
    EXPECT_TRUE(playerCallbacksReturned(host));
  }
}

// A host callback asks a waiting question while another thread changes the
// frame listener: both go through, the player ends.
TEST(RkPlayerLifetime, ACallbackAsksWhileAnotherThreadSetsAListener) {
  const size_t threadsBefore = playerBaselineThreads();
  {
    // The inner block ends the bench and the host before the threads are counted at the end of the
    // test.
    PlayerBench bench;
    // Differs from 0, which is both the start value of `answered` and the answer of a failed call,
    // so 2000 below proves that a real answer arrived.
    bench.adapterShared->durationMs = 2000;
    RecordingHostListeners host;
    IRkPlayer* player = bench.create();
    std::atomic<int64_t> answered{0};
    host.hook = [&](const RecordingHostListeners::Call& call) {
      // The callback blocks until the API thread answers. This would hang if the API thread waited
      // for the callback, or if setting a listener held a lock that both sides need.
      if (call.text == "OnPrepared") answered = player->GetDurationMs();
    };
    player->SetPlayerListener(&host);
    // The listener is only queued above. This wait makes sure the adapter has it before the loop
    // below reports through it.
    player->GetPlayerDownloadProxy();
    std::thread setter([&] {
      for (int round = 0; round < 200; ++round) {
        player->SetVideoFrameOutListener(&host);
        player->SetVideoFrameOutListener(nullptr);
      }
    });
    for (int round = 0; round < 20; ++round) bench.lastAdapter.load()->listener()->OnPrepared();
    setter.join();
    // Each OnPrepared reaches the host as two callbacks, the 1009 info and OnPrepared itself, so
    // 20 rounds give 40.
    ASSERT_TRUE(host.waitFor(40));
    EXPECT_EQ(answered.load(), 2000);
    player->ReleasePlayer();
    // The setter thread has been joined and ReleasePlayer has waited for the tasks queued before
    // it, so the host's reference is expected to be the last.
    EXPECT_EQ(player->Release(), 0);
    EXPECT_EQ(bench.adapterShared->destroyed.load(), 1);
    EXPECT_TRUE(playerCallbacksReturned(host));
  }
  EXPECT_TRUE(playerThreadsBackTo(threadsBefore));
}

}  // namespace
