/*
 * Checks how HLogger builds a message and what reaches the appender when it is destroyed. The
 * fixture puts `sink` in place of the current appender, and the sink copies each record into
 * g_seen for the test to inspect after the logger's scope has closed. The formatting cases read
 * the message straight from a living logger instead.
 */
#include "base/log/HLogger.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/log/LogCore.h"

namespace {

struct Seen {
  bool hadInfo;
  LogRecordInfo info;
  std::string text;
};
std::vector<Seen> g_seen;

void sink(const LogRecordInfo* info, const char* text) {
  // A null `info` is a record without header; hadInfo keeps that apart from a default one.
  g_seen.push_back({info != nullptr, info ? *info : LogRecordInfo{}, text});
}

class BaseLogHLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    previous_ = hlogSetAppender(sink);
  }
  // The appender is process-wide, so the earlier one is put back for the tests that follow.
  void TearDown() override { hlogSetAppender(previous_); }
  HlogSink previous_ = nullptr;
};

// Formatting can raise the level, so it is read after format() and not taken from the constructor
// argument.
std::string formatted(const char* fmt, std::initializer_list<HLogArg> args, LogLevel* level = nullptr) {
  HLogger logger(kLevelInfo, "t", "f.cc", "fn", 1, 0, [](LogRecordInfo&, std::string&) { return false; });
  logger.format(fmt, args);
  if (level) *level = logger.info().level;
  return logger.message();
}

}  // namespace

TEST_F(BaseLogHLoggerTest, TypeSafeFormat) {
  // Three arguments are passed, with indexes 0 to 2, so "%3" is the first one out of range. A bad
  // format raises the level to fatal and leaves a notice in the text, while a lone percent sign at
  // the end is kept as text.
  const struct {
    const char* format;
    const char* expected;
    LogLevel level;
  } cases[] = {
      {"%0 and %1", "zero and one", kLevelInfo},
      {"%_ %_ %_", "zero one 2", kLevelInfo},
      {"%1 then %_", "one then 2", kLevelInfo},  // the running index follows the last one used
      {"100%%", "100%", kLevelInfo},
      {"%3", "{!!! void HLogger::DoTypeSafeFormat: _args[3] == NULL !!!}", kLevelFatal},
      {"%q", "{!!! void HLogger::DoTypeSafeFormat: %q not fit mode !!!}q", kLevelFatal},
      {"end %", "end %", kLevelInfo},
  };
  for (const auto& c : cases) {
    LogLevel level;
    EXPECT_EQ(formatted(c.format, {HLogArg("zero"), HLogArg(std::string("one")), HLogArg(2)}, &level), c.expected)
        << c.format;
    EXPECT_EQ(level, c.level) << c.format;
  }
  LogLevel level;
  EXPECT_EQ(formatted("[%0]", {HLogArg(static_cast<const char*>(nullptr))}, &level),
            "[{!!! void HLogger::DoTypeSafeFormat: _args[0]->str() == NULL !!!}]");
  EXPECT_EQ(level, kLevelFatal);
}

TEST_F(BaseLogHLoggerTest, DestructionWritesOneRecord) {
  {
    HLogger logger(kLevelWarn, "Tag", "a/b.cc", "void f()", 12);
    logger << "value " << std::string("7");
  }
  { HLogger empty(kLevelWarn, "Tag", "a/b.cc", "void f()", 13); }
  {
    HLogger bare(kLevelInfo, "Tag", "a/b.cc", "void f()", 14);
    bare.setNullRecord(true);
    bare << "no header";
  }
  // Three loggers but two records: the one that received no text writes nothing.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_TRUE(g_seen[0].hadInfo);
  EXPECT_EQ(g_seen[0].text, "value 7");
  EXPECT_EQ(g_seen[0].info.level, kLevelWarn);
  EXPECT_EQ(g_seen[0].info.line, 12);
  EXPECT_NE(g_seen[0].info.time.sec, 0);
  EXPECT_EQ(g_seen[0].info.tid, hlogTid());
  EXPECT_FALSE(g_seen[1].hadInfo);
  EXPECT_EQ(g_seen[1].text, "no header");
}

TEST_F(BaseLogHLoggerTest, AssertionRecordCarriesTheMessageAsText) {
  {
    HLogger logger(kLevelInfo, "Tag", "src/x.cc", "void X::y()", 5);
    // The assertion text becomes a prefix, and the level and tag given to the constructor are
    // replaced. The line number stays.
    logger.setAssert("a == b");
    logger << "100% sure %s";
  }
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, "[ASSERT(a == b)]100% sure %s");
  EXPECT_EQ(g_seen[0].info.level, kLevelFatal);
  EXPECT_STREQ(g_seen[0].info.tag, "halden::comm");
  EXPECT_EQ(g_seen[0].info.line, 5);
}

TEST(BaseLogIntegerToTextTest, Radixes) {
  using halden::hlog::integerToText;
  EXPECT_EQ(integerToText(0, 10), "0");
  EXPECT_EQ(integerToText(12345, 10), "12345");
  EXPECT_EQ(integerToText(-42, 10), "-42");
  EXPECT_EQ(integerToText(255, 16), "FF");
  // Digits above 9 continue with capital letters, so Z is 35, the highest digit of radix 36.
  EXPECT_EQ(integerToText(-35, 36), "-Z");
  EXPECT_EQ(integerToText(5, 2), "101");
  // The smallest value has no positive counterpart in 64 bits, so negating it first would
  // overflow.
  EXPECT_EQ(integerToText(LLONG_MIN, 10), "-9223372036854775808");
  // Radixes 1 and 37 lie just outside the range 2 to 36.
  EXPECT_EQ(integerToText(7, 1), "itoa err");
  EXPECT_EQ(integerToText(7, 37), "itoa err");
}
