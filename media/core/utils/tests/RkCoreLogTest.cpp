/*
 * Drives the core logger and checks what reaches its receiver. A test creates a capture, logs
 * through rkCoreLog or RK_CORE_LOG, and reads the delivered lines with take(), which also empties
 * the capture for the next round. The callback and the maximum level are state that outlives a
 * single call, so a test that changes them directly affects whatever runs after it.
 */
#include "media/core/utils/RkCoreLog.h"

#include "media/core/testing/RkCoreLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RkCoreLog, DeliversALineWhenItsLevelIsAtMostTheMaximum) {
  // The range starts one below the lowest level, so -1 must deliver nothing, while 4 must deliver
  // all five lines, 0 to 4.
  for (int maxLevel = -1; maxLevel <= 4; ++maxLevel) {
    RkCoreLogCapture capture(maxLevel);
    for (int level = 0; level <= 4; ++level) rkCoreLog(level, "f.cpp", 1, "fn", "T", "level %d", level);
    const auto lines = capture.take();
    ASSERT_EQ(static_cast<int>(lines.size()), maxLevel + 1) << "maximum " << maxLevel;
    for (int level = 0; level <= maxLevel; ++level) {
      EXPECT_EQ(lines[level].level, level);
      EXPECT_EQ(lines[level].text, "[T][f.cpp:1]level " + std::to_string(level));
    }
  }
}

TEST(RkCoreLog, StartsAtMaximumTwo) {
  // A fresh process has never called SetLogLevel: only the callback is set here.
  SetLogCallback(nullptr);
  // Holds only while tests that ran earlier in the same process have put back any maximum they
  // changed.
  EXPECT_EQ(rkGetCoreLogLevel(), RK_LOG_LEVEL_INFO);
}

TEST(RkCoreLog, LineIsTagThenFileBaseNameAndLineThenMessage) {
  RkCoreLogCapture capture;
  struct Case {
    const char* file;
    const char* tag;
    const char* want;
  } cases[] = {
      {"RkThing.cpp", "RkThing", "[RkThing][RkThing.cpp:77]x=5, y=ab"},
      {"/src/media/core/utils/RkThing.cpp", "player1#", "[player1#][RkThing.cpp:77]x=5, y=ab"},
      {"D:\\build\\core\\RkThing.cpp", "T", "[T][RkThing.cpp:77]x=5, y=ab"},
      {nullptr, nullptr, "[][:77]x=5, y=ab"},  // missing parts stay empty, never crash
  };
  for (const auto& c : cases) {
    rkCoreLog(2, c.file, 77, "ignored", c.tag, "x=%d, y=%s", 5, "ab");
    const auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "PlayerCore");  // every line is handed over under one tag
    EXPECT_EQ(lines[0].text, c.want);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_WARNING, "Macro", "no line end added");
  const auto lines = capture.take();
  // A size of one here also proves that take() dropped the previous line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 1);
  // rfind with position 0 can match only at the start. The line number is left out of the expected
  // text because it moves with edits to this file.
  EXPECT_EQ(lines[0].text.rfind("[Macro][RkCoreLogTest.cpp:", 0), 0u) << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with("]no line end added"));
}

TEST(RkCoreLog, LongMessagesAreCutTo5119BytesWithTheirPrefix) {
  RkCoreLogCapture capture;
  // The prefix "[Tag][f.cpp:12]" takes 15 bytes, so 5104 of the 6000 message bytes survive.
  const std::string message(6000, 'm');
  rkCoreLog(0, "f.cpp", 12, "fn", "Tag", "%s", message.c_str());
  const std::string longTag(6000, 't');
  rkCoreLog(0, "f.cpp", 12, "fn", longTag.c_str(), "%s", "lost");
  const auto lines = capture.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.size(), 5119u);
  EXPECT_EQ(lines[0].text.rfind("[Tag][f.cpp:12]mmm", 0), 0u);
  EXPECT_EQ(lines[1].text.size(), 5119u);  // even a prefix longer than the limit is cut, not overrun
  EXPECT_EQ(lines[1].text.find("lost"), std::string::npos);
}

TEST(RkCoreLog, WithoutACallbackNothingIsDeliveredAndNothingFails) {
  {
    RkCoreLogCapture capture;
    // Takes the receiver away while the capture is still alive, so its empty result shows the line
    // was dropped.
    SetLogCallback(nullptr);
    rkCoreLog(0, "f.cpp", 1, "fn", "T", "dropped %s", "quietly");
    EXPECT_TRUE(capture.take().empty());
  }
  rkCoreLog(0, "f.cpp", 1, "fn", "T", "no callback at all");
  // A null format must also be harmless when there is no receiver.
  rkCoreLog(0, "f.cpp", 1, "fn", "T", nullptr);
}

TEST(RkCoreLog, TheMacroChecksTheLevelBeforeItEvaluatesAnything) {
  int evaluated = 0;
  // Both lambdas bump the same counter, so a delivered line adds 2 and a filtered one must add 0.
  auto costly = [&] {
    ++evaluated;
    return "built";
  };
  auto tag = [&] {
    ++evaluated;
    return "T";
  };
  {
    RkCoreLogCapture capture(RK_LOG_LEVEL_WARNING);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag(), "%s", costly());
    RK_CORE_LOG(RK_LOG_LEVEL_VERBOSE, tag(), "%s", costly());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(capture.take().empty());
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, tag(), "%s", costly());
    EXPECT_EQ(evaluated, 2);  // once each, for the line that is delivered
    const auto lines = capture.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.ends_with("]built"));
    EXPECT_FALSE(rkCoreLogEnabled(RK_LOG_LEVEL_INFO));
    EXPECT_TRUE(rkCoreLogEnabled(RK_LOG_LEVEL_ERROR));
  }
  // No receiver: nothing is built at any level.
  SetLogLevel(RK_LOG_LEVEL_VERBOSE);
  // With the maximum raised, the level cannot be what stops this line; only the missing callback
  // can.
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag(), "%s", costly());
  EXPECT_FALSE(rkCoreLogEnabled(RK_LOG_LEVEL_ERROR));
  // Puts back the starting maximum that StartsAtMaximumTwo expects.
  SetLogLevel(RK_LOG_LEVEL_INFO);
  EXPECT_EQ(evaluated, 2);
}

}  // namespace
