// The core library as a host meets it: loaded with dlopen, reached only
// through the ten entry points that dlsym finds, logging through its own
// SetLogCallback. (The test program's static copy of the core is not used.)

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkWindowsCapabilityHelper.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/testing/RkCoreHost.h"

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_hostLog;

void hostLog(int, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_hostLog.push_back(std::string(tag) + " " + text);
}

bool hostLogHas(const std::string& fragment) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const std::string& line : g_hostLog) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

TEST(RkCoreHost, TheTenEntryPointsDriveTheLibrary) {
  rkcore::testing::RkCoreHost core(RKCORE_SHARED_LIBRARY);
  ASSERT_TRUE(core.ok()) << core.error;

  core.SetLogCallback(&hostLog);
  core.SetLogLevel(2);

  // FFmpeg is set up once: a level changed after the first call survives the
  // second (the library and this program share FFmpeg's libraries).
  EXPECT_TRUE(core.InitSDK());
  EXPECT_EQ(av_log_get_level(), AV_LOG_VERBOSE);
  av_log_set_level(AV_LOG_ERROR);
  EXPECT_TRUE(core.InitSDK());
  EXPECT_EQ(av_log_get_level(), AV_LOG_ERROR);
  core.UnInitSDK();

  IRkWindowsPlayer* first = core.CreateRkWindowsPlayer();
  IRkWindowsPlayer* second = core.CreateRkWindowsPlayer();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getPlayerId(), first->getPlayerId() + 1);
  EXPECT_EQ(first->getPresenter(), first->getPresenter());
  EXPECT_TRUE(first->getPresenter()->SetMode(0));
  core.DestroyRkWindowsPlayer(&first);
  EXPECT_EQ(first, nullptr);
  core.DestroyRkWindowsPlayer(&first);  // a pointer to null: nothing
  core.DestroyRkWindowsPlayer(nullptr);
  core.DestroyRkWindowsPlayer(&second);
  EXPECT_EQ(second, nullptr);

  IRkWindowsPlayerInitConfig* config = core.CreateInitConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->setInt(405, -1));
  EXPECT_EQ(config->getInt(405), -1);
  core.DestroyInitConfig(&config);
  EXPECT_EQ(config, nullptr);
  core.DestroyInitConfig(&config);
  core.DestroyInitConfig(nullptr);

  IRkWindowsCapabilityHelper* helper = core.CreateCapabilityHelper();
  ASSERT_NE(helper, nullptr);
  core.DestroyCapabilityHelper(&helper);
  EXPECT_EQ(helper, nullptr);
  core.DestroyCapabilityHelper(&helper);
  core.DestroyCapabilityHelper(nullptr);

  // The library's own logger delivered its lines to this host.
  EXPECT_TRUE(hostLogHas("Create IRkWindowsPlayer successful"));
  EXPECT_TRUE(hostLogHas("Destroy IRkWindowsPlayer"));
  core.SetLogCallback(nullptr);
  // Not closed: the library keeps process-wide objects, as in a host.
}

}  // namespace
