/*
 * Follows log lines from RkLog and from the core to one host callback. The fixture installs a
 * collecting sink in the process-wide RkLog; tests log through DoLogA, DoLogW or rkCoreLog and
 * compare the text and level that arrive. The callback and the core's level are global state, so a
 * test that changes them relies on TearDown to put them back for the next.
 */
#include "media/common/RkLog.h"

#include "support/TextConv.h"
#include "media/core/utils/RkCoreLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// Both vectors are appended under one lock, so the same index in each belongs to the same call.
// Tests read them without the lock, which requires that the logging threads have ended.
class CollectingCallback : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    levels.push_back(level);
    lines.push_back(support::utf16ToUtf8(line));
  }
  std::vector<RkPlayerLogLevel> levels;
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

// Installs a fresh callback for one test and leaves RkLog and the core as a
// new process would find them.
class RkCommonLog : public ::testing::Test {
 protected:
  void SetUp() override { RkLog::GetInstance().SetLogCallback(&sink); }
  void TearDown() override {
    // The sink dies with the fixture, so RkLog must let go of the pointer first.
    RkLog::GetInstance().SetLogCallback(nullptr);
    RkLog::GetInstance().SetLogOutputLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
    SetLogCallback(nullptr);
    // Has to follow SetLogOutputLevel, which also moves the core's level: DEBUG would otherwise
    // leave the core at 3.
    SetLogLevel(RK_LOG_LEVEL_INFO);
  }
  CollectingCallback sink;
};

// The forms differ in the location part and the line end. Calls with a file and line add CR LF;
// the short form (level, tag, text) prints an empty [] and adds only CR. Text that already ends in
// LF, or in CR for the short form, gets nothing more.
TEST_F(RkCommonLog, LineFormatsOfTheThreeForms) {
  RkLog& log = RkLog::GetInstance();
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f.cpp", 12, u"Fn", u"abc");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f.cpp", 12, nullptr, "abc");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "PlayerCore", "x");
  log.DoLogW(RK_PLAYER_LOG_LEVEL_WARNING, nullptr, nullptr, 5, nullptr, u"bare");  // null parts are left out
  log.DoLogA(RK_PLAYER_LOG_LEVEL_ERROR, nullptr, nullptr, 5, nullptr, "n=%d %s", 3, "ok");  // ... or empty
  // 1 << 40 is 1099511627776, too large for 32 bits, so a truncated %lld would show. In this wide
  // format %s takes char16_t text and %hs takes char text.
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f.cpp", 1, u"Fn", u"%s|%hs|%d|%lld", u"wide", "narrow", -4,
             static_cast<long long>(1) << 40);
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f.cpp", 1, "Fn", "ends in LF\n");
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f.cpp", 1, u"Fn", u"ends in LF\n");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "ends in CR\r");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f.cpp", 1, "Fn", "%s", "");  // empty text still gets CR LF
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "caf\xC3\xA9", "f.cpp", 1, "Fn", "\xE4\xB8\xAD");  // UTF-8 in, intact out
  const std::vector<std::string> want = {
      "[T][f.cpp:12,Fn]abc\r\n",
      "[T][f.cpp:12,]abc\r\n",
      "[PlayerCore][]x\r",
      "[]bare\r\n",
      "[][:5,]n=3 ok\r\n",
      "[T][f.cpp:1,Fn]wide|narrow|-4|1099511627776\r\n",
      "[T][f.cpp:1,Fn]ends in LF\n",
      "[T][f.cpp:1,Fn]ends in LF\n",
      "[T][]ends in CR\r",
      "[T][f.cpp:1,Fn]\r\n",
      "[caf\xC3\xA9][f.cpp:1,Fn]\xE4\xB8\xAD\r\n",
  };
  EXPECT_EQ(sink.lines, want);
  EXPECT_EQ(sink.levels[0], RK_PLAYER_LOG_LEVEL_INFO);
  EXPECT_EQ(sink.levels[3], RK_PLAYER_LOG_LEVEL_WARNING);
  EXPECT_EQ(sink.levels[4], RK_PLAYER_LOG_LEVEL_ERROR);
}

TEST_F(RkCommonLog, NullFormatsAndMissingCallbacksLogNothing) {
  RkLog& log = RkLog::GetInstance();
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f", 1, "F", static_cast<const char*>(nullptr));
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f", 1, u"F", nullptr);
  EXPECT_TRUE(sink.lines.empty());
  log.SetLogCallback(nullptr);
  EXPECT_EQ(log.GetLogCallback(), nullptr);
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f", 1, "F", "dropped");
  log.DoLogW(RK_PLAYER_LOG_LEVEL_INFO, u"T", u"f", 1, u"F", u"dropped");
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "dropped");
  rkCoreLog(0, "f.cpp", 1, "fn", "Core", "dropped");
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(RkCommonLog, LevelMapsBetweenTheTwoScales) {
  // Core levels -1 to 4 run from none to verbose; values outside that range, such as -2 or 99,
  // read as verbose.
  const std::pair<int, RkPlayerLogLevel> coreToApi[] = {
      {-1, RK_PLAYER_LOG_LEVEL_NONE},  {0, RK_PLAYER_LOG_LEVEL_ERROR}, {1, RK_PLAYER_LOG_LEVEL_WARNING},
      {2, RK_PLAYER_LOG_LEVEL_INFO},   {3, RK_PLAYER_LOG_LEVEL_DEBUG}, {4, RK_PLAYER_LOG_LEVEL_VERBOSE},
      {-2, RK_PLAYER_LOG_LEVEL_VERBOSE}, {5, RK_PLAYER_LOG_LEVEL_VERBOSE}, {99, RK_PLAYER_LOG_LEVEL_VERBOSE},
  };
  for (const auto& [core, api] : coreToApi) EXPECT_EQ(RkGetLorviLogLevelFromCoreLogLevel(core), api) << core;
  // From 0 to 5 the core value is 4 minus the API value: 1 gives 3, and 5 (none) gives -1. Outside
  // that range the result is 4, so 7 does not become -3.
  const std::pair<int, int> apiToCore[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, -1}, {7, 4}, {-1, 4}};
  for (const auto& [api, core] : apiToCore) EXPECT_EQ(RkGetCoreLogLevelFromLorviLogLevel(api), core) << api;
  // Every defined level survives a trip to the other scale and back.
  for (int api = 0; api <= 5; ++api) {
    EXPECT_EQ(RkGetLorviLogLevelFromCoreLogLevel(RkGetCoreLogLevelFromLorviLogLevel(api)), api);
  }
}

TEST_F(RkCommonLog, CoreLinesReachTheHostCallbackUnderPlayerCore) {
  RkLog& log = RkLog::GetInstance();
  EXPECT_EQ(log.GetLogCallback(), &sink);
  rkCoreLog(RK_LOG_LEVEL_WARNING, "/src/media/core/RkThing.cpp", 33, "fn", "RkThing", "value %d", 7);
  ASSERT_EQ(sink.lines.size(), 1u);
  // The core's own line, from [RkThing] on, arrives as the text of the short form, hence the empty
  // [] and the lone CR. The path is cut to the file name, and the function name does not appear.
  EXPECT_EQ(sink.lines[0], "[PlayerCore][][RkThing][RkThing.cpp:33]value 7\r");
  EXPECT_EQ(sink.levels[0], RK_PLAYER_LOG_LEVEL_WARNING);
  // A core line that brings its own line end gets no second one.
  rkCoreLog(RK_LOG_LEVEL_ERROR, "a.cpp", 1, "fn", "X", "done\n");
  EXPECT_EQ(sink.lines[1], "[PlayerCore][][X][a.cpp:1]done\n");
}

TEST_F(RkCommonLog, OutputLevelDrivesTheCoreOnly) {
  RkLog& log = RkLog::GetInstance();
  EXPECT_EQ(log.GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_DEBUG);  // the initial level
  log.SetLogOutputLevel(RK_PLAYER_LOG_LEVEL_NONE);
  EXPECT_EQ(log.GetLogOutputLevel(), RK_PLAYER_LOG_LEVEL_NONE);
  // -1 lies below the error level 0, so even errors are held back in the core.
  EXPECT_EQ(rkGetCoreLogLevel(), -1);
  rkCoreLog(RK_LOG_LEVEL_ERROR, "a.cpp", 1, "fn", "X", "core error");  // the core drops everything
  log.DoLogA(RK_PLAYER_LOG_LEVEL_VERBOSE, "T", "f.cpp", 1, "F", "sdk line");  // RkLog filters nothing
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0], "[T][f.cpp:1,F]sdk line\r\n");

  log.SetLogOutputLevel(RK_PLAYER_LOG_LEVEL_VERBOSE);
  EXPECT_EQ(rkGetCoreLogLevel(), 4);
  rkCoreLog(RK_LOG_LEVEL_VERBOSE, "a.cpp", 1, "fn", "X", "core detail");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.levels[1], RK_PLAYER_LOG_LEVEL_VERBOSE);
}

TEST_F(RkCommonLog, ReplacingTheCallbackRedirectsEveryLine) {
  CollectingCallback second;
  RkLog& log = RkLog::GetInstance();
  log.SetLogCallback(&second);
  log.DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "to second");
  rkCoreLog(RK_LOG_LEVEL_ERROR, "a.cpp", 1, "fn", "X", "core to second");
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(second.lines.size(), 2u);
  // The local callback is destroyed when this body ends, before TearDown runs, so RkLog must point
  // elsewhere by then.
  log.SetLogCallback(&sink);
}

TEST_F(RkCommonLog, ManyThreadsLogAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        RkLog::GetInstance().DoLogA(RK_PLAYER_LOG_LEVEL_INFO, "T", "f.cpp", t, "F", "%d", i);
        rkCoreLog(RK_LOG_LEVEL_INFO, "c.cpp", t, "fn", "C", "%d", i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 200 rounds times 2 lines is 3200. The core's half arrives only while its level
  // lets INFO through, which TearDown restores after each test.
  EXPECT_EQ(sink.lines.size(), 8u * 200u * 2u);
}

}  // namespace
