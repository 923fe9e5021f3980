#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "nn/framework/runtime/CallStack.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

using test::linesOf;
using test::runRuntimeChild;

// The report's fixed lines, in order, with the failing function's frame
// first in its stack; the process ends by SIGABRT at once (its standard
// input is a closed pipe: nothing waits for a key).
TEST(CheckReportTest, ChildPrintsTheReportAndAborts) {
  const auto result = runRuntimeChild({"check"});
  ASSERT_TRUE(result.started) << result.describe();
  EXPECT_EQ(result.signal, SIGABRT) << result.describe();
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_GE(lines.size(), 15u) << result.out;
  ASSERT_EQ(lines[0].rfind("line ", 0), 0u) << result.out;
  const std::string checkLine = lines[0].substr(5);
  const std::string file = lines[5].substr(6);
  const std::vector<std::string> expected = {
      lines[0],
      "",
      "",
      "Drav check failed!",
      "",
      "File: " + file,
      "Line: " + checkLine,
      "",
      "Expression: answer == 42",
      "",
      "Program terminating!",
      "",
      "Stack trace:",
  };
  ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 13), expected) << result.out;
  EXPECT_NE(file.find("nn/framework/runtime/tests/RuntimeChild.cpp"), std::string::npos) << file;
  EXPECT_EQ(lines[13], "[  0#] (anonymous namespace)::failingInvariant(int) at " + file + " (" + checkLine + ")")
      << result.out;
  // At most five frames, each numbered in order; the report ends with two
  // empty lines.
  size_t frames = 0;
  for (size_t i = 13; i < lines.size() && lines[i].rfind("[", 0) == 0; ++i) ++frames;
  EXPECT_GE(frames, 2u) << result.out;
  EXPECT_LE(frames, 5u) << result.out;
  EXPECT_NE(result.out.find("[  1#] main at "), std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\n\n");
}

// Two threads fail at once: one report, the other thread's adds nothing.
TEST(CheckReportTest, SecondFailingThreadAddsNothing) {
  const auto result = runRuntimeChild({"check-race"});
  ASSERT_TRUE(result.started) << result.describe();
  EXPECT_EQ(result.signal, SIGABRT) << result.describe();
  size_t reports = 0;
  for (size_t at = result.out.find("Drav check failed!"); at != std::string::npos;
       at = result.out.find("Drav check failed!", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << result.out;
  // The frame shown is the function whose expression the report names.
  const bool a = result.out.find("Expression: answer == 1") != std::string::npos;
  const bool b = result.out.find("Expression: answer == 2") != std::string::npos;
  ASSERT_NE(a, b) << result.out;
  const std::string frame = a ? "[  0#] (anonymous namespace)::failTogetherA(int) at "
                              : "[  0#] (anonymous namespace)::failTogetherB(int) at ";
  EXPECT_NE(result.out.find(frame), std::string::npos) << result.out;
}

struct FrameRecord {
  std::vector<std::string> names;
  std::vector<std::string> texts;
};

bool recordFrame(void*, const char* name, const char* text, void* user) {
  static_cast<FrameRecord*>(user)->names.push_back(name);
  static_cast<FrameRecord*>(user)->texts.push_back(text);
  return true;
}

__attribute__((noinline)) int recurseAndCapture(int depth, int skip, int limit, FrameRecord& record) {
  if (depth > 0) {
    const int r = recurseAndCapture(depth - 1, skip, limit, record);
    asm volatile("" ::: "memory");
    return r;
  }
  CaptureCallStack(skip, limit, recordFrame, &record);
  asm volatile("" ::: "memory");
  return 0;
}

// A stack deeper than 64 frames keeps 64; the skip drops frames after the
// caller; the frames are numbered from 0 in the order kept.
TEST(CheckReportTest, CaptureCallStackSkipsAndLimits) {
  const std::string recursion =
      "drav::(anonymous namespace)::recurseAndCapture(int, int, int, drav::(anonymous "
      "namespace)::FrameRecord&)";
  FrameRecord deep;
  recurseAndCapture(100, 0, 1000, deep);
  ASSERT_EQ(deep.names.size(), 64u);
  for (size_t i = 0; i < deep.names.size(); ++i) {
    EXPECT_EQ(deep.names[i], recursion) << i;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "[%3zu#] ", i);
    EXPECT_EQ(deep.texts[i].rfind(prefix + recursion + " at ", 0), 0u) << deep.texts[i];
  }

  FrameRecord shallow;
  recurseAndCapture(1, 1, 2, shallow);
  ASSERT_EQ(shallow.names.size(), 2u);
  EXPECT_EQ(shallow.names[0], recursion);
  EXPECT_EQ(shallow.names[1],
            "drav::(anonymous namespace)::CheckReportTest_CaptureCallStackSkipsAndLimits_Test::TestBody()");

  FrameRecord none;
  EXPECT_FALSE(CaptureCallStack(0, 0, recordFrame, &none));
  EXPECT_TRUE(none.names.empty());
}

}  // namespace
}  // namespace drav
