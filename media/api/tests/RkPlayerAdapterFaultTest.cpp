// What the adapter does without a core player, and what its log lines keep
// out of the log.
#include <gtest/gtest.h>

#include <string>

#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkImage.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkPresenter.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/FakeOptionalParam.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;

// The core's creation gave null: checked once; every operation does nothing
// and the getters answer their empty values.
TEST(RkPlayerAdapterWithoutCore, OperationsDoNothingAndGettersAnswerEmpty) {
  AdapterTestBench bench;
  // Has to be set before make(), which is where the core player is created.
  bench.library.failCreation = true;
  IRkPlayerAdapter& adapter = bench.make();
  EXPECT_EQ(bench.log.find("no core player could be created").size(), 1u);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://host/a.mp4");
  // The same result that a null asset and a refusal by the core give in the gate tests.
  EXPECT_EQ(adapter.SetDataSource(asset), 2);
  EXPECT_EQ(adapter.GetPlayerState(), RK_PLAYER_STATE_IDLE);
  // Between them these states open the gates of the operations below: 1 admits PrepareAsync, 4
  // admits Pause, and 4 and 5 admit Start and Stop. In those states it is the absent core, and not
  // the gate, that stops the call.
  for (int state : {0, 1, 4, 5}) {
    bench.setState(static_cast<RkPlayerState>(state));
    adapter.PrepareAsync();
    adapter.Start();
    adapter.Pause();
    adapter.Stop();
    adapter.SeekToAsync(10);
    adapter.SetWindow(&bench);
    adapter.SetVideoGravity(2);
    adapter.SetAudioVolume(1);
    adapter.SetOutputMute(true);
    adapter.SetAudioGainRatio(1);
    adapter.SetAudioNormalizeVolumeParams(u"x");
    adapter.SetPlaySpeedRatio(2);
    adapter.SetLoopback(true);
    adapter.SelectTrackAsync(0, 0);
    adapter.DeselectTrackAsync(0, 0);
    adapter.SelectProgramAsync(0, 0);
    adapter.SwitchDefinitionAysnc(asset, 1, 0);
    // The test owns the reference it creates and gives it back after the call, whether or not the
    // adapter used the option.
    auto* option = new rk_lorvex::testing::FakeOptionalParam(1100, RK_OPTIONAL_PARAM_TYPE_BOOL);
    adapter.SetPlayerOptionalParam(option);
    option->Release();
    // Even an operation its gate admits must leave the state alone when there is no core to accept
    // it.
    EXPECT_EQ(adapter.GetPlayerState(), state);
    EXPECT_EQ(adapter.GetDurationMs(), 0);
    EXPECT_EQ(adapter.GetCurrentPositionMs(), 0);
    EXPECT_EQ(adapter.GetAvailablePlayDurationMs(), 0);
    EXPECT_EQ(adapter.GetVideoWidth(), 0);
    EXPECT_EQ(adapter.GetVideoHeight(), 0);
    EXPECT_EQ(adapter.GetPropertyLong(1), 0);
    // The neutral speed is 1 and not 0, unlike the other getters' empty values.
    EXPECT_FLOAT_EQ(adapter.GetPlaySpeedRatio(), 1.0f);
  }
  adapter.Reset();
  adapter.ReleasePlayer();
  // The out parameters start as null, and the checks show that the calls leave nothing in them for
  // the caller to release.
  IRkArray* array = nullptr;
  adapter.GetTrackInfo(&array);
  adapter.GetProgramInfo(&array);
  EXPECT_EQ(array, nullptr);
  platform::com::BSTR text = nullptr;
  adapter.GetPropertyString(1, &text);
  EXPECT_EQ(text, nullptr);
  IRkImage* image = nullptr;
  adapter.CaptureVideo(1, &image);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(adapter.GetPlayerId(), -1);
  EXPECT_EQ(adapter.GetPresenter(), nullptr);
  asset->Release();
  bench.releaseAdapter();
  // The init configuration is given back even though no player was ever made from it.
  EXPECT_EQ(bench.library.destroyedConfigs, 1);
}

// The id and the presenter's Resize are answered by the core, while the log tag belongs to the
// adapter.
TEST(RkPlayerAdapterWithCore, PlayerIdAndPresenter) {
  AdapterTestBench bench;
  bench.library.nextPlayerId = 12;
  IRkPlayerAdapter& adapter = bench.make();
  EXPECT_EQ(adapter.GetPlayerId(), 12);
  // Changed behind the adapter's back, so a value stored at creation would still read 12.
  bench.core().playerId = 13;
  EXPECT_EQ(adapter.GetPlayerId(), 13) << "asked at each call";
  ASSERT_NE(adapter.GetPresenter(), nullptr);
  adapter.GetPresenter()->Resize();
  EXPECT_EQ(bench.core().callsTo("Resize(").size(), 1u);
  adapter.SetLogTag(u"Mine");
  bench.log.clear();
  // Start is refused in the idle state and logs a single line, which must carry the new tag with
  // its _Adapter suffix.
  adapter.Start();
  EXPECT_EQ(bench.log.find("[Mine_Adapter]").size(), 1u) << bench.log.all();
  bench.releaseAdapter();
  EXPECT_EQ(bench.library.destroyedPlayers, 1);
}

// Signed URLs carry tokens and credentials, a DRM asset's description its
// cookie and licence URLs: the core gets them whole, the log does not.
TEST(RkPlayerAdapterLog, DataSourcesAreLoggedWithoutSecrets) {
  // A row makes a source and lists what its log line must show and what must appear nowhere in the
  // log.
  struct Row {
    const char* name;
    std::function<IRkMediaAsset*()> make;
    std::string shown;
    std::vector<std::string> hidden;
  };
  IRkMediaAssetFactory* assets = RkGetAssetFactory();
  const Row rows[] = {
      {"signed URL",
       [assets] {
         // Marks the user part, the query and the fragment; only scheme, host and path may remain
         // in the line.
         return assets->CreateUrlMediaAsset(u"https://user:pw@cdn.example/v/a.m3u8?token=SECRET1&sig=SECRET2#SECRET3");
       },
       "SetDataSource: type=1, https://cdn.example/v/a.m3u8",
       {"SECRET", "pw@", "user"}},
      {"DRM description",
       [assets] {
         // For this kind of asset even the media URL's path has to stay out, so the line shows a
         // size in bytes instead.
         IRkDRMMediaAsset* asset = assets->CreateDRMMediaAsset();
         asset->SetMediaUrl(u"https://cdn.example/d.mpd?k=SECRET4");
         asset->SetDrmProperty(kRkDRMPropertyKeyCookie, u"SECRET5");
         asset->SetDrmProperty(kRkDRMPropertyKeyLicenseUrl, u"https://lic.example/SECRET6");
         return asset;
       },
       "bytes>",
       {"SECRET", "lic.example", "d.mpd"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AdapterTestBench bench;
    IRkPlayerAdapter& adapter = bench.make();
    IRkMediaAsset* asset = row.make();
    EXPECT_EQ(adapter.SetDataSource(asset), 0);
    const auto lines = bench.log.find("SetDataSource: type=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().text.find(row.shown), std::string::npos) << lines.front().text;
    for (const std::string& secret : row.hidden) {
      // Searches the whole log of the bench, so that a mark in some other line fails too.
      EXPECT_EQ(bench.log.all().find(secret), std::string::npos) << secret;
    }
    const auto calls = bench.core().callsTo("setDataSource(");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls.front().find("SECRET"), std::string::npos) << "the core gets the source whole";
    // Switching the definition is admitted only in states 3 to 6; in state 1 the gate would refuse
    // and the switch itself would go untested.
    bench.setState(RK_PLAYER_STATE_STARTED);
    bench.log.clear();
    adapter.SwitchDefinitionAysnc(asset, 1, 0);
    EXPECT_EQ(bench.log.all().find("SECRET"), std::string::npos);
    asset->Release();
  }
}

}  // namespace
