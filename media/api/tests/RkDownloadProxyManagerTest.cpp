// The download-proxy manager against the fake library beside this program:
// initialisation with the settings, one proxy per service type, a refused
// initialisation retried, the library's log lines, the version query, and the
// play listener's sixteen callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/api/IRkDownloadProxySecondaryListener.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerDownloadProxyInnerListener.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/RkDownloadProxyListenerImpl.h"
#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "support/TextConv.h"

namespace {

using rk_lorvex::testing::FakeDLCall;
using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::RecordingLogCallback;
using Args = std::vector<std::string>;

// Reduces the fake's record to names in call order, so a test can compare a whole sequence at once
// and catch an extra, missing or misplaced call.
std::vector<std::string> callNames(FakeDownloadProxyControl* fake) {
  std::vector<std::string> names;
  for (const FakeDLCall& call : fake->calls()) names.push_back(call.name);
  return names;
}

TEST(RkDownloadProxyManager, InitialisesWithTheSettingsAndKeepsOneProxyPerServiceType) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  settings.platform = 7;
  settings.appVersion = u"1.2";
  settings.initText = u"init \u4e2d";
  settings.proxyConfigText1 = u"c1";
  settings.proxyConfigText3 = u"c3";
  // The recorder is in place before GetInstance, because the manager loads the library when it is
  // first made and a load error would be logged then.
  RecordingLogCallback log;
  RkDownloadProxyManager& manager = RkDownloadProxyManager::GetInstance();
  ASSERT_NE(manager.downloadProxyFactory, nullptr);
  EXPECT_TRUE(log.find("load").empty()) << log.all();
  // Calls made while the library was being loaded are dropped here, so the sequence below holds
  // just those of one GetDownloadProxy.
  fake->reset();

  rkdlproxy::IRkDLProxy* proxy = manager.GetDownloadProxy(3);
  ASSERT_NE(proxy, nullptr);
  // The log listener is set before Init, so lines written during initialisation can reach the log.
  // The init parameter is destroyed right after Init, and user data follows once Init has
  // succeeded.
  EXPECT_EQ(callNames(fake), (std::vector<std::string>{"CreateDownloadProxy", "SetLogListener", "CreateInitParam",
                                                       "Init", "DestroyInitParam", "SetUserData", "SetUserData"}));
  EXPECT_EQ(fake->callsNamed("CreateInitParam")[0].args, (Args{"7", "1.2", "init \xe4\xb8\xad", "c1", "", "c3"}));
  // Empty uin, build version and address: only the VIP pair and the version.
  const auto userData = fake->callsNamed("SetUserData");
  EXPECT_EQ(userData[0].args, (Args{"yb_is_vip", "0"}));
  EXPECT_EQ(userData[1].args, (Args{"app_version_name", "1.2"}));
  // The log text is matched letter for letter, so this string has to change together with the
  // logged one.
  EXPECT_EQ(log.find("inti download proxy success, service type:3").size(), 1u);

  // A second request for type 3 returns the same pointer, and the creation count stays at 1.
  EXPECT_EQ(manager.GetDownloadProxy(3), proxy);
  EXPECT_EQ(fake->callsNamed("CreateDownloadProxy").size(), 1u);

  // -1 never reaches the library.
  fake->reset();
  EXPECT_EQ(manager.GetDownloadProxy(-1), nullptr);
  EXPECT_TRUE(fake->calls().empty());
  EXPECT_EQ(log.find("invalid service_type").size(), 1u);

  // Every setting present: five pairs in order.
  settings.userUin = u"12345";
  settings.isVip = true;
  settings.appBuildVersion = u"99";
  settings.externalNetworkIp = u"10.0.0.1";
  // Type 4 has no proxy yet, so this request runs the initialisation again and reads the settings
  // as they are now. Asking for type 3 would return the kept proxy and send no pairs.
  ASSERT_NE(manager.GetDownloadProxy(4), nullptr);
  std::vector<Args> pairs;
  for (const FakeDLCall& call : fake->callsNamed("SetUserData")) pairs.push_back(call.args);
  EXPECT_EQ(pairs, (std::vector<Args>{{"user_uin", "12345"},
                                      {"yb_is_vip", "1"},
                                      {"app_version_name", "1.2"},
                                      {"app_version_code", "99"},
                                      {"external_network_ip", "10.0.0.1"}}));
  // The settings object is shared by the whole program, so the defaults are put back for the tests
  // that run after this one.
  settings = RkSdkGlobalSettings();
}

TEST(RkDownloadProxyManager, ARefusedInitialisationLeavesNoProxyAndTheNextRequestTriesAgain) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  RecordingLogCallback log;
  RkDownloadProxyManager& manager = RkDownloadProxyManager::GetInstance();
  fake->reset();
  // Type 5 is used by no other test here. That matters because proxies are kept for the life of
  // the manager, and an existing one would be returned without calling Init.
  fake->setInitResult(-3);
  EXPECT_EQ(manager.GetDownloadProxy(5), nullptr);
  // After a refusal the init parameter is still destroyed, then the proxy itself, and no user data
  // is sent.
  EXPECT_EQ(callNames(fake), (std::vector<std::string>{"CreateDownloadProxy", "SetLogListener", "CreateInitParam",
                                                       "Init", "DestroyInitParam", "DestroyDownloadProxy"}));
  EXPECT_EQ(log.find("init download proxy failed, service type:5, result:-3").size(), 1u);
  fake->setInitResult(0);
  EXPECT_NE(manager.GetDownloadProxy(5), nullptr);
  // The record was not reset between the two requests, so 2 means one creation for the refused
  // attempt and one for the retry. A kept failure would leave it at 1.
  EXPECT_EQ(fake->callsNamed("CreateDownloadProxy").size(), 2u);
  EXPECT_EQ(fake->callsNamed("Init").size(), 2u);
}

TEST(RkDownloadProxyManager, LibraryLogLinesReachTheSdkLogAtTheirLevels) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  // Creating a proxy is what sets the log listener in the library, so one is requested before the
  // fake is asked to call it.
  ASSERT_NE(RkDownloadProxyManager::GetInstance().GetDownloadProxy(0), nullptr);
  RecordingLogCallback log;
  // Slots 1 to 4 are dropped and 5 to 8 are passed on. The levels do not rise with the slots: 5
  // gives level 2 while 6 gives level 1, so the mapping is a table and not an offset.
  const struct {
    int32_t slot;
    int level;  // -1: nothing
  } cases[] = {{1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, 2}, {6, 1}, {7, 3}, {8, 4}};
  for (const auto& row : cases) {
    log.clear();
    // The "%d" is a probe: if the message were used as a format it would be replaced, and the
    // search for the unchanged text would fail.
    const std::string message = "message %d of slot " + std::to_string(row.slot);
    // The source line differs for each row, so slot 5 must appear as "[P2P][src/p2p.cpp:45" and
    // slot 8 with 48.
    fake->callLogListener(row.slot, "src/p2p.cpp", 40 + row.slot, "P2P", message.c_str());
    const auto lines = log.lines();
    if (row.level < 0) {
      EXPECT_TRUE(lines.empty()) << row.slot;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << row.slot;
    EXPECT_EQ(lines[0].level, row.level);
    // The message is an argument, never a format.
    EXPECT_NE(lines[0].text.find("[P2P][src/p2p.cpp:" + std::to_string(40 + row.slot)), std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(message), std::string::npos) << lines[0].text;
  }
}

// Needs a manager that has not yet found a version, which holds as no other test here asks for
// one. A null and an empty answer are both reported as empty and not kept; "3.1.4" is kept, so the
// later "9.9" is never seen.
TEST(RkDownloadProxyManager, VersionTextIsKeptOnceFoundAndAskedAgainWhileEmpty) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  fake->reset();
  fake->setVersionText(nullptr);
  IRkPlayerManager* playerManager = RkGetRkPlayerManager();
  EXPECT_EQ(std::u16string(playerManager->GetDownloadProxyVersion()), u"");
  fake->setVersionText(u"");
  EXPECT_EQ(std::u16string(playerManager->GetDownloadProxyVersion()), u"");
  fake->setVersionText(u"3.1.4");
  EXPECT_EQ(std::u16string(playerManager->GetDownloadProxyVersion()), u"3.1.4");
  fake->setVersionText(u"9.9");
  EXPECT_EQ(std::u16string(playerManager->GetDownloadProxyVersion()), u"3.1.4");
  // Four queries give three library calls, as the fourth is answered from the kept text. Two
  // objects are destroyed, because the null answer produced none.
  EXPECT_EQ(fake->callsNamed("CreateVersionInfo").size(), 3u);
  // Every version object the library made went back to it.
  EXPECT_EQ(fake->callsNamed("VersionInfo::Destroy").size(), 2u);
}

// The player's listener, recording each event as a text.
class RecordingInnerListener final : public IRkPlayerDownloadProxyInnerListener {
 public:
  // Each entry starts with the callback's number in the order declared below, followed by its
  // arguments, so one string comparison checks both which callback ran and what it was given.
  std::vector<std::string> events;
  int64_t bufferLength = 0;
  // Keeps two cases apart: no map at all gives "null", while a map that lacks the key "k" gives
  // "{k=?}", since value then stays null.
  static std::string mapText(IRkMap* map) {
    if (!map) return "null";
    const char16_t* value = nullptr;
    map->GetString(u"k", &value);
    return "{k=" + (value ? support::utf16ToUtf8(value) : std::string("?")) + "}";
  }
  static std::string text(const char16_t* value) { return value ? support::utf16ToUtf8(value) : "null"; }
  void OnDownloadProgressUpdate(int32_t playable, int32_t speed, int64_t downloaded, int64_t total,
                                IRkMap* extra) override {
    events.push_back("1 " + std::to_string(playable) + " " + std::to_string(speed) + " " + std::to_string(downloaded) +
                     " " + std::to_string(total) + " " + mapText(extra));
  }
  void OnDownloadFinish() override { events.push_back("2"); }
  void OnProxyNotice(int32_t first, int32_t second, void* extra) override {
    // The extra pointer is only tested for null and never followed, as its type is unknown here.
    events.push_back("3 " + std::to_string(first) + " " + std::to_string(second) + (extra ? " extra" : " null"));
  }
  void OnNoMoreData(int32_t kind, IRkMap* info) override {
    events.push_back("4 " + std::to_string(kind) + " " + mapText(info));
  }
  void OnPlayCdnUrlUpdate(const char16_t* url) override { events.push_back("5 " + text(url)); }
  void OnPlayCdnInfoUpdate(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d) override {
    events.push_back("6 " + text(a) + " " + text(b) + " " + text(c) + " " + text(d));
  }
  void OnMediaAssetExpired(IRkMap* info) override { events.push_back("7 " + mapText(info)); }
  void OnDownloadStatusUpdate(int32_t status) override { events.push_back("8 " + std::to_string(status)); }
  void OnDownloadProtocolUpdate(const char16_t* protocol, const char16_t* version) override {
    events.push_back("9 " + text(protocol) + " " + text(version));
  }
  // Records the call and also answers it, so a row can check the value on its way back to the
  // library.
  int64_t GetPlayerBufferLength() override {
    events.push_back("10");
    return bufferLength;
  }
  int64_t GetCurrentPositionMs() override {
    events.push_back("11");
    // The answers 1234 here and 5 below are non-zero on purpose of the check: the rows expect the
    // library to get 0 although these methods were called, and a 0 here could not show that.
    return 1234;
  }
  int32_t GetCurrentClipIndex() override {
    events.push_back("12");
    return 5;
  }
};

// Counts the requests that reach the secondary listener, which has no entry in the recorded
// events.
class CountingSecondary final : public IRkDownloadProxySecondaryListener {
 public:
  int calls = 0;
  void OnProxyRequest() override { ++calls; }
};

TEST(RkDownloadProxyListener, SixteenCallbacksAgainstTheInnerListenerTable) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  rkdlproxy::IRkDLProxyFactory* library = RkDownloadProxyManager::GetInstance().downloadProxyFactory;
  ASSERT_NE(library, nullptr);
  // The maps come from the library's own factory because the callbacks take the library's map
  // type. The filled and the empty one separate "has keys" from "has none".
  rkdlproxy::IRkDLMap* map = library->CreateMap();
  map->SetString(u"k", u"v");
  rkdlproxy::IRkDLMap* emptyMap = library->CreateMap();
  RkDownloadProxyListenerImpl listener;
  RecordingInnerListener inner;
  // Above 2147483647, the largest 32-bit value, so a narrowing anywhere on the way back would
  // change the result.
  inner.bufferLength = 5000000000;
  CountingSecondary secondary;

  // What a row's call reaches; the rows are plain function pointers.
  struct Parts {
    // Lambdas without captures convert to plain function pointers, so what a row needs from the
    // test's locals is handed over through this struct.
    RkDownloadProxyListenerImpl& listener;
    rkdlproxy::IRkDLMap* map;
    rkdlproxy::IRkDLMap* emptyMap;
    int32_t* word;
  };
  struct Row {
    const char* name;
    // In rows for void callbacks the comma operator makes the call first and then yields 0 as the
    // result.
    int64_t (*call)(Parts&);  // the result to the library (texts: their length)
    const char* event;        // what the player's listener records; null: nothing
    int64_t result;
  };
  // Its address is a non-null extra argument. Rows 1 and 3 expect null in the event, which shows
  // that the pointer is not passed on to the player's listener.
  int32_t word = 9;
  Parts parts{listener, map, emptyMap, &word};
  // The names number the library's callbacks and the events number the player's, and the two drift
  // apart: callback 4 has no counterpart, so callback 5 records "4". For callback 5, kind 1 keeps
  // its map, kind 2 loses it, and kinds 0 and 7 are both reported as 0 without a map. A map
  // without keys arrives as null.
  const Row rows[] = {
      {"1", [](Parts& p) -> int64_t { return p.listener.OnDownloadProgressUpdate(1, 2, 5000000000, -4, p.word), 0; },
       "1 1 2 5000000000 -4 null", 0},
      {"2", [](Parts& p) -> int64_t { return p.listener.OnDownloadFinish(), 0; }, "2", 0},
      {"3", [](Parts& p) -> int64_t { return p.listener.OnProxyNotice(7, 8, p.word), 0; }, "3 7 8 null", 0},
      {"4", [](Parts& p) -> int64_t { return p.listener.OnPlayNotice(1, 2, 3, 4), 0; }, nullptr, 0},
      {"5 kind 1", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(1, p.map), 0; }, "4 1 {k=v}", 0},
      {"5 kind 2 drops the map", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(2, p.map), 0; }, "4 2 null",
       0},
      {"5 kind 5", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(5, nullptr), 0; }, "4 5 null", 0},
      {"5 kind 7", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(7, p.map), 0; }, "4 0 null", 0},
      {"5 kind 0", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(0, p.map), 0; }, "4 0 null", 0},
      {"5 kind 1 without keys", [](Parts& p) -> int64_t { return p.listener.OnNoMoreData(1, p.emptyMap), 0; },
       "4 1 null", 0},
      {"6", [](Parts& p) -> int64_t { return p.listener.OnPlayCdnUrlUpdate(u"http://cdn/"), 0; }, "5 http://cdn/", 0},
      {"7", [](Parts& p) -> int64_t { return p.listener.OnPlayCdnInfoUpdate(u"u", u"ip", nullptr, u"x"), 0; },
       "6 u ip null x", 0},
      {"8", [](Parts& p) -> int64_t { return p.listener.OnMediaAssetExpired(p.map), 0; }, "7 {k=v}", 0},
      {"8 without keys", [](Parts& p) -> int64_t { return p.listener.OnMediaAssetExpired(p.emptyMap), 0; }, "7 null",
       0},
      {"8 null", [](Parts& p) -> int64_t { return p.listener.OnMediaAssetExpired(nullptr), 0; }, "7 null", 0},
      {"9", [](Parts& p) -> int64_t { return p.listener.OnDownloadStatusUpdate(-6), 0; }, "8 -6", 0},
      {"10", [](Parts& p) -> int64_t { return p.listener.OnDownloadProtocolUpdate(u"http", u"1.1"), 0; }, "9 http 1.1",
       0},
      {"11", [](Parts& p) -> int64_t { return p.listener.GetPlayerBufferLength(); }, "10", 5000000000},
      {"12", [](Parts& p) -> int64_t { return p.listener.GetCurrentPositionMs(); }, "11", 0},
      {"13", [](Parts& p) -> int64_t { return static_cast<int64_t>(p.listener.GetCurrentClipIndex()); }, "12", 0},
      {"14", [](Parts& p) -> int64_t { return p.listener.OnSecondaryRequest(); }, nullptr, 0},
      {"15", [](Parts& p) -> int64_t { return static_cast<int64_t>(std::u16string(p.listener.GetPlayText(3)).size()); },
       nullptr, 0},
      {"16",
       [](Parts& p) -> int64_t { return static_cast<int64_t>(std::u16string(p.listener.GetPlayTextEx(3, 4)).size()); },
       nullptr, 0},
  };
  // Before the player set its listener everything is dropped and 0 answered.
  for (const Row& row : rows) EXPECT_EQ(row.call(parts), 0) << row.name;
  // Callback 14 has already run once in the pass above, so 0 shows that a missing secondary
  // listener is tolerated and not counted.
  EXPECT_EQ(secondary.calls, 0);

  // Both listeners are locals held by plain pointer, and the second pass runs the same rows now
  // that there is someone to receive them.
  listener.innerListener = &inner;
  listener.secondaryListener = &secondary;
  for (const Row& row : rows) {
    // Cleared for each row, so the comparison below sees the events of one call alone.
    inner.events.clear();
    EXPECT_EQ(row.call(parts), row.result) << row.name;
    // A null event stands for an empty list: the row must record nothing at all, not an empty
    // text.
    EXPECT_EQ(inner.events, row.event ? std::vector<std::string>{row.event} : std::vector<std::string>{}) << row.name;
  }
  // Of all the rows just callback 14 reaches the secondary listener, and it runs once in this
  // pass.
  EXPECT_EQ(secondary.calls, 1);
  // The test made these two maps itself and has to hand them back before the live-object count, or
  // they would be counted as leaks.
  library->DestroyMap(map);
  library->DestroyMap(emptyMap);
  // Every key array the conversions asked for went back to the library.
  EXPECT_EQ(fake->liveObjects(), 0);
}

}  // namespace
