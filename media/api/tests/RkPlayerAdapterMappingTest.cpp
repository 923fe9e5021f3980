// The adapter's translations on a recording core: options, gravity, seek
// modes, property ids, tracks and programs, snapshots, and the operations'
// arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkImage.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkProgramInfo.h"
#include "media/api/IRkTrackInfo.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/FakeOptionalParam.h"
#include "media/api/testing/SdkOptionKeyTable.h"
#include "support/TextConv.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;
using rk_lorvex::testing::FakeOptionalParam;

// Uses up the caller's reference: the option is released straight after the call, so a test may
// pass a fresh object and must not touch it again.
void apply(IRkPlayerAdapter& adapter, FakeOptionalParam* option) {
  adapter.SetPlayerOptionalParam(option);
  option->Release();
}

// Sweeps the whole range from 0 to 999 instead of sampling it, so a key missing from the table is
// checked as strictly as a mapped one: it must produce no configuration call at all.
TEST(RkPlayerAdapterOptions, KeysBelowThousandReachTheConfigurationTable) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  const std::map<int, int> expected = rk_lorvex::testing::sdkOptionKeyTable();
  // Pins 402 and 450 as absent from the expected table. The loop takes its expectations from that
  // table, so an entry added there by mistake would otherwise turn into a demand for a setBool
  // call.
  ASSERT_EQ(expected.count(402), 0u);
  ASSERT_EQ(expected.count(450), 0u);
  for (int key = 0; key < 1000; ++key) {
    // The recorder keeps adding to its list, so it is emptied for each key; the comparison below
    // then covers the calls of one option only.
    bench.library.lastConfig->clearCalls();
    auto* option = new FakeOptionalParam(key, RK_OPTIONAL_PARAM_TYPE_BOOL);
    option->boolValue = true;
    apply(adapter, option);
    const auto found = expected.find(key);
    const std::vector<std::string> want =
        found == expected.end() ? std::vector<std::string>{}
                                : std::vector<std::string>{"setBool(" + std::to_string(found->second) + ",true)"};
    EXPECT_EQ(bench.library.lastConfig->calls(), want) << "key " << key;
  }
  EXPECT_TRUE(bench.core().callsTo("setOptionLong(").empty());
  // They reach the core only with PrepareAsync.
  EXPECT_TRUE(bench.core().callsTo("setInitConfig(").empty());
}

// Shows that the option's type picks the setter and that, for long values, the key decides as
// well: 310 goes out through setInt and 101 through setLong, though both rows carry the value 3.
TEST(RkPlayerAdapterOptions, TypesOneToSixTable) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  // Each array holds one element of the wrong type. The rows below expect it to arrive as a
  // default, 0 among the integers and an empty text among the strings, so the number and order of
  // the elements are kept.
  IRkArray* ints = RkGetUtilsFactory()->CreateArray();
  ints->AddInt32(5);
  ints->AddString(u"not an int");
  ints->AddInt32(-6);
  IRkArray* texts = RkGetUtilsFactory()->CreateArray();
  texts->AddString(u"\u00e9t\u00e9");
  texts->AddInt32(9);
  struct Row {
    int key;
    int type;
    std::vector<std::string> calls;
  };
  // The row for 204 also checks renumbering, as it must arrive as 214. Types 7 and 0 lie outside
  // the handled range from 1 to 6 and must leave the configuration untouched.
  const Row rows[] = {
      {310, RK_OPTIONAL_PARAM_TYPE_BOOL, {"setBool(310,true)"}},
      {310, RK_OPTIONAL_PARAM_TYPE_LONG, {"setInt(310,3)"}},
      {101, RK_OPTIONAL_PARAM_TYPE_LONG, {"setLong(101,3)"}},
      {204, RK_OPTIONAL_PARAM_TYPE_LONG, {"setInt(214,3)"}},
      {101, RK_OPTIONAL_PARAM_TYPE_FLOAT, {"setFloat(101,0.250000)"}},
      {101, RK_OPTIONAL_PARAM_TYPE_STRING, {"setString(101,'\xc3\xa9t\xc3\xa9')"}},
      {101, RK_OPTIONAL_PARAM_TYPE_ARRAY, {"addQueueInt(101,5)", "addQueueInt(101,0)", "addQueueInt(101,-6)"}},
      {101, RK_OPTIONAL_PARAM_TYPE_STRING_ARRAY, {"addQueueString(101,'\xc3\xa9t\xc3\xa9')", "addQueueString(101,'')"}},
      {101, 7, {}},
      {101, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("key " + std::to_string(row.key) + " type " + std::to_string(row.type));
    bench.library.lastConfig->clearCalls();
    auto* option = new FakeOptionalParam(row.key, row.type);
    // All value fields are filled whatever the row's type is, so an adapter that reads the wrong
    // field for a type records a different value and fails the row.
    option->boolValue = true;
    option->longValue = 3;
    option->floatValue = 0.25f;
    option->stringValue = u"\u00e9t\u00e9";
    option->array = row.type == RK_OPTIONAL_PARAM_TYPE_ARRAY ? ints : texts;
    apply(adapter, option);
    EXPECT_EQ(bench.library.lastConfig->calls(), row.calls);
  }
  // A null array does nothing; a null text is the empty one.
  bench.library.lastConfig->clearCalls();
  auto* option = new FakeOptionalParam(101, RK_OPTIONAL_PARAM_TYPE_ARRAY);
  apply(adapter, option);
  // No clearing between the two options: the single call expected below proves both that the null
  // array added nothing and that the null text still reached the setter.
  option = new FakeOptionalParam(101, RK_OPTIONAL_PARAM_TYPE_STRING);
  apply(adapter, option);
  EXPECT_EQ(bench.library.lastConfig->calls(), std::vector<std::string>{"setString(101,'')"});
  // The test keeps its own references to both arrays until here because the options built in the
  // loop point at them.
  ints->Release();
  texts->Release();
}

// Long options of the 32-bit configuration keys: values that fit arrive
// whole; others are refused with an error line and leave the key unset
// (4294967297 would otherwise arrive as 1).
TEST(RkPlayerAdapterOptions, SetIntKeysRefuseValuesOutsideInt32Table) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  // Maps the SDK key to the configuration key. Only 204 changes its number, to 214, so the refusal
  // is also checked on a renumbered key.
  const std::map<int, int> intKeys = {{114, 114}, {119, 119}, {122, 122}, {123, 123}, {200, 200},
                                      {204, 214}, {300, 300}, {302, 302}, {303, 303}, {310, 310},
                                      {311, 311}, {312, 312}, {313, 313}, {404, 404}, {405, 405}};
  // The limits are held in 64 bits so that kMax + 1 and kMin - 1 below are real values, 2147483648
  // and -2147483649, and not an overflow.
  const int64_t kMin = std::numeric_limits<int32_t>::min();
  const int64_t kMax = std::numeric_limits<int32_t>::max();
  for (const auto& [sdkKey, configKey] : intKeys) {
    for (const int64_t value : {int64_t{3}, kMin, kMax, kMax + 1, kMin - 1, int64_t{4294967297}}) {
      SCOPED_TRACE("key " + std::to_string(sdkKey) + " value " + std::to_string(value));
      bench.library.lastConfig->clearCalls();
      // The log is emptied for each value too, since the count below expects exactly one line for
      // a refused value and none for one that fits.
      bench.log.clear();
      auto* option = new FakeOptionalParam(sdkKey, RK_OPTIONAL_PARAM_TYPE_LONG);
      option->longValue = value;
      apply(adapter, option);
      const bool fits = value >= kMin && value <= kMax;
      EXPECT_EQ(
          bench.library.lastConfig->calls(),
          fits ? std::vector<std::string>{"setInt(" + std::to_string(configKey) + "," + std::to_string(value) + ")"}
               : std::vector<std::string>{});
      const auto lines = bench.log.find("does not fit 32 bits");
      EXPECT_EQ(lines.size(), fits ? 0u : 1u);
      if (!fits) {
        EXPECT_EQ(lines.front().level, RK_PLAYER_LOG_LEVEL_ERROR);
      }
    }
  }
  // A 64-bit configuration key keeps the whole value.
  bench.library.lastConfig->clearCalls();
  auto* option = new FakeOptionalParam(101, RK_OPTIONAL_PARAM_TYPE_LONG);
  option->longValue = 4294967297;
  apply(adapter, option);
  EXPECT_EQ(bench.library.lastConfig->calls(), std::vector<std::string>{"setLong(101,4294967297)"});
}

// Runtime keys take the other route, straight to the core through setOptionLong. Each key from
// 1000 to 2100 is tried with four types; a call is expected only for the ten listed keys and only
// with the bool or long type, so float and string options must be dropped even for a listed key.
TEST(RkPlayerAdapterOptions, RuntimeKeysTable) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  const std::map<int, int> ids = {{1100, 100}, {1101, 102}, {1200, 200}, {1300, 300}, {1301, 301},
                                  {1400, 400}, {1500, 500}, {1700, 2},   {1701, 1},   {2000, 3}};
  for (int key = 1000; key <= 2100; ++key) {
    for (const int type : {RK_OPTIONAL_PARAM_TYPE_BOOL, RK_OPTIONAL_PARAM_TYPE_LONG, RK_OPTIONAL_PARAM_TYPE_FLOAT,
                           RK_OPTIONAL_PARAM_TYPE_STRING}) {
      bench.core().clearCalls();
      auto* option = new FakeOptionalParam(key, type);
      // The value alternates with the key's parity so that both truth values are covered: 1100
      // must give setOptionLong(100,1,1) and 1101 must give setOptionLong(102,0,1). The last 1 is
      // boolExtra, which stays true.
      option->boolValue = key % 2 == 0;
      option->boolExtra = true;
      // Larger than 32 bits can hold, so a narrowing anywhere on the way to the core would change
      // the recorded text. The negative extra checks that the sign survives.
      option->longValue = 5000000000;
      option->longExtra = -7;
      apply(adapter, option);
      std::vector<std::string> want;
      const auto found = ids.find(key);
      if (found != ids.end() && type == RK_OPTIONAL_PARAM_TYPE_BOOL) {
        want = {"setOptionLong(" + std::to_string(found->second) + "," + (key % 2 == 0 ? "1" : "0") + ",1)"};
      } else if (found != ids.end() && type == RK_OPTIONAL_PARAM_TYPE_LONG) {
        want = {"setOptionLong(" + std::to_string(found->second) + ",5000000000,-7)"};
      }
      EXPECT_EQ(bench.core().callsTo("setOptionLong("), want) << "key " << key << " type " << type;
    }
  }
  // The configuration's record is never cleared inside the loops, so this one check covers the
  // whole sweep: no key from 1000 up may leak into the configuration table.
  EXPECT_TRUE(bench.library.lastConfig->calls().empty());
}

TEST(RkPlayerAdapterMappings, GravitySeekModesAndPropertyIdsTable) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  bench.setState(RK_PLAYER_STATE_STARTED);
  // Values 1 to 4 move down by one, 5 and 6 pass unchanged, and the others tried here, 0 and
  // negative ones included, fall back to mode 4.
  const std::map<int, int> gravity = {{-1, 4}, {0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 4}, {9, 4}};
  for (const auto& [value, mode] : gravity) {
    bench.core().clearCalls();
    adapter.SetVideoGravity(value);
    EXPECT_EQ(bench.core().calls(), std::vector<std::string>{"SetLayerScaleMode(0," + std::to_string(mode) + ")"})
        << "gravity " << value;
  }
  // Modes 0 to 3 arrive one higher, so 3 becomes 4. Values outside that range behave like mode 0
  // and arrive as 1.
  const std::map<int, int> seek = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {100, 1}};
  for (const auto& [value, mode] : seek) {
    bench.core().clearCalls();
    adapter.SeekWithModeAsync(1234, value);
    EXPECT_EQ(bench.core().calls(), std::vector<std::string>{"seekToAsync(1234," + std::to_string(mode) + ",0)"})
        << "seek mode " << value;
  }
  bench.core().clearCalls();
  // A plain seek must give the core the same mode as SeekWithModeAsync with mode 0, which is 1.
  adapter.SeekToAsync(5000);
  EXPECT_EQ(bench.core().calls(), std::vector<std::string>{"seekToAsync(5000,1,0)"});
  // The core's numbers are not a plain offset: 10 goes to 206 but 11 goes to 208. An id outside 0
  // to 12 becomes -1 and is still passed on, so the core is asked and its answer is returned.
  const std::map<int, int> properties = {{-1, -1},  {0, 0},    {1, 100}, {2, 101}, {3, 102}, {4, 103},
                                         {5, 201},  {6, 202},  {7, 203}, {8, 204}, {9, 205}, {10, 206},
                                         {11, 208}, {12, 209}, {13, -1}, {100, -1}};
  // A value that needs more than 32 bits, so the comparison below fails if the getter narrows the
  // result.
  bench.core().propertyLong = 1LL << 40;
  for (const auto& [id, coreId] : properties) {
    bench.core().clearCalls();
    EXPECT_EQ(adapter.GetPropertyLong(id), 1LL << 40);
    platform::com::BSTR text = nullptr;
    adapter.GetPropertyString(id, &text);
    // The text handed out belongs to the caller, who has to free it on each round.
    platform::com::SysFreeString(text);
    // Both getters have to translate the id in the same way, so one expected list covers the pair,
    // including the order of the calls.
    EXPECT_EQ(bench.core().calls(), (std::vector<std::string>{"getPropertyLong(" + std::to_string(coreId) + ")",
                                                              "getPropertyString(" + std::to_string(coreId) + ")"}))
        << "property " << id;
  }
}

TEST(RkPlayerAdapterMappings, GettersSpeedRatioAndPropertyText) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  bench.setState(RK_PLAYER_STATE_STARTED);
  bench.core().availableMs = 2000;
  bench.core().positionMs = 7000;
  bench.core().durationMs = 60000;
  bench.core().videoWidth = 320;
  bench.core().videoHeight = 240;
  // The adapter adds the current position to what the core reports as available: 2000 + 7000 =
  // 9000.
  EXPECT_EQ(adapter.GetAvailablePlayDurationMs(), 9000);
  EXPECT_EQ(adapter.GetDurationMs(), 60000);
  EXPECT_EQ(adapter.GetCurrentPositionMs(), 7000);
  EXPECT_EQ(adapter.GetVideoWidth(), 320);
  EXPECT_EQ(adapter.GetVideoHeight(), 240);
  // The sum has to be made in 64 bits: 1099511627776 + 7000 must come back whole.
  bench.core().availableMs = 1LL << 40;
  EXPECT_EQ(adapter.GetAvailablePlayDurationMs(), (1LL << 40) + 7000);

  // The last ratio the core accepted, 1.0 at first.
  EXPECT_FLOAT_EQ(adapter.GetPlaySpeedRatio(), 1.0f);
  adapter.SetPlaySpeedRatio(1.5f);
  EXPECT_FLOAT_EQ(adapter.GetPlaySpeedRatio(), 1.5f);
  // From here the core answers with a failure code. The adapter may remember a ratio only after
  // the core accepted it, so 4.0 must not replace 1.5.
  bench.core().results["setPlaybackRate"] = 11000012;
  adapter.SetPlaySpeedRatio(4.0f);
  EXPECT_FLOAT_EQ(adapter.GetPlaySpeedRatio(), 1.5f);
  bench.setState(RK_PLAYER_STATE_ERROR);
  // The scripted failure is removed first, so the core would accept the ratio again; if 1.5 still
  // stands, only the state check can have stopped the call.
  bench.core().results.erase("setPlaybackRate");
  adapter.SetPlaySpeedRatio(0.5f);
  EXPECT_FLOAT_EQ(adapter.GetPlaySpeedRatio(), 1.5f) << "the gate refused it";

  // Ten bytes of UTF-8 with a two-byte and a three-byte character. They become seven UTF-16 units,
  // which is the length checked below.
  bench.core().propertyString = "h\xc3\xa9llo \xe4\xb8\xad";
  platform::com::BSTR text = nullptr;
  adapter.GetPropertyString(3, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"h\u00e9llo \u4e2d");
  EXPECT_EQ(platform::com::SysStringLen(text), 7u);
  platform::com::SysFreeString(text);
  // A null output pointer has to be tolerated; the check is simply that the call returns.
  adapter.GetPropertyString(3, nullptr);
}

TEST(RkPlayerAdapterMappings, SwitchDefinitionCarriesModeAndOrderedHeaders) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  bench.setState(RK_PLAYER_STATE_PAUSED);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://host/hd.m3u8");
  IRkMap* headers = RkGetUtilsFactory()->CreateMap();
  headers->SetString(u"X-B", u"2");
  // Set after X-B but expected before it: the headers reach the core sorted by name, not in the
  // order of insertion. The value also has to change from UTF-16 to UTF-8.
  headers->SetString(u"A", u"\u00e9");
  asset->SetUrlHeader(headers);
  // The test gives up its reference before the first switch, so the headers must stay readable
  // through the asset alone.
  headers->Release();
  // Modes 1 to 3 pass unchanged; the values on either side of them become 0.
  const std::map<int, int> modes = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}};
  for (const auto& [mode, coreMode] : modes) {
    bench.core().clearCalls();
    adapter.SwitchDefinitionAysnc(asset, mode, 1LL << 33);
    EXPECT_EQ(bench.core().calls(),
              std::vector<std::string>{"switchDefinitionAsync(http://host/hd.m3u8,[A=\xc3\xa9][X-B=2]," +
                                       std::to_string(coreMode) + ",8589934592)"});
  }
  bench.core().clearCalls();
  // Without an asset there is nothing to switch to, and the core must not be called.
  adapter.SwitchDefinitionAysnc(nullptr, 1, 0);
  EXPECT_TRUE(bench.core().calls().empty());
  asset->Release();
}

TEST(RkPlayerAdapterTracks, TracksAndProgramsBecomeSdkObjects) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  // A marker that is compared and never dereferenced. Unlike a null start value, it also reveals
  // an adapter that writes null to the output when there is nothing to return.
  IRkArray* untouched = reinterpret_cast<IRkArray*>(&bench);
  IRkArray* out = untouched;
  adapter.GetTrackInfo(&out);
  adapter.GetProgramInfo(&out);
  EXPECT_EQ(out, untouched) << "no tracks, no programs: the caller's pointer stays";
  adapter.GetTrackInfo(nullptr);
  adapter.GetProgramInfo(nullptr);
  // Exactly one line, from the null pointer; the earlier call with a valid pointer and no programs
  // must not count as a bad parameter.
  EXPECT_EQ(bench.log.find("GetProgramInfo, invalid parameter").size(), 1u);

  auto track = [](int type, const char* name, bool selected, bool internal, bool exclusive) {
    RkMediaTrackInfo info;
    info.trackType = type;
    info.name = name;
    info.isSelected = selected;
    info.isInternal = internal;
    info.isExclusive = exclusive;
    return info;
  };
  // The three tracks mix the flags, so swapped fields would show, and use names in different
  // scripts to check the conversion from UTF-8.
  bench.core().tracks = {track(1, "Vid\xc3\xa9o", true, true, false),
                         track(2, "\xe9\x9f\xb3\xe8\xbd\xa8", false, true, true),
                         track(4, "\xd0\xa2\xd0\xb8\xd1\x82\xd1\x80\xd1\x8b", true, false, true)};
  adapter.GetTrackInfo(&out);
  ASSERT_NE(out, untouched);
  ASSERT_EQ(out->GetCount(), 3);
  struct Expected {
    int type;
    std::u16string name;
    bool selected, internal, exclusive;
  };
  // Types 1 and 2 are kept, while the core's type 4 has to read back as 0.
  const Expected expected[] = {{1, u"Vid\u00e9o", true, true, false},
                               {2, u"\u97f3\u8f68", false, true, true},
                               {0, u"\u0422\u0438\u0442\u0440\u044b", true, false, true}};
  for (int index = 0; index < 3; ++index) {
    IRkRoot* root = nullptr;
    // GetInterface hands out a reference of its own, so each object fetched here must be released
    // by the test. The cast below adds none.
    ASSERT_EQ(out->GetInterface(index, &root), 0);
    auto* info = dynamic_cast<IRkTrackInfo*>(root);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetTrackType(), expected[index].type);
    EXPECT_EQ(std::u16string(info->GetName()), expected[index].name);
    EXPECT_EQ(info->IsSelected(), expected[index].selected);
    EXPECT_EQ(info->IsInternal(), expected[index].internal);
    EXPECT_EQ(info->IsExclusive(), expected[index].exclusive);
    EXPECT_EQ(root->Release(), 1) << "the array holds the only other reference";
  }
  out->Release();

  ::RkProgramInfo program;
  program.active = 1;
  program.programId = 7;
  program.bandwidth = 5000000000;
  program.url = "http://host/\xc3\xa9.m3u8";
  program.resolution = "1920x1080";
  // The second program is left at its defaults, which must come through as inactive and id -1
  // rather than as values copied from the first.
  bench.core().programs = {program, ::RkProgramInfo{}};
  out = nullptr;
  adapter.GetProgramInfo(&out);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->GetCount(), 2);
  IRkRoot* root = nullptr;
  ASSERT_EQ(out->GetInterface(0, &root), 0);
  auto* info = dynamic_cast<IRkProgramInfo*>(root);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->IsActive());
  EXPECT_EQ(info->GetProgramId(), 7);
  EXPECT_EQ(info->GetBandwidth(), 5000000000);
  EXPECT_EQ(std::u16string(info->GetUrl()), u"http://host/\u00e9.m3u8");
  EXPECT_EQ(std::u16string(info->GetResolution()), u"1920x1080");
  root->Release();
  ASSERT_EQ(out->GetInterface(1, &root), 0);
  info = dynamic_cast<IRkProgramInfo*>(root);
  EXPECT_FALSE(info->IsActive());
  EXPECT_EQ(info->GetProgramId(), -1);
  root->Release();
  out->Release();
}

TEST(RkPlayerAdapterCapture, SnapshotBecomesAnImage) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  IRkImage* image = reinterpret_cast<IRkImage*>(&bench);
  // The library has no snapshot yet, so this capture fails: it must log once and leave the output
  // alone. The 5 does not appear in the core call, which always asks for format 28 here.
  adapter.CaptureVideo(5, &image);
  EXPECT_EQ(image, reinterpret_cast<IRkImage*>(&bench)) << "no picture: the caller's pointer stays";
  EXPECT_EQ(bench.log.find("CaptureVideo failed!").size(), 1u);
  EXPECT_EQ(bench.core().callsTo("getSnapshot("), std::vector<std::string>{"getSnapshot(28,0,0)"});

  // From now on the library hands out this 4 by 2 frame, and the image has to report the same size
  // and format.
  bench.library.snapshot = rk_lorvex::rkFrameAllocVideo(28, 4, 2);
  ASSERT_NE(bench.library.snapshot, nullptr);
  image = nullptr;
  adapter.CaptureVideo(6, &image);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 4);
  EXPECT_EQ(image->GetHeight(), 2);
  EXPECT_EQ(image->GetFormat(), 28);
  // The image holds its own reference: the library's and the image's.
  EXPECT_EQ(bench.library.snapshot->ownership->refCount->count, 2);
  image->Release();
  // Releasing the image must give back its share of the frame, taking the count from 2 to 1 and
  // leaving the library's picture alive.
  EXPECT_EQ(bench.library.snapshot->ownership->refCount->count, 1);
  adapter.CaptureVideo(7, nullptr);
}

}  // namespace
