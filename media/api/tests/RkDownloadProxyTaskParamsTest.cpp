// Play-task parameters as the download-proxy library receives them: the keys
// and setter types of each kind of download parameter object, the data-type
// and proxy-code tables, the URL list and the header entry, read back from the
// fake library's typed maps.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkHollundVideoDownloadParamData.h"
#include "media/api/IRkHollundVideoLiveDownloadParamData.h"
#include "media/api/IRkHollundVideoVODDownloadParamData.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/IRkVODDownloadParamData.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkDownloadProxyTaskParams.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/RecordingLogCallback.h"

namespace {

using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::FakeTaskParam;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds the parameter object and reads back what the fake received.
FakeTaskParam build(const char16_t* url, IRkArray* backups, IRkDownloadParamData* params, int32_t dataType,
                    IRkMap* headers) {
  // Runs BuildPlayTaskParam and returns what the library was given. The fake files its records
  // under an id, the first argument of CreatePlayTaskParam, and the last such call is the one just
  // made. The result is a copy taken before the task is destroyed, so callers may inspect it
  // afterwards.
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  rkdlproxy::IRkDLPlayTaskParam* task = BuildPlayTaskParam(url, backups, params, dataType, headers);
  // An EXPECT and not an ASSERT, because ASSERT returns without a value and this function has one
  // to return.
  EXPECT_NE(task, nullptr);
  const auto created = fake->callsNamed("CreatePlayTaskParam");
  FakeTaskParam result = fake->taskParam(created.back().args.at(0));
  // The task goes back through the factory that made it; the live-object checks at the end of the
  // tests rely on this.
  RkDownloadProxyManager::GetInstance().downloadProxyFactory->DestroyPlayTaskParam(task);
  return result;
}

// One kind of parameter object with the entries it must produce. It holds a function instead of an
// object, so each object is made inside its own case and released there. Values are written as
// "type:value", which makes the chosen setter part of the comparison.
struct KindCase {
  const char* name;
  std::function<IRkDownloadParamData*()> make;
  Entries expected;
  // Error lines for values the library's 32-bit setter cannot hold.
  size_t outOfRangeLines = 0;
};

TEST(RkDownloadProxyTaskParams, KeysAndSetterTypesOfEachKindTable) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  IRkPlayerDownloadProxyFactory* factory = RkGetDownloadProxyFactory();
  // Entries are compared as ordered lists, so a key that is missing, added or moved fails the case
  // just as a wrong value does.
  const std::vector<KindCase> cases = {
      {"plain",
       [&] {
         IRkDownloadParamData* p = factory->CreateDownloadParamData();
         p->SetPlayKeyId(u"k\u00e9y");
         return p;
       },
       {{"dl_param_play_keyid", "string:k\xc3\xa9y"}}},
      {"live, empty key", [&] { return factory->CreateLiveDownloadParamData(); }, {}},
      {"VOD, empty key id and MD5 left out",
       [&] {
         // The texts are left unset and their keys must be absent. The start time 2147483647 is
         // the largest value that still fits the 32-bit setter, while the file size goes through
         // the 64-bit one.
         IRkVODDownloadParamData* p = factory->CreateVODDownloadParamData();
         p->SetPlayStartTime(2147483647);
         p->SetPlayEndTime(-5);
         p->SetFileSize(5000000000);
         p->SetFileDuration(7);
         p->SetIsOffline(true);
         p->SetPreloadSize(8);
         p->SetPreloadDuration(9);
         return p;
       },
       {{"dl_param_play_start_time", "int:2147483647"},
        {"dl_param_play_end_time", "int:-5"},
        {"dl_param_file_size", "int64:5000000000"},
        {"dl_param_file_duration", "int64:7"},
        {"dl_param_is_offline", "bool:1"},
        {"dl_param_preload_size", "int64:8"},
        {"dl_param_preload_duration", "int64:9"}}},
      {"VOD start time beyond 32 bits left out",
       [&] {
         // Cut to 32 bits, 4294967297 would become 1 and INT64_MIN would become 0, both believable
         // times. Each is left out with an error line instead, hence the 2. Unset numbers are
         // still written as 0, unlike unset texts.
         IRkVODDownloadParamData* p = factory->CreateVODDownloadParamData();
         p->SetPlayKeyId(u"k");
         p->SetFileMd5(u"m");
         p->SetPlayStartTime(4294967297);
         p->SetPlayEndTime(INT64_MIN);
         return p;
       },
       {{"dl_param_play_keyid", "string:k"},
        {"dl_param_file_md5", "string:m"},
        {"dl_param_file_size", "int64:0"},
        {"dl_param_file_duration", "int64:0"},
        {"dl_param_is_offline", "bool:0"},
        {"dl_param_preload_size", "int64:0"},
        {"dl_param_preload_duration", "int64:0"}},
       2},
      {"maker-service VOD",
       [&] {
         // The expire time -2147483648 is the smallest value the 32-bit setter takes, so it is
         // written. The format id is a number here but reaches the library as the text "-5". The
         // encrypt flag is written as 0 though it is not set here, and the MD5 is left out because
         // it is empty.
         IRkHollundVideoVODDownloadParamData* p = factory->CreateHollundVideoVODDownloadParamData();
         p->SetPlayFlowId(u"flow");
         p->SetUrlExpireTime(-2147483648LL);
         p->SetPlayKeyId(u"k");
         p->SetVid(u"v");
         p->SetVinfoBase(u"b");
         p->SetVinfoLinkVid(u"l");
         p->SetVinfoM3u8(u"m3");
         p->SetVinfoTm(u"tm");
         p->SetVinfoFp2p(u"fp");
         p->SetVinfoTestId(u"t");
         p->SetPlayDefinition(u"hd");
         p->SetCurrentFormat(u"mp4");
         p->SetCurrentFormatId(-5);
         p->SetSourceIsCharge(true);
         p->SetSavePath(u"/s");
         p->SetPlayClipCount(3);
         p->SetPlayClipNo(2);
         // The cast settles the lambda's return type as the VOD base, which std::function then
         // converts to the common parameter interface.
         return static_cast<IRkVODDownloadParamData*>(p);
       },
       {{"dl_param_play_flowid", "string:flow"},
        {"dl_param_url_expire_time", "int:-2147483648"},
        {"dl_param_play_keyid", "string:k"},
        {"dl_param_play_start_time", "int:0"},
        {"dl_param_play_end_time", "int:0"},
        {"dl_param_file_size", "int64:0"},
        {"dl_param_file_duration", "int64:0"},
        {"dl_param_is_offline", "bool:0"},
        {"dl_param_preload_size", "int64:0"},
        {"dl_param_preload_duration", "int64:0"},
        {"dl_param_vid", "string:v"},
        {"dl_param_vinfo_base", "string:b"},
        {"dl_param_vinfo_link_vid", "string:l"},
        {"dl_param_vinfo_m3u8", "string:m3"},
        {"dl_param_vinfo_tm", "string:tm"},
        {"dl_param_vinfo_fp2p", "string:fp"},
        {"dl_param_vinfo_testid", "string:t"},
        {"dl_param_play_definition", "string:hd"},
        {"dl_param_current_format", "string:mp4"},
        {"dl_param_current_formatid", "string:-5"},
        {"dl_param_source_is_charge", "bool:1"},
        {"dl_param_cache_need_encrypt", "bool:0"},
        {"dl_param_save_path", "string:/s"},
        {"dl_param_play_clip_count", "int:3"},
        {"dl_param_play_clip_no", "int:2"}}},
      {"maker-service live",
       [&] {
         // This kind ignores the play key id, so the text set next must not show up. The expire
         // time 4294967296 would be cut to 0 in 32 bits; it is left out and accounts for the one
         // error line.
         IRkHollundVideoLiveDownloadParamData* p = factory->CreateHollundVideoLiveDownloadParamData();
         p->SetPlayKeyId(u"not written for this kind");
         p->SetUrlExpireTime(4294967296LL);
         p->SetExpectDelayTime(1500);
         p->SetNonce(u"n");
         p->SetEncryptStreamKey(u"sk");
         p->SetEncryptStreamRandoms(u"r");
         return static_cast<IRkLiveDownloadParamData*>(p);
       },
       {{"dl_param_expect_delay_time", "int:1500"},
        {"dl_param_nonce", "string:n"},
        {"dl_param_encrypt_stream_key", "string:sk"},
        {"dl_param_encrypt_stream_randoms", "string:r"}},
       1},
  };
  for (const KindCase& kind : cases) {
    SCOPED_TRACE(kind.name);
    // A new recorder for each kind, so the count below covers the error lines of this build alone.
    rk_lorvex::testing::RecordingLogCallback log;
    IRkDownloadParamData* params = kind.make();
    const FakeTaskParam task = build(u"http://a/v.mp4", nullptr, params, 0, nullptr);
    EXPECT_EQ(task.entries, kind.expected);
    EXPECT_EQ(log.find("out of range").size(), kind.outOfRangeLines) << log.all();
    // The builder does not take over the parameter object, so the case that made it releases it
    // once the task has been read back.
    params->Release();
  }
  // No parameter object: the map holds nothing.
  EXPECT_TRUE(build(u"u", nullptr, nullptr, 0, nullptr).entries.empty());
  // Reaching 0 after all the kinds shows that no task or map of any build was left behind.
  EXPECT_EQ(fake->liveObjects(), 0);
}

TEST(RkDownloadProxyTaskParams, DataTypesUrlsAndHeaderEntry) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  // 0 and 11 pass unchanged, 16 becomes 12, and the other inputs fall back to 0. The input 12 is
  // among those: it is a valid result but not a valid input, so the table must not be applied
  // twice.
  for (auto [sdk, library] :
       std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {11, 11}, {16, 12}, {12, 0}, {-1, 0}, {15, 0}, {17, 0}}) {
    EXPECT_EQ(build(u"u", nullptr, nullptr, sdk, nullptr).dataType, library) << sdk;
  }

  IRkArray* backups = RkGetUtilsFactory()->CreateArray();
  backups->AddString(u"http://b1/");
  backups->AddInt32(7);  // not a text: a null entry
  backups->AddString(u"http://b2/");
  // The main URL comes first and the backups follow in array order. The entry that is not a text
  // keeps its place as null, so the second backup stays at index 3 and does not move up.
  EXPECT_EQ(build(u"http://main/", backups, nullptr, 0, nullptr).urls,
            (std::vector<std::string>{"http://main/", "http://b1/", "null", "http://b2/"}));
  EXPECT_EQ(build(u"http://main/", nullptr, nullptr, 0, nullptr).urls, std::vector<std::string>{"http://main/"});
  backups->Release();

  IRkMap* empty = RkGetUtilsFactory()->CreateMap();
  // An empty header map still writes the entry, holding an array with a single null. Only a null
  // map pointer leaves the key out, as the check further down shows.
  EXPECT_EQ(build(u"u", nullptr, nullptr, 0, empty).entries, (Entries{{"dl_param_url_header", "object:[null]"}}));
  IRkMap* headers = RkGetUtilsFactory()->CreateMap();
  headers->SetString(u"Referer", u"http://r/");
  headers->SetString(u"Cookie", u"a=1");
  // Referer was set first, yet Cookie is expected first: the map is read back in key order, not in
  // the order of setting.
  EXPECT_EQ(build(u"u", nullptr, nullptr, 0, headers).entries,
            (Entries{{"dl_param_url_header", "object:[{Cookie=string:a=1, Referer=string:http://r/}]"}}));
  EXPECT_TRUE(build(u"u", nullptr, nullptr, 0, nullptr).entries.empty());
  // The builder leaves the caller's maps alone, so they stay usable across builds and are released
  // here.
  empty->Release();
  headers->Release();
  // Every array and map the builder made went back to the library.
  EXPECT_EQ(fake->liveObjects(), 0);
}

TEST(RkDownloadProxyTaskParams, ProxyCodes) {
  // The loop runs past both ends of the table, from -2 to 23, so the first refused code on each
  // side is covered. Codes 1 to 6 and 9 to 21 come back unchanged and the rest become 0.
  for (int32_t code = -2; code <= 23; ++code) {
    const bool kept = (code >= 1 && code <= 6) || (code >= 9 && code <= 21);
    EXPECT_EQ(ToProxyCode(code), kept ? code : 0) << code;
  }
  // The edges are repeated as plain numbers, independent of the formula in the loop: 21 is the
  // last code kept, 22 the first one past it, and 7 and 8 are the gap between the two ranges.
  EXPECT_EQ(ToProxyCode(21), 21);
  EXPECT_EQ(ToProxyCode(7), 0);
  EXPECT_EQ(ToProxyCode(8), 0);
  EXPECT_EQ(ToProxyCode(22), 0);
}

}  // namespace
