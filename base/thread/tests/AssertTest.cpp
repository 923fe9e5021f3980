/*
 * Checks what failed assertions and boost errors send to the log, by putting in an appender that
 * keeps each record. The fixture empties the list and installs that sink before a test, then puts
 * the former appender back and sets the level to none. The tests compare the kept records in the
 * order they were logged.
 */
#include "base/log/Assert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/log/LogCore.h"
#include "base/thread/BoostErrorHandler.h"

namespace {

struct Seen {
  LogRecordInfo info;
  std::string text;
  std::string file, func, tag;
};
std::vector<Seen> g_seen;

void sink(const LogRecordInfo* info, const char* text) {
  // Strings are copied so that tests can compare them after the logging call; a null pointer
  // becomes an empty string.
  Seen s{*info, text, info->fileName ? info->fileName : "", info->funcName ? info->funcName : "",
         info->tag ? info->tag : ""};
  g_seen.push_back(s);
}

class BaseThreadAssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    previous_ = hlogSetAppender(sink);
  }
  void TearDown() override {
    hlogSetAppender(previous_);
    hlogSetLevel(kLevelNone);
  }
  HlogSink previous_ = nullptr;
};

}  // namespace

TEST_F(BaseThreadAssertTest, AFailedCheckIsAFatalRecordAndTheCallerGoesOn) {
  const int x = 1;
  HALDEN_ASSERT(x > 1);
  HALDEN_ASSERT(x == 1);  // holds: nothing
  __ASSERT2("src/a.cc", 12, "void A::b()", "n < max", "n=%d of %s", 7, "max");
  // Stops the test here when a record is missing, since the indexing below needs both.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].text, "[ASSERT(x > 1)]");
  EXPECT_EQ(g_seen[0].info.level, kLevelFatal);
  EXPECT_EQ(g_seen[0].tag, "halden::comm");
  EXPECT_NE(g_seen[0].file.find("AssertTest.cpp"), std::string::npos);
  EXPECT_EQ(g_seen[0].info.pid, getpid());
  EXPECT_EQ(g_seen[0].info.tid, gettid());
  EXPECT_NE(g_seen[0].info.time.sec, 0);
  EXPECT_EQ(g_seen[1].text, "[ASSERT(n < max)]n=7 of max");
  EXPECT_EQ(g_seen[1].file, "src/a.cc");
  EXPECT_EQ(g_seen[1].func, "void A::b()");
  EXPECT_EQ(g_seen[1].info.line, 12);
}

TEST_F(BaseThreadAssertTest, MessageIsCutTo4096BytesAndRecordTextIsNeverAFormat) {
  const std::string longText(10000, 'm');
  __ASSERT2("f.cc", 1, "f", "e", "%s", longText.c_str());
  LogRecordInfo record;
  record.fileName = "g.cc";
  record.line = 3;
  record.funcName = "g";
  // The text holds %s and %n, which as a format would use arguments that were never given.
  halden::comm::hlogAssert(record, "ok", "50% done %s %n");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].text.size(), 4095u);
  EXPECT_EQ(g_seen[1].text, "[ASSERT(ok)]50% done %s %n");
  EXPECT_EQ(g_seen[1].file, "g.cc");
}

TEST_F(BaseThreadAssertTest, BoostErrorsAreLoggedWhenTheFatalLevelIsEnabled) {
  // At level none the error leaves no record; at info the same call leaves one, marked fatal.
  hlogSetLevel(kLevelNone);
  halden::comm::onBoostError(std::runtime_error("ignored"));
  EXPECT_TRUE(g_seen.empty());
  hlogSetLevel(kLevelInfo);
  halden::comm::onBoostError(std::runtime_error("condition failed"));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, "boost exception:condition failed");
  EXPECT_EQ(g_seen[0].file, "boost_exception");
  EXPECT_EQ(g_seen[0].func, "halden_boost::throw_exception");
  EXPECT_EQ(g_seen[0].info.line, 27);
  EXPECT_EQ(g_seen[0].info.level, kLevelFatal);
  EXPECT_EQ(g_seen[0].tag, "halden::comm");
}
