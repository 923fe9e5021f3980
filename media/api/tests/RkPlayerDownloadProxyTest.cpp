// The player download proxy against the fake library: what each kind of
// asset starts and hands back, the binding rules, the play state, definition
// switches, compositions, tracks and the stop at destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkAudioMediaAsset.h"
#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkRTCMediaAsset.h"
#include "media/api/IRkSubtitleMediaAsset.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkAssetResourceLoader.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerDownloadProxy.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/FakeOptionalParam.h"
#include "media/api/testing/PythonReference.h"
#include "media/api/testing/RecordingLoaderListener.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "support/TextConv.h"

namespace {

using rk_lorvex::testing::FakeDLCall;
using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::pythonMd5;
using rk_lorvex::testing::RecordingLoaderListener;
using rk_lorvex::testing::RecordingLogCallback;
using Calls = std::vector<std::string>;

// Calls as "Name a,b,c", leaving out the parameter objects' making and giving back.
Calls proxyCalls(FakeDownloadProxyControl* fake) {
  Calls calls;
  for (const FakeDLCall& call : fake->calls()) {
    // Matching is by substring, so "DestroyPlayTaskParam" goes out through "TaskParam". A library
    // call whose name contains one of these words is missing from every comparison made through
    // this helper; tests that care about such calls ask callsNamed instead.
    if (call.name.find("Array") != std::string::npos || call.name.find("Map") != std::string::npos ||
        call.name.find("TaskParam") != std::string::npos)
      continue;
    std::string text = call.name;
    // A space before the first argument and commas between the rest: SetPlayState with 0 and 5
    // becomes "SetPlayState 0,5", and a call without arguments is its bare name.
    for (size_t index = 0; index < call.args.size(); ++index) text += (index ? "," : " ") + call.args[index];
    calls.push_back(text);
  }
  return calls;
}

// Gives each test a proxy that is already bound to the fake library, with an empty call record, so
// a test can compare the whole list of calls it caused. The settings are global and are put back
// to their defaults afterwards.
class RkPlayerDownloadProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = fakeDownloadProxy();
    ASSERT_NE(fake, nullptr);
    // Set before the proxy exists, because the service type can no longer change once the proxy is
    // bound.
    RkSdkGlobalSettings::Get().downloadProxyServiceType = 2;
    proxy = new RkPlayerDownloadProxy();
    proxy->SetLogTag(u"RkPlayer-7");
    ASSERT_TRUE(proxy->IsProxyEnabled());
    // Drops the calls that binding made; without this the exact call lists in the tests would
    // start with them.
    fake->reset();
  }
  void TearDown() override {
    // A test that releases the proxy itself must set the pointer to null, or this would release it
    // a second time.
    if (proxy) proxy->Release();
    RkSdkGlobalSettings::Get() = RkSdkGlobalSettings();
  }
  // Starts a task for a network URL; its play id.
  int32_t startUrl(const char16_t* url = u"http://media/a.mp4") {
    IRkUrlMediaAsset* asset = assets->CreateUrlMediaAsset(url);
    IRkMediaAsset* out = nullptr;
    proxy->CreatePlayTask(asset, &out);
    // The asset and the result are released separately, since each pointer carries a reference of
    // its own, even when the proxy hands back the asset it was given.
    asset->Release();
    if (out) out->Release();
    // The newest start is read, so the helper also works after earlier starts in the same test.
    // StartPlay's arguments hold the key at 0, the parameter object at 1 and the play id at 3.
    return std::stoi(fake->callsNamed("StartPlay").back().args.at(3));
  }

  FakeDownloadProxyControl* fake = nullptr;
  // The fixture owns one reference; null once a test has released it.
  RkPlayerDownloadProxy* proxy = nullptr;
  IRkMediaAssetFactory* assets = RkGetAssetFactory();
};

// One URL has a query and the other has characters outside ASCII, so the key must come from the
// whole URL and from its UTF-8 bytes, not from its UTF-16 units.
TEST_F(RkPlayerDownloadProxyTest, UrlAssetsBecomeProxyUrlsKeyedByTheUrlsMd5) {
  // Set once before the loop: the fake's reset clears the recorded calls but keeps this URL, as
  // the second round relies on it.
  fake->setPlayUrl(u"http://127.0.0.1:9/proxy/1");
  for (const std::u16string& url :
       {std::u16string(u"http://media/a.mp4?x=1"), std::u16string(u"http://m\u00e9dia/\u4e2d.mp4")}) {
    fake->reset();
    IRkUrlMediaAsset* asset = assets->CreateUrlMediaAsset(url.c_str());
    asset->AddBackupUrl(u"http://backup/");
    IRkMediaAsset* out = nullptr;
    proxy->CreatePlayTask(asset, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetMediaAssetType(), 1);
    EXPECT_EQ(std::u16string(out->GetUrl()), u"http://127.0.0.1:9/proxy/1");
    const auto start = fake->callsNamed("StartPlay");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].args[0], pythonMd5(support::utf16ToUtf8(url)));
    // Order matters here: the asset's own URL comes first and the backup after it, both in UTF-8.
    EXPECT_EQ(fake->taskParam(start[0].args[1]).urls,
              (std::vector<std::string>{support::utf16ToUtf8(url), "http://backup/"}));
    // The parameter object goes back right after the start.
    EXPECT_EQ(fake->callsNamed("DestroyPlayTaskParam").size(), 1u);
    out->Release();
    asset->Release();
  }
  // The second task stopped the first.
  EXPECT_EQ(fake->callsNamed("StopPlay").size(), 1u);
  // The proxy and its second task still exist at this point, so no library object may be kept for
  // the length of a task.
  EXPECT_EQ(fake->liveObjects(), 0);
}

// The library reads a host's loader only through the loader's second base,
// which sits apart from the interface pointer the host holds.
TEST_F(RkPlayerDownloadProxyTest, AUrlAssetsResourceLoaderReachesTheLibraryAsItsCallbackBase) {
  RecordingLoaderListener listener;
  IRkAssetResourceLoader* loader = assets->CreateAssetResourceLoader(&listener);
  ASSERT_NE(loader, nullptr);
  // The cast goes down to the concrete class, and the conversion to the second base then moves the
  // pointer to that base's place within the object.
  const rkdlproxy::RkProxyLoaderBaseCallback* base = static_cast<RkAssetResourceLoader*>(loader);
  // Compared as plain addresses. If the two were equal, the rows below could not tell the right
  // pointer from the interface pointer passed on unconverted.
  ASSERT_NE(static_cast<const void*>(base), static_cast<const void*>(loader));
  const struct {
    const char* name;
    bool withLoader;
    bool localFile;
    int32_t startFailure;
    // True only where a library task really started: a failed start or a local file leaves the
    // loader unused even though the asset has one.
    bool handedOver;
  } rows[] = {
      {"network URL with a loader", true, false, 0, true},
      {"network URL without a loader", false, false, 0, false},
      {"failed start with a loader", true, false, -2, false},
      {"local file with a loader", true, true, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake->reset();
    fake->setStartFailure(row.startFailure);
    IRkUrlMediaAsset* asset = assets->CreateUrlMediaAsset(row.localFile ? u"/videos/a.mp4" : u"http://media/a.mp4");
    if (row.localFile) asset->SetUrlType(2);
    if (row.withLoader) {
      ASSERT_EQ(asset->SetResourceLoader(loader), 0);
    }
    IRkMediaAsset* out = nullptr;
    proxy->CreatePlayTask(asset, &out);
    // The checks on the last two entries depend on the filtered list, in which the parameter
    // object's making and giving back do not appear.
    const Calls calls = proxyCalls(fake);
    const auto handed = fake->callsNamed("SetPlayLoaderCallback");
    if (row.handedOver) {
      const std::string id = fake->callsNamed("StartPlay").at(0).args.at(3);
      // Guards the index below: with fewer than two calls, size() - 2 would wrap round to a huge
      // unsigned value.
      ASSERT_GE(calls.size(), 2u);
      // Once the task has its proxy URL, for that task, the base itself.
      EXPECT_EQ(calls[calls.size() - 2], "GetPlayUrl " + id + ",0");
      EXPECT_EQ(calls.back(), "SetPlayLoaderCallback " + id + "," + rk_lorvex::testing::pointerText(base));
      EXPECT_EQ(handed.size(), 1u);
    } else {
      EXPECT_TRUE(handed.empty());
    }
    if (out) out->Release();
    asset->Release();
  }
  fake->setStartFailure(0);
  // Handing the loader over asks none of the host's questions.
  EXPECT_TRUE(listener.calls.empty());
  // The test's reference is the last one, so neither the released assets nor the proxy, which is
  // still alive, keeps a hold on the loader.
  EXPECT_EQ(loader->Release(), 0);
}

// One kind of asset that must not reach StartPlay. The maker returns a new asset whose reference
// the loop releases; it is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct AssetCase {
  const char* name;
  IRkMediaAsset* (*make)(IRkMediaAssetFactory*);
  // True when the caller gets the very same asset back; otherwise the result stays null.
  bool handsBackItself;
};

TEST_F(RkPlayerDownloadProxyTest, AssetsThatStartNoTaskTable) {
  // A task has to be running first, so that each row can show what happens to it when an asset
  // without a task follows.
  const int32_t current = startUrl();
  const std::vector<AssetCase> cases = {
      {"local file",
       [](IRkMediaAssetFactory* f) {
         IRkUrlMediaAsset* a = f->CreateUrlMediaAsset(u"/videos/a.mp4");
         a->SetUrlType(2);
         return static_cast<IRkMediaAsset*>(a);
       },
       true},
      {"DRM", [](IRkMediaAssetFactory* f) { return static_cast<IRkMediaAsset*>(f->CreateDRMMediaAsset()); }, false},
      {"RTC", [](IRkMediaAssetFactory* f) { return static_cast<IRkMediaAsset*>(f->CreateRTCMediaAsset(u"m", u"s")); },
       false},
      {"audio track",
       [](IRkMediaAssetFactory* f) { return static_cast<IRkMediaAsset*>(f->CreateAudioMediaAsset(u"http://a/")); },
       false},
  };
  for (const AssetCase& row : cases) {
    SCOPED_TRACE(row.name);
    fake->reset();
    // Made anew for each row, so the count of "leave" lines below belongs to this row alone.
    RecordingLogCallback log;
    IRkMediaAsset* asset = row.make(assets);
    IRkMediaAsset* out = nullptr;
    proxy->CreatePlayTask(asset, &out);
    // Only the current task is stopped (again: its id is kept).
    EXPECT_EQ(proxyCalls(fake), Calls{"StopPlay " + std::to_string(current)});
    EXPECT_EQ(out, row.handsBackItself ? asset : nullptr);
    EXPECT_EQ(log.find("CreatePlayTask leave, play id=" + std::to_string(current)).size(), 1u);
    if (out) {
      // One reference remains after this release, the test's own: the proxy added a reference for
      // the result instead of lending the pointer.
      EXPECT_EQ(out->Release(), 1);
    }
    asset->Release();
  }
}

TEST_F(RkPlayerDownloadProxyTest, PlayStatesActivityAndCodes) {
  // States 0 to 5, 100 and 101 go out unchanged and the other values tried become -1. The rows sit
  // on both sides of the edges: 5 stays 5 but 6 becomes -1, and 101 stays 101 but 102 becomes -1.
  const struct {
    int32_t given;
    int32_t sent;
  } states[] = {{0, 0},  {1, 1},  {2, 2},   {3, 3},     {4, 4},     {5, 5},
                {6, -1}, {7, -1}, {-3, -1}, {100, 100}, {101, 101}, {102, -1}};
  // Before any task: the state goes out for play id 0; activity does nothing.
  RecordingLogCallback log;
  proxy->SetIsActive(true);
  EXPECT_TRUE(fake->calls().empty());
  EXPECT_TRUE(log.find("SetIsActive").empty());
  for (const auto& row : states) {
    fake->reset();
    proxy->SetProxyPlayState(row.given);
    EXPECT_EQ(proxyCalls(fake), Calls{"SetPlayState 0," + std::to_string(row.sent)}) << row.given;
  }
  const int32_t id = startUrl();
  fake->reset();
  // Activity travels as a play state: active is sent as 101 and inactive as 100, the two high
  // values that the table above lets through.
  proxy->SetIsActive(true);
  proxy->SetIsActive(false);
  // Code 8 reaches the library as 0, while 21 arrives as given.
  proxy->SetProxyCode(8);
  proxy->SetProxyCode(21);
  EXPECT_EQ(std::u16string(proxy->GetPlayTaskText()), u"task " + support::utf8ToUtf16(std::to_string(id)));
  const std::string ids = std::to_string(id);
  EXPECT_EQ(proxyCalls(fake), (Calls{"SetPlayState " + ids + ",101", "SetPlayState " + ids + ",100", "SetProxyCode 0",
                                     "SetProxyCode 21", "GetPlayTaskText " + ids}));
  // The log has been recording since before the first task, so a count of one also shows that the
  // early SetIsActive(true) left no line.
  EXPECT_EQ(log.find("SetIsActive:true").size(), 1u);
}

// The current task and three switch tasks run side by side, two of them under the opaque value 42.
// Finishing 42 must promote the later of those two and stop the rest.
TEST_F(RkPlayerDownloadProxyTest, SwitchTasksWithOneOpaqueValueKeepTheLaterOne) {
  const int32_t current = startUrl();
  fake->reset();
  IRkUrlMediaAsset* target = assets->CreateUrlMediaAsset(u"http://media/hd.mp4");
  IRkMediaAsset* out1 = nullptr;
  IRkMediaAsset* out2 = nullptr;
  IRkMediaAsset* out3 = nullptr;
  proxy->CreateSwitchDefinitionTask(target, 42, &out1);
  proxy->CreateSwitchDefinitionTask(target, 42, &out2);
  proxy->CreateSwitchDefinitionTask(target, 43, &out3);
  // The reset above dropped the current task's start, so these three entries are the switch tasks
  // in the order they were made.
  const auto starts = fake->callsNamed("StartPlay");
  ASSERT_EQ(starts.size(), 3u);
  const std::string first = starts[0].args[3], second = starts[1].args[3], other = starts[2].args[3];
  fake->reset();
  proxy->PauseDownload();
  // Reusing 42 did not stop the first task: it is still paused along with the others, the current
  // task first and then the switch tasks in order of creation.
  EXPECT_EQ(proxyCalls(fake), (Calls{"PausePlay " + std::to_string(current), "PausePlay " + first,
                                     "PausePlay " + second, "PausePlay " + other}));
  fake->reset();
  RecordingLogCallback log;
  proxy->FinishSwitchDefinition(42);
  // The second task gets no stop because it becomes the current one. The overtaken task of 42, the
  // task of 43 and finally the old current task are stopped, so one finished switch ends the
  // pending switches of other opaque values too.
  EXPECT_EQ(proxyCalls(fake), (Calls{"StopPlay " + first, "StopPlay " + other, "StopPlay " + std::to_string(current)}));
  EXPECT_EQ(log.find("FinishSwitchDefinition leave, opaque=42, play id=" + second).size(), 1u);
  // No task of that opaque value: nothing left to stop, the current task stays.
  fake->reset();
  proxy->FinishSwitchDefinition(7);
  EXPECT_TRUE(proxyCalls(fake).empty());
  for (IRkMediaAsset* out : {out1, out2, out3}) out->Release();
  target->Release();
}

// Follows three clips to the library and back: each clip's own parameters go out under the play id
// of the one clip task, and the result is a new composition with the library's URLs and the host's
// timing.
TEST_F(RkPlayerDownloadProxyTest, ACompositionOfThreeClipsBecomesAClipPlayOfProxyUrls) {
  fake->setPlayUrl(u"http://127.0.0.1:9/p");
  IRkMediaComposition* composition = assets->CreateMediaComposition();
  composition->SetPlayKeyId(u"comp-key");
  IRkMediaCompositionTrack* track = composition->AddAVTrack();
  IRkPlayerDownloadProxyFactory* paramFactory = RkGetDownloadProxyFactory();
  for (int index = 0; index < 3; ++index) {
    IRkMediaCompositionTrackClip* clip =
        assets->CreateMediaCompositionTrackClip(support::utf8ToUtf16("http://c/" + std::to_string(index)).c_str());
    // Ranges and durations differ from clip to clip (0-500, 1000-1500, 2000-2500 and 2000, 2001,
    // 2002), so clips that were swapped or mixed up would fail the checks on the rebuilt
    // composition.
    clip->SetTimeRange(index * 1000, index * 1000 + 500);
    clip->SetDurationMs(2000 + index);
    // Only the middle clip has parameters, which shows that its key and data type do not spill
    // over to its neighbours.
    if (index == 1) {
      IRkDownloadParamData* params = paramFactory->CreateDownloadParamData();
      params->SetPlayKeyId(u"clip-key");
      params->SetDataType(16);
      clip->SetDownloadParamData(params);
      params->Release();
    }
    track->AddClip(clip);
    clip->Release();
  }
  IRkMediaAsset* out = nullptr;
  proxy->CreatePlayTask(composition, &out);
  const auto start = fake->callsNamed("StartClipPlay");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].args[0], "comp-key");
  // The second argument is the number of clips; the play id is again at index 3, as in StartPlay.
  EXPECT_EQ(start[0].args[1], "3");
  const std::string id = start[0].args[3];
  const auto clipInfos = fake->callsNamed("SetClipInfo");
  ASSERT_EQ(clipInfos.size(), 3u);
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(clipInfos[index].args[0], id);
    // The library counts clips from 1 while the arrays count from 0: clip 0 is sent as "1" and
    // clip 2 as "3".
    EXPECT_EQ(clipInfos[index].args[1], std::to_string(index + 1));
    // A clip without a parameter object has no key.
    EXPECT_EQ(clipInfos[index].args[2], index == 1 ? "clip-key" : "");
    const auto task = fake->taskParam(clipInfos[index].args[3]);
    EXPECT_EQ(task.urls, std::vector<std::string>{"http://c/" + std::to_string(index)});
    // The data type is translated on the way: the host's 16 arrives as 12, and a clip without
    // parameters sends 0.
    EXPECT_EQ(task.dataType, index == 1 ? 12 : 0);
  }
  ASSERT_NE(out, nullptr);
  // The host's composition must not come back rewritten; it is used once more below for the
  // update.
  ASSERT_NE(out, composition);
  auto* rebuilt = dynamic_cast<IRkMediaComposition*>(out);
  ASSERT_NE(rebuilt, nullptr);
  IRkArray* tracks = nullptr;
  rebuilt->GetAllAVTracks(&tracks);
  ASSERT_EQ(tracks->GetCount(), 1);
  IRkRoot* first = nullptr;
  // GetInterface hands out a reference, so the track here and each clip in the loop are released
  // after use.
  tracks->GetInterface(0, &first);
  IRkArray* clips = nullptr;
  dynamic_cast<IRkMediaCompositionTrack*>(first)->GetAllClips(&clips);
  ASSERT_EQ(clips->GetCount(), 3);
  for (int index = 0; index < 3; ++index) {
    IRkRoot* element = nullptr;
    clips->GetInterface(static_cast<uint32_t>(index), &element);
    auto* clip = dynamic_cast<IRkMediaCompositionTrackClip*>(element);
    // The fake adds the clip number to its play URL, so this shows that each clip got the URL
    // asked for its own number, again counted from 1.
    EXPECT_EQ(support::utf16ToUtf8(clip->GetUrl()), "http://127.0.0.1:9/p?clip=" + std::to_string(index + 1));
    EXPECT_EQ(clip->GetTimeRange().start, index * 1000);
    EXPECT_EQ(clip->GetTimeRange().end, index * 1000 + 500);
    EXPECT_EQ(clip->GetDurationMs(), 2000 + index);
    element->Release();
  }
  clips->Release();
  first->Release();
  tracks->Release();
  out->Release();

  // An update re-sends each clip's parameters to the current task.
  fake->reset();
  proxy->UpdateMediaAsset(composition);
  EXPECT_EQ(fake->callsNamed("SetClipInfo").size(), 3u);
  // The URLs handed out at the start stay in use; an update sends parameters only.
  EXPECT_TRUE(fake->callsNamed("GetClipPlayUrl").empty());
  composition->Release();
  EXPECT_EQ(fake->liveObjects(), 0);
}

// Two track tasks run without any play task. Each result must be of the same kind as the asset
// given, with the proxy URL in place of its own and the other fields carried over.
TEST_F(RkPlayerDownloadProxyTest, TracksAskForTheirUrlTypeAndPauseResumeStopWithTheRest) {
  fake->setPlayUrl(u"http://127.0.0.1:9/t");
  IRkAudioMediaAsset* audio = assets->CreateAudioMediaAsset(u"http://media/en.aac");
  audio->SetName(u"English");
  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateDownloadParamData();
  params->SetProxyUrlType(1);
  audio->SetDownloadParamData(params);
  params->Release();
  IRkSubtitleMediaAsset* subtitle = assets->CreateSubtitleMediaAsset(u"http://media/en.srt");
  subtitle->SetName(u"Subs");
  subtitle->SetExtraInfo(u"extra");

  IRkMediaAsset* audioOut = nullptr;
  const int32_t audioId = proxy->CreateTrackDownloadTask(audio, &audioOut);
  IRkMediaAsset* subtitleOut = nullptr;
  const int32_t subtitleId = proxy->CreateTrackDownloadTask(subtitle, &subtitleOut);
  ASSERT_GT(audioId, 0);
  ASSERT_GT(subtitleId, 0);
  const auto urls = fake->callsNamed("GetPlayUrl");
  ASSERT_EQ(urls.size(), 2u);
  // The audio track's proxy URL type 1 is asked for as 2; the subtitle has no parameter object and
  // asks with 0.
  EXPECT_EQ(urls[0].args[1], "2");
  EXPECT_EQ(urls[1].args[1], "0");
  auto* audioAsset = dynamic_cast<IRkAudioMediaAsset*>(audioOut);
  ASSERT_NE(audioAsset, nullptr);
  EXPECT_EQ(std::u16string(audioAsset->GetUrl()), u"http://127.0.0.1:9/t");
  EXPECT_EQ(std::u16string(audioAsset->GetName()), u"English");
  auto* subtitleAsset = dynamic_cast<IRkSubtitleMediaAsset*>(subtitleOut);
  ASSERT_NE(subtitleAsset, nullptr);
  EXPECT_EQ(std::u16string(subtitleAsset->GetExtraInfo()), u"extra");
  EXPECT_EQ(subtitleAsset->GetMediaAssetType(), 6);

  // A local track file and a plain URL asset are not tracks.
  IRkUrlMediaAsset* plain = assets->CreateUrlMediaAsset(u"http://media/v.mp4");
  IRkMediaAsset* none = nullptr;
  EXPECT_EQ(proxy->CreateTrackDownloadTask(plain, &none), -1);
  // The audio asset is a valid track, so the -1 here comes from the missing place for the result
  // alone.
  EXPECT_EQ(proxy->CreateTrackDownloadTask(audio, nullptr), -1);
  EXPECT_EQ(none, nullptr);
  plain->Release();

  fake->reset();
  proxy->PauseTrackDownloadTask(audioId);
  proxy->ResumeDownload();
  proxy->StopDownload();
  proxy->StopDownload();
  const std::string a = std::to_string(audioId), s = std::to_string(subtitleId);
  // Pausing names one track, while resume and stop reach both in order of creation. The second
  // StopDownload sends the stops again, because a stop does not forget the ids. Nothing goes out
  // for play id 0, as no play task was ever started.
  EXPECT_EQ(proxyCalls(fake), (Calls{"PausePlay " + a, "ResumePlay " + a, "ResumePlay " + s, "StopPlay " + a,
                                     "StopPlay " + s, "StopPlay " + a, "StopPlay " + s}));
  audioOut->Release();
  subtitleOut->Release();
  audio->Release();
  subtitle->Release();
}

TEST_F(RkPlayerDownloadProxyTest, DestructionStopsEveryTaskAndNoCallbackFollows) {
  const int32_t current = startUrl();
  IRkAudioMediaAsset* audio = assets->CreateAudioMediaAsset(u"http://media/en.aac");
  IRkMediaAsset* out = nullptr;
  const int32_t track = proxy->CreateTrackDownloadTask(audio, &out);
  out->Release();
  audio->Release();
  // The listeners must be shown to be reachable before the release; otherwise the false results at
  // the end would prove nothing.
  EXPECT_TRUE(fake->callPlayListener(current));
  EXPECT_TRUE(fake->callPlayListener(track));
  fake->reset();
  proxy->Release();
  // Keeps TearDown from releasing the proxy again.
  proxy = nullptr;
  // The play task is stopped before the track task.
  EXPECT_EQ(proxyCalls(fake), (Calls{"StopPlay " + std::to_string(current), "StopPlay " + std::to_string(track)}));
  EXPECT_FALSE(fake->callPlayListener(current));
  EXPECT_FALSE(fake->callPlayListener(track));
}

// Stands outside the fixture because that one binds its proxy in SetUp, while here the steps
// before and during the binding are under test. It therefore sets and restores the global settings
// itself.
TEST(RkPlayerDownloadProxyBinding, SwitchedOffOrFailedBindingsTable) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  IRkMediaAssetFactory* assets = RkGetAssetFactory();
  IRkUrlMediaAsset* asset = assets->CreateUrlMediaAsset(u"http://media/a.mp4");
  RecordingLogCallback log;

  // The settings' switch off: every creation logs it and leaves the asset.
  RkSdkGlobalSettings::Get().useP2pProxy = false;
  RkSdkGlobalSettings::Get().downloadProxyServiceType = 2;
  auto* off = new RkPlayerDownloadProxy();
  IRkMediaAsset* out = nullptr;
  // Asking only answers: the explanation is logged by the creations, so the log must still be
  // empty here.
  EXPECT_FALSE(off->IsProxyEnabled());
  EXPECT_TRUE(log.find("config set don't use p2p proxy").empty());
  off->CreatePlayTask(asset, &out);
  off->CreatePlayTask(asset, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(log.find("config set don't use p2p proxy").size(), 2u);
  off->Release();
  RkSdkGlobalSettings::Get().useP2pProxy = true;

  // The player's option 903 off keeps it off the library as well.
  auto* optedOut = new RkPlayerDownloadProxy();
  // The option starts with its boolean off, which is what keeps this player from the library.
  rk_lorvex::testing::FakeOptionalParam option(903, 1);
  optedOut->SetOptionalParam(&option);
  EXPECT_FALSE(optedOut->IsProxyEnabled());
  option.boolValue = true;
  // Being switched off by the option is not final: the same player binds once the option is turned
  // on, unlike the refused binding further down.
  optedOut->SetOptionalParam(&option);
  EXPECT_TRUE(optedOut->IsProxyEnabled());
  // Once bound, the service type no longer changes.
  log.clear();
  optedOut->SetProxyServiceType(5);
  EXPECT_EQ(log.find("SetProxyServiceType, already initialized!").size(), 1u);
  optedOut->Release();

  // A refused binding is final, also once the library would answer.
  fake->reset();
  fake->setInitResult(-1);
  auto* failed = new RkPlayerDownloadProxy();
  // Has to come before the first task, since the type is fixed once the proxy is bound.
  failed->SetProxyServiceType(9);
  // The first creation makes the one attempt to bind, which the library refuses with -1.
  failed->CreatePlayTask(asset, &out);
  EXPECT_EQ(log.find("initialize proxy failed, try count = 1").size(), 1u);
  fake->setInitResult(0);
  // Cleared so that the line count below covers the second creation and the IsProxyEnabled call
  // after it, but not the logged failure.
  log.clear();
  failed->CreatePlayTask(asset, &out);
  EXPECT_FALSE(failed->IsProxyEnabled());
  EXPECT_EQ(out, nullptr);
  // The count since the reset covers both creations and the IsProxyEnabled call, so none of them
  // tried the library a second time.
  EXPECT_EQ(fake->callsNamed("CreateDownloadProxy").size(), 1u);
  EXPECT_EQ(log.lines().size(), 1u) << log.all();  // the "enter" line alone
  failed->PauseTrackDownloadTask(3);
  // Without a bound library the call ends with a log line instead of reaching for the task.
  EXPECT_EQ(log.find("PauseTrackDownloadTask, proxy_ is nullptr").size(), 1u);
  failed->Release();
  asset->Release();
  // The settings outlive this test, so the changed service type must not carry over to the next
  // one.
  RkSdkGlobalSettings::Get() = RkSdkGlobalSettings();
}

}  // namespace
