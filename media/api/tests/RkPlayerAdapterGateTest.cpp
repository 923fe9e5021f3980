// Every gated operation of the adapter in each SDK state 0 to 10, on a
// recording core player: called or not, and the invalid-state line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/FakeOptionalParam.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;
using rk_lorvex::testing::FakeOptionalParam;

// Checks by table which player states admit which adapter operations. Each row forces a state
// through the bench, makes one call, and compares what reached the recording core with what was
// logged. A second table follows the state after the core accepts or refuses a call, and a last
// test takes one source through release and reset. The rows' calls are captureless, so they build
// and release their arguments themselves or use a static. This helper gives the state sets, with
// both ends included: 3 and 6 give 3, 4, 5 and 6.
std::set<int> states(int first, int last) {
  std::set<int> set;
  for (int state = first; state <= last; ++state) set.insert(state);
  return set;
}

// One operation with the states that admit it and the traces it must leave. In a state outside the
// set the core call must be absent and the refusal line present.
struct GatedOperation {
  const char* name;
  std::set<int> allowed;  // the gate's states
  void (*call)(IRkPlayerAdapter&);
  // Written with its opening bracket, so that a name cannot match a longer one that begins the
  // same way.
  const char* coreCall;      // the call's prefix on the recording core
  const char* invalidLine;   // what the refusal logs; null: nothing
  // False for the track and program rows, whose lines end in the call's arguments instead.
  bool lineHasState = true;  // the line ends in "cur state=N"
};

// Lends a URL asset to one call and then gives back the creating reference. Taking a function
// pointer lets the captureless rows use it.
void withUrl(IRkPlayerAdapter& adapter, void (*use)(IRkPlayerAdapter&, IRkMediaAsset*)) {
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://host/a.mp4");
  use(adapter, asset);
  asset->Release();
}

// Some rows expect another operation's name because two entry points share one path: SeekToAsync
// logs as SeekWithModeAsync, SetLoopback as SetLoopbackWithRange, and SetAudioGainRatio reaches
// the core as setAudioVolume. SetWindow is admitted everywhere and so has no refusal line, while
// the video size getters refuse without logging.
std::vector<GatedOperation> gatedOperations() {
  // Shared by the settings, which are refused only in the error state 9 and the released state 10.
  const std::set<int> configure = states(0, 8);
  // Prepared up to complete, 3 to 6. Pause is narrower and takes 4 alone.
  const std::set<int> playing = states(3, 6);
  return {
      {"SetPlayerOptionalParam", configure,
       [](IRkPlayerAdapter& adapter) {
         // Created with one reference, which is given back once the adapter has seen the option.
         auto* option = new FakeOptionalParam(1100, RK_OPTIONAL_PARAM_TYPE_BOOL);
         adapter.SetPlayerOptionalParam(option);
         option->Release();
       },
       "setOptionLong(", "SetPlayerOptionalParam, invalid state, cur state="},
      {"SetWindow", states(0, 10), [](IRkPlayerAdapter& adapter) { adapter.SetWindow(&adapter); }, "setHwnd(", nullptr},
      {"SetVideoGravity", configure, [](IRkPlayerAdapter& adapter) { adapter.SetVideoGravity(1); },
       "SetLayerScaleMode(", "SetVideoGravity, invalid state, cur state="},
      {"SetDataSource",
       {0},
       [](IRkPlayerAdapter& adapter) {
         withUrl(adapter, [](IRkPlayerAdapter& a, IRkMediaAsset* asset) { a.SetDataSource(asset); });
       },
       "setDataSource(",
       "SetDataSource, invalid state, cur state="},
      {"AddSubtitleSource", configure,
       [](IRkPlayerAdapter& adapter) {
         IRkSubtitleMediaAsset* asset = RkGetAssetFactory()->CreateSubtitleMediaAsset(u"s.srt");
         adapter.AddSubtitleSource(asset);
         asset->Release();
       },
       "addSubtitleTrackSource(", "AddSubtitleSource, invalid state, cur state="},
      {"AddAudioTrackSource", configure,
       [](IRkPlayerAdapter& adapter) {
         IRkAudioMediaAsset* asset = RkGetAssetFactory()->CreateAudioMediaAsset(u"a.m4a");
         adapter.AddAudioTrackSource(asset);
         asset->Release();
       },
       "addAudioTrackSource(", "AddAudioTrackSource, invalid state, cur state="},
      {"SelectTrackAsync", configure, [](IRkPlayerAdapter& adapter) { adapter.SelectTrackAsync(1, 7); },
       "selectTrackAsync(", "SelectTrackAsync, invalid state, track index=1, opaque=7", false},
      {"DeselectTrackAsync", configure, [](IRkPlayerAdapter& adapter) { adapter.DeselectTrackAsync(1, 7); },
       "deselectTrackAsync(", "DeselectTrackAsync, invalid state, track index=1, opaque=7", false},
      {"SelectProgramAsync", configure, [](IRkPlayerAdapter& adapter) { adapter.SelectProgramAsync(2, 7); },
       "selectProgram(", "SelectProgramAsync, invalid state, program_index=2, opaque=7", false},
      {"PrepareAsync",
       {1, 8},
       [](IRkPlayerAdapter& adapter) { adapter.PrepareAsync(); },
       "prepareAsync(",
       "PrepareAsync, invalid state, cur state="},
      {"Start", playing, [](IRkPlayerAdapter& adapter) { adapter.Start(); }, "start(",
       "Start, invalid state, cur state="},
      {"Pause", {4}, [](IRkPlayerAdapter& adapter) { adapter.Pause(); }, "pause(", "Pause, invalid state, cur state="},
      {"Stop", states(2, 8), [](IRkPlayerAdapter& adapter) { adapter.Stop(); }, "stop(",
       "Stop, invalid state, cur state="},
      {"SeekWithModeAsync", playing, [](IRkPlayerAdapter& adapter) { adapter.SeekWithModeAsync(10, 1); },
       "seekToAsync(", "SeekWithModeAsync, invalid state, cur state="},
      {"SeekToAsync", playing, [](IRkPlayerAdapter& adapter) { adapter.SeekToAsync(10); }, "seekToAsync(",
       "SeekWithModeAsync, invalid state, cur state="},
      {"SetAudioVolume", configure, [](IRkPlayerAdapter& adapter) { adapter.SetAudioVolume(0.5f); }, "setAudioVolume(",
       "SetAudioVolume, invalid state, cur state="},
      {"SetOutputMute", configure, [](IRkPlayerAdapter& adapter) { adapter.SetOutputMute(true); }, "setAudioMute(",
       "SetOutputMute, invalid state, cur state="},
      {"SetAudioGainRatio", configure, [](IRkPlayerAdapter& adapter) { adapter.SetAudioGainRatio(2.0f); },
       "setAudioVolume(", "SetAudioGainRatio, invalid state, cur state="},
      {"SetAudioNormalizeVolumeParams", configure,
       [](IRkPlayerAdapter& adapter) { adapter.SetAudioNormalizeVolumeParams(u"p"); }, "setAudioNormalizeVolumeParams(",
       "SetAudioNormalizeVolumeParams, invalid state, cur state="},
      {"SetPlaySpeedRatio", configure, [](IRkPlayerAdapter& adapter) { adapter.SetPlaySpeedRatio(1.5f); },
       "setPlaybackRate(", "SetPlaySpeedRatio, invalid state, cur state="},
      {"SetLoopbackWithRange", configure, [](IRkPlayerAdapter& adapter) { adapter.SetLoopbackWithRange(true, 1, 2); },
       "setLoopback(", "SetLoopbackWithRange, invalid state, cur state="},
      {"SetLoopback", configure, [](IRkPlayerAdapter& adapter) { adapter.SetLoopback(true); }, "setLoopback(",
       "SetLoopbackWithRange, invalid state, cur state="},
      {"SwitchDefinitionAysnc", playing,
       [](IRkPlayerAdapter& adapter) {
         // The outer call supplies the asset and the inner one the operation; neither captures, so
         // both convert to plain function pointers.
         withUrl(adapter, [](IRkPlayerAdapter& a, IRkMediaAsset* asset) { a.SwitchDefinitionAysnc(asset, 1, 3); });
       },
       "switchDefinitionAsync(", "SwitchDefinitionAysnc, invalid state, cur state="},
      {"GetDurationMs", states(3, 8), [](IRkPlayerAdapter& adapter) { adapter.GetDurationMs(); }, "getDurationMs(",
       "GetDurationMs, invalid state, cur state="},
      {"GetCurrentPositionMs", states(0, 9), [](IRkPlayerAdapter& adapter) { adapter.GetCurrentPositionMs(); },
       "getCurrentPositionMs(", "GetCurrentPositionMs, invalid state, cur state="},
      {"GetAvailablePlayDurationMs", states(3, 8),
       [](IRkPlayerAdapter& adapter) { adapter.GetAvailablePlayDurationMs(); }, "getAvailablePlayDurationMs(",
       "GetAvailablePlayDurationMs, invalid state, cur state="},
      {"GetVideoWidth", configure, [](IRkPlayerAdapter& adapter) { adapter.GetVideoWidth(); }, "getVideoWidth(",
       nullptr},
      {"GetVideoHeight", configure, [](IRkPlayerAdapter& adapter) { adapter.GetVideoHeight(); }, "getVideoHeight(",
       nullptr},
  };
}

// Runs each row in all eleven states, so a gate that is too wide fails just as one that is too
// narrow.
TEST(RkPlayerAdapterGates, EveryGatedOperationInEveryStateTable) {
  for (const GatedOperation& operation : gatedOperations()) {
    for (int state = 0; state <= 10; ++state) {
      SCOPED_TRACE(std::string(operation.name) + " in state " + std::to_string(state));
      // An operation such as Stop changes the state and leaves calls behind, so each pair of
      // operation and state starts on its own bench.
      AdapterTestBench bench;
      IRkPlayerAdapter& adapter = bench.make();
      bench.setState(static_cast<RkPlayerState>(state));
      // Removes what set-up left in the core's record and the log, so that what is found below
      // comes from the operation alone.
      bench.core().clearCalls();
      bench.log.clear();
      operation.call(adapter);
      const bool allowed = operation.allowed.count(state) != 0;
      // The core must be called exactly in the admitted states; a refused operation must not reach
      // it at all.
      EXPECT_EQ(!bench.core().callsTo(operation.coreCall).empty(), allowed);
      if (!operation.invalidLine) continue;
      std::string line = operation.invalidLine;
      // For Start in state 7 the text becomes "Start, invalid state, cur state=7".
      if (operation.lineHasState) line += std::to_string(state);
      const auto found = bench.log.find(line);
      if (allowed) {
        // The streamed front() is evaluated only when the check fails, and then the list is not
        // empty.
        EXPECT_TRUE(found.empty()) << found.front().text;
      } else {
        // ASSERT rather than EXPECT, because the checks below read the first element.
        ASSERT_EQ(found.size(), 1u) << bench.log.all();
        // Start, Pause and Stop refuse at info level, the rest at error level.
        const bool infoLevel = std::string(operation.name) == "Start" || std::string(operation.name) == "Pause" ||
                               std::string(operation.name) == "Stop";
        EXPECT_EQ(found.front().level, infoLevel ? RK_PLAYER_LOG_LEVEL_INFO : RK_PLAYER_LOG_LEVEL_ERROR);
        // The tag, source file and operation name frame the line.
        EXPECT_NE(found.front().text.find("Player_C1_T2_RkPlayerAdapter"), std::string::npos);
        EXPECT_NE(found.front().text.find("RkPlayerAdapter::"), std::string::npos);
      }
    }
  }
}

// The state each operation leaves behind when the core accepts it, from
// every state its gate allows; the core's refusal keeps the state.
TEST(RkPlayerAdapterGates, StateChangesAndTheCoresRefusalTable) {
  struct Row {
    const char* name;
    void (*call)(IRkPlayerAdapter&);
    // The bare method name, without a bracket, since it is the key for the core's prepared result
    // and not a prefix to search for.
    const char* coreName;
    // The states to start from, which are the ones the operation's gate admits; "to" is the state
    // expected once the core accepts.
    std::set<int> from;
    int to;
  };
  // Static, so that the captureless calls in the rows can name it.
  static IRkUrlMediaAsset* asset;
  // Assigned apart from the declaration: a static initialiser runs only once, and a repeated run
  // would then use the asset released at the end of the first.
  asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://host/a.mp4");
  const Row rows[] = {
      {"SetDataSource", [](IRkPlayerAdapter& a) { EXPECT_EQ(a.SetDataSource(asset), 0); }, "setDataSource", {0}, 1},
      {"PrepareAsync", [](IRkPlayerAdapter& a) { a.PrepareAsync(); }, "prepareAsync", {1, 8}, 2},
      {"Start", [](IRkPlayerAdapter& a) { a.Start(); }, "start", states(3, 6), 4},
      {"Pause", [](IRkPlayerAdapter& a) { a.Pause(); }, "pause", {4}, 5},
      {"Stop", [](IRkPlayerAdapter& a) { a.Stop(); }, "stop", states(2, 8), 8},
      {"Reset", [](IRkPlayerAdapter& a) { a.Reset(); }, "reset", states(0, 10), 0},
      {"ReleasePlayer", [](IRkPlayerAdapter& a) { a.ReleasePlayer(); }, "release", states(0, 10), 10},
  };
  for (const Row& row : rows) {
    for (int from : row.from) {
      for (const bool refuse : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + " from " + std::to_string(from) + (refuse ? ", refused" : ""));
        AdapterTestBench bench;
        IRkPlayerAdapter& adapter = bench.make();
        bench.setState(static_cast<RkPlayerState>(from));
        // A nonzero result stored under the method's name makes the recording core refuse that one
        // call.
        if (refuse) bench.core().results[row.coreName] = 11000013;
        bench.log.clear();
        // The row's own call expects 0, so the refused case is called here with its own expected
        // result.
        if (refuse && std::string(row.name) == "SetDataSource") {
          EXPECT_EQ(adapter.SetDataSource(asset), 2);
        } else {
          row.call(adapter);
        }
        // Pause from 4 ends in 5 when accepted and stays in 4 when refused.
        EXPECT_EQ(adapter.GetPlayerState(), refuse ? from : row.to);
        if (refuse) {
          const auto lines = bench.log.find("the core refused, code=11000013");
          ASSERT_EQ(lines.size(), 1u);
          EXPECT_EQ(lines.front().level, RK_PLAYER_LOG_LEVEL_ERROR);
        }
        // The error report comes through the scheduler; without the drain the list could still be
        // empty when it is compared.
        bench.drain();
        // Only a refused prepare is reported: no prepare result will come.
        const bool reported = refuse && std::string(row.name) == "PrepareAsync";
        // A refused PrepareAsync tells the listener but keeps state 1 or 8, whereas an error
        // reported by the core itself moves the state to error.
        EXPECT_EQ(bench.listener.texts(),
                  reported ? std::vector<std::string>{"OnError(-1,11000013)"} : std::vector<std::string>{});
      }
    }
  }
  asset->Release();
}

// Separates the results of SetDataSource: 0 for accepted, 2 for a null source and 4 for a state
// that does not admit one.
TEST(RkPlayerAdapterGates, SetDataSourceResults) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://host/a.mp4");
  // Turned away before the core is asked, as the single recorded call below confirms.
  EXPECT_EQ(adapter.SetDataSource(nullptr), 2);
  EXPECT_EQ(adapter.SetDataSource(asset), 0);
  EXPECT_EQ(adapter.SetDataSource(asset), 4) << "state 1 refuses a second source";
  EXPECT_EQ(bench.core().callsTo("setDataSource(").size(), 1u);
  // Reset from the released state brings the player back to 0, where a
  // source is allowed again.
  adapter.ReleasePlayer();
  EXPECT_EQ(adapter.GetPlayerState(), RK_PLAYER_STATE_RELEASED);
  // Reset is admitted even in the released state, which the settings and playback calls refuse.
  adapter.Reset();
  EXPECT_EQ(adapter.GetPlayerState(), RK_PLAYER_STATE_IDLE);
  // The same asset is accepted a second time, so its reference is given back only after this call.
  EXPECT_EQ(adapter.SetDataSource(asset), 0);
  asset->Release();
}

}  // namespace
