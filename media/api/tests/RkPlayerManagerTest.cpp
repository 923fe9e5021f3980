// The player manager: one-time initialisation, versions, run-mode settings,
// user and application information, and the log settings it forwards to the
// player host while the process manager reports it launched.
#include <gtest/gtest.h>

#include <string>

#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerManager.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/RecordingCoreLibrary.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/ScriptedProcessManager.h"

namespace {

using rk_lorvex::testing::RecordingCoreLibrary;
using rk_lorvex::testing::RecordingLogCallback;
using rk_lorvex::testing::ScriptedProcessManager;

// The manager initialises once per process, with the download proxy it finds
// first: this suite runs in a process of its own (its CMakeLists says so).
TEST(RkPlayerManager, InitialisesOnceAndAnswersItsVersions) {
  // Both recorders must exist before the first InitLorviPlayer. Initialisation happens once per
  // process, so a core call or log line missed here could not be produced again by a later call.
  RecordingCoreLibrary core;
  RecordingLogCallback log;
  IRkPlayerManager& manager = *RkGetRkPlayerManager();
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  // These reads must come before InitLorviPlayer: the build version is empty until then, whereas
  // the SDK version is already answered.
  EXPECT_EQ(std::u16string(manager.GetBuildVersion()), u"");
  EXPECT_EQ(std::u16string(manager.GetSDKVersion()), u"2.29.0");
  // The fake download-proxy library beside this program answers its version
  // (RkDownloadProxyManagerTest has the other cases).
  EXPECT_EQ(std::u16string(manager.GetDownloadProxyVersion()), u"fake-download-proxy 1.0");
  // A null text is stored as an empty string, while the platform number is kept as given.
  manager.InitLorviPlayer(nullptr, 7);
  EXPECT_EQ(settings.initText, u"");
  EXPECT_EQ(settings.platform, 7);
  EXPECT_EQ(core.initCount, 1);
  EXPECT_EQ(std::u16string(manager.GetBuildVersion()), u"2.29.0.PLAYER_CORE_BUILD_NUMBER.unknown");
  EXPECT_EQ(log.find("InitLorviPlayer, SDK version:2.29.0, build version:1202").size(), 1u);
  // Both arguments differ from the first call, so either one leaking through would show: platform
  // stays 7 rather than 9, the text stays empty, and the core is not initialised again. The one
  // trace is a warning.
  manager.InitLorviPlayer(u"text", 9);
  EXPECT_EQ(settings.platform, 7);
  EXPECT_EQ(settings.initText, u"");
  EXPECT_EQ(core.initCount, 1);
  const auto warnings = log.find("InitLorviPlayer, already initialized!");
  // This has to be an ASSERT, because front() on an empty result would be undefined behaviour.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings.front().level, RK_PLAYER_LOG_LEVEL_WARNING);
}

TEST(RkPlayerManager, RunModeResultsTable) {
  IRkPlayerManager& manager = RkPlayerManager::GetInstance();
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  struct Row {
    int mode;
    const char16_t *path1, *path2;
    int result;
  };
  // Result 2 is a refusal and 0 an acceptance. Modes 3 and -1 are refused even with both paths
  // given. Mode 1 needs at least one non-empty path, so null and empty count alike, while modes 0
  // and 2 pass with none.
  const Row rows[] = {{3, u"a", u"b", 2},       {-1, u"a", u"b", 2},       {1, nullptr, nullptr, 2},
                      {1, u"", u"", 2},         {1, nullptr, u"host2", 0}, {1, u"host1", nullptr, 0},
                      {2, nullptr, nullptr, 0}, {0, nullptr, nullptr, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    // 42 and "before" match no row, so a setting left alone can be told from one written. They are
    // set again for each row because an accepted row overwrites them.
    settings.runMode = 42;
    settings.hostPath2 = u"before";
    RkPlayerRunModeParams params{row.mode, row.path1, row.path2, u"logs", nullptr};
    EXPECT_EQ(manager.SetPlayerRunModeParams(&params), row.result);
    if (row.result == 0) {
      EXPECT_EQ(settings.runMode, row.mode);
      // A null path must be stored as empty, not skipped. For {1, nullptr, u"host2"} hostPath1
      // becomes "", and for {2, nullptr, nullptr} the earlier "before" in hostPath2 is wiped.
      EXPECT_EQ(settings.hostPath1, row.path1 ? row.path1 : u"");
      EXPECT_EQ(settings.hostPath2, row.path2 ? row.path2 : u"");
      EXPECT_EQ(settings.hostLogDir, u"logs");
      EXPECT_EQ(settings.hostLogZip, u"");
    } else {
      EXPECT_EQ(settings.runMode, 42) << "nothing stored";
      EXPECT_EQ(settings.hostPath2, u"before");
    }
  }
  // A null parameter block gets the same code as a refused mode.
  EXPECT_EQ(manager.SetPlayerRunModeParams(nullptr), 2);
}

TEST(RkPlayerManager, SettingsAndMaskedUserId) {
  RecordingLogCallback log;
  IRkPlayerManager& manager = RkPlayerManager::GetInstance();
  // The settings object is shared by the whole process and this suite never restores it, so each
  // check below follows a call made in this same test.
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  manager.SetUserInfo(u"1234567890", false);
  EXPECT_EQ(settings.userUin, u"1234567890");
  EXPECT_FALSE(settings.isVip);
  // Only the log text is masked; the stored id stays whole. Ten characters keep two at each end,
  // which leaves six asterisks between them.
  EXPECT_EQ(log.find("SetUserInfo, uin:12******90, is_vip:false").size(), 1u) << log.all();
  // Searches everything logged, not just the expected line, so the middle digits may not slip out
  // through another message either.
  EXPECT_EQ(log.all().find("345678"), std::string::npos);
  // A null id keeps the previous one, yet the VIP flag of the same call still takes effect.
  manager.SetUserInfo(nullptr, true);
  EXPECT_EQ(settings.userUin, u"1234567890");
  EXPECT_TRUE(settings.isVip);
  // With four characters, keeping two at each end would reveal the whole id, so all are masked.
  // Five characters leave exactly one to hide.
  EXPECT_EQ(RkPlayerManager::MaskedUserId(u"1234"), u"****");
  EXPECT_EQ(RkPlayerManager::MaskedUserId(u"12345"), u"12*45");
  EXPECT_EQ(RkPlayerManager::MaskedUserId(nullptr), u"");

  // Unlike a null user id, a null version is stored as an empty string.
  manager.SetAppInfo(u"app", nullptr, u"b9");
  EXPECT_EQ(settings.appName, u"app");
  EXPECT_EQ(settings.appVersion, u"");
  EXPECT_EQ(settings.appBuildVersion, u"b9");
  EXPECT_EQ(log.find("SetAppInfo, app_name:app, version:, build_version:b9").size(), 1u);
  // 4294967295 is 2^32 - 1, which reads as -1 once held in the signed setting.
  manager.SetDownloadProxyServiceType(4294967295u);
  EXPECT_EQ(settings.downloadProxyServiceType, -1);
  manager.SetDownloadProxyServiceType(3);
  EXPECT_EQ(settings.downloadProxyServiceType, 3);
  EXPECT_EQ(log.find("SetDownloadProxyServiceType, service_type:3").size(), 1u);
  manager.SetUseP2pProxy(false);
  EXPECT_FALSE(settings.useP2pProxy);
  manager.SetDownloadProxyConfig(5, u"t1", nullptr, u"t3");
  // This is the same platform field that InitLorviPlayer fills, so the later call wins.
  EXPECT_EQ(settings.platform, 5);
  EXPECT_EQ(settings.proxyConfigText1, u"t1");
  EXPECT_EQ(settings.proxyConfigText2, u"");
  EXPECT_EQ(settings.proxyConfigText3, u"t3");
  manager.SetExternalNetworkIp(u"10.0.0.1");
  // Null is ignored here and the earlier address stays.
  manager.SetExternalNetworkIp(nullptr);
  EXPECT_EQ(settings.externalNetworkIp, u"10.0.0.1");
}

// Log settings reach the player host only while it is launched; RkLog in
// this process changes every time.
TEST(RkPlayerManager, LogSettingsForwardedOnlyWhileLaunched) {
  IRkPlayerManager& manager = RkPlayerManager::GetInstance();
  RecordingLogCallback callback;
  manager.SetLogCallback(nullptr);
  // No scripted process manager exists yet, and the level must still change in this process.
  manager.SetLogLevel(RK_PLAYER_LOG_LEVEL_WARNING);
  EXPECT_EQ(RkLog::GetInstance().GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_WARNING);
  ScriptedProcessManager processes;
  manager.SetLogCallback(&callback);
  manager.SetLogLevel(RK_PLAYER_LOG_LEVEL_INFO);
  EXPECT_EQ(processes.logCallbackStates, 0);
  EXPECT_EQ(processes.logLevels, 0);
  EXPECT_EQ(RkLog::GetInstance().GetLogCallback(), &callback);
  EXPECT_EQ(RkLog::GetInstance().GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_INFO);
  // Launching replays nothing: the callback and level set earlier are not sent afterwards, so each
  // counter reaches 1 below, not 2.
  processes.launched = true;
  // Clearing the callback is forwarded like setting one. It also leaves RkLog without a pointer to
  // the local callback, which dies with this test.
  manager.SetLogCallback(nullptr);
  manager.SetLogLevel(RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_EQ(processes.logCallbackStates, 1);
  EXPECT_EQ(processes.logLevels, 1);
  EXPECT_EQ(RkLog::GetInstance().GetLogCallback(), nullptr);
  EXPECT_EQ(RkLog::GetInstance().GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_ERROR);
  processes.launched = false;
  // The launched state is consulted on each call, so after the host has gone the counter stays at
  // 1.
  manager.SetLogLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
  EXPECT_EQ(processes.logLevels, 1);
}

}  // namespace
