/*
 * Checks the layer between the loggers and the appender: the level threshold, the filling in of
 * ids, the handling of null text, and the clock helper. hlogWrite passes its record to the sink
 * the fixture installed, which copies it into g_captured. The threshold and the sink are
 * process-wide state, so each test sets the level it depends on and the fixture puts the former
 * sink back.
 */
#include "base/log/LogCore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/log/testing/ZoneScope.h"

namespace {

struct Captured {
  bool hadInfo = false;
  LogRecordInfo info;
  std::string text;
};
std::vector<Captured> g_captured;

void captureSink(const LogRecordInfo* info, const char* text) {
  Captured c;
  c.hadInfo = info != nullptr;
  if (info) c.info = *info;
  // The marker would show a null that reached the sink, where building a string from it would be
  // undefined.
  c.text = text ? text : "<null>";
  g_captured.push_back(c);
}

class BaseLogCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_captured.clear();
    previous_ = hlogSetAppender(captureSink);
  }
  void TearDown() override { hlogSetAppender(previous_); }
  HlogSink previous_ = nullptr;
};

}  // namespace

TEST_F(BaseLogCoreTest, ThresholdEnablesItsLevelAndAbove) {
  hlogSetLevel(kLevelWarn);
  EXPECT_FALSE(hlogIsEnabledFor(kLevelInfo));
  EXPECT_TRUE(hlogIsEnabledFor(kLevelWarn));
  EXPECT_TRUE(hlogIsEnabledFor(kLevelFatal));
  // kLevelNone lies above fatal, so nothing is enabled.
  hlogSetLevel(kLevelNone);
  EXPECT_FALSE(hlogIsEnabledFor(kLevelFatal));
}

TEST_F(BaseLogCoreTest, WriteFillsTheIdsOnlyWhenAllThreeAreUnset) {
  hlogSetLevel(kLevelNone);  // the threshold is not consulted
  LogRecordInfo unset;
  unset.level = kLevelInfo;
  hlogWrite(&unset, "a");
  LogRecordInfo partly;
  // One id that is set marks the record as filled by the caller, so the other two keep their -1.
  partly.tid = 77;
  hlogWrite(&partly, "b");
  hlogWrite(nullptr, "c");
  ASSERT_EQ(g_captured.size(), 3u);
  EXPECT_EQ(g_captured[0].info.pid, getpid());
  EXPECT_EQ(g_captured[0].info.tid, gettid());
  EXPECT_EQ(g_captured[0].info.mainTid, hlogMainTid());
  EXPECT_EQ(g_captured[0].text, "a");
  EXPECT_EQ(g_captured[1].info.pid, -1);
  EXPECT_EQ(g_captured[1].info.tid, 77);
  EXPECT_FALSE(g_captured[2].hadInfo);
}

TEST_F(BaseLogCoreTest, NullTextBecomesAFatalNotice) {
  LogRecordInfo info;
  info.level = kLevelDebug;
  hlogWrite(&info, nullptr);
  hlogWrite(nullptr, nullptr);
  ASSERT_EQ(g_captured.size(), 2u);
  // The notice replaces the record's own level, here debug. Without a header there is no level to
  // change, and only the text is replaced.
  EXPECT_EQ(g_captured[0].info.level, kLevelFatal);
  EXPECT_EQ(g_captured[0].text, "NULL == _log");
  EXPECT_EQ(g_captured[1].text, "NULL == _log");
}

TEST_F(BaseLogCoreTest, WithoutASinkRecordsAreDropped) {
  // Setting a sink returns the former one, which is what lets TearDown restore it.
  EXPECT_EQ(hlogSetAppender(nullptr), captureSink);
  EXPECT_EQ(hlogWrite(nullptr, "dropped"), 0);
  EXPECT_TRUE(g_captured.empty());
}

TEST_F(BaseLogCoreTest, MainThreadIdIsTheThreadThatStartedTheProcess) {
  // The process's first thread has the process id as its thread id.
  EXPECT_EQ(hlogMainTid(), getpid());
  int64_t other = 0;
  // join() comes before `other` is read, so the thread has finished writing it.
  std::thread([&] { other = hlogTid(); }).join();
  EXPECT_NE(other, hlogMainTid());
  EXPECT_GT(other, 0);
}

TEST_F(BaseLogCoreTest, TimeOfDayAndZone) {
  HlogTime tv;
  halden::hlog::HlogTimeZone tz;
  // The bounds come from the clock getTimeOfDay reads: time() reads a coarse
  // copy of it that may still show the previous second.
  const auto realSeconds = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  };
  const time_t before = realSeconds();
  halden::hlog::getTimeOfDay(&tv, &tz);
  EXPECT_GE(tv.sec, before);
  EXPECT_LE(tv.sec, realSeconds());
  EXPECT_GE(tv.usec, 0);
  EXPECT_LT(tv.usec, 1000000);

  {
    logtest::ZoneScope zone("EST5EDT");
    halden::hlog::getTimeOfDay(nullptr, &tz);
    // EST5EDT is 5 hours west, 5 * 60 = 300. The value is the zone's standard offset, so the test
    // holds in summer too.
    EXPECT_EQ(tz.minutesWest, 300);
  }
  {
    logtest::ZoneScope zone("CST-8");
    halden::hlog::getTimeOfDay(nullptr, &tz);
    // In a TZ value a minus sign means east of Greenwich, hence -8 * 60. This zone has no summer
    // time, so the flag can be checked on any date.
    EXPECT_EQ(tz.minutesWest, -480);
    EXPECT_EQ(tz.dstFlag, 0);
  }
}
