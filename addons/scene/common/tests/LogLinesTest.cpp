/*
 * Checks the log functions by the text that reaches standard output. Each table row pairs a call
 * with its full expected output, and the captured helper runs the call under gtest's stdout
 * capture. The rows are compared one at a time and then in a single capture against their
 * concatenation, so table order matters to the second comparison. A last test covers the
 * formatting of logPrint itself.
 */
#include "addons/scene/common/LogLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addons/scene/common/Log.h"

namespace {

struct LogRow {
  std::function<void()> write;
  std::string expected;
};

// Calls must not be nested, since gtest allows one stdout capture at a time.
std::string captured(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// Every line the add-on writes, byte for byte as scripts and tools see it on
// standard output.
TEST(SceneLogLinesTest, EveryLineIsWrittenExactly) {
  using namespace tarvo::engine;
  // Handles are passed in hexadecimal but expected in decimal: 0x3000 is 3 × 4096 = 12288, and
  // 0x2001 is 8193. A missing "\n" in an expected string is deliberate, as the comparison is
  // exact.
  const LogRow rows[] = {
      {[] { logNativeValueDealloc(0x3000); }, "[TARVO_INFO][ACC]: NativeValue 12288 dealloc\n"},
      {[] { logHandlerOverflow(); }, "[TARVO_WARN][HandlerAllocator]: Handler overflow"},
      {[] { logCommandBufferOverflow(); }, "[TARVO_WARN][MatrixFlow]: Command buffer overflow\n"},
      {[] { logCommandBufferInvalid(0x1000); }, "[TARVO_WARN][MatrixFlow]: Command buffer invalid, handler: 4096\n"},
      {[] { logMemoryRangeMismatch(); }, "[TARVO_WARN][MatrixFlow]: Memory Error (id, offset, len) not match"},
      {[] { logCommandTypeInvalid(77); }, "[TARVO_FATAL][MatrixFlow]: Command type invalid, type: 77\n"},
      {[] { logCycleBinding(0x2001, 0x5000); },
       "[TARVO_WARN][Engine]: Cycle Binding Detected, bind: 8193 to bone: 20480\n"},
      {[] { logWorldTransformExtractFailed(); }, "[TARVO_WARN][Engine]: Entity3D world transform extract failed. \n"},
      {[] { logClipHeaderError(); }, "[TARVO_FATAL][Engine]: animation clip header data error\n"},
      {[] { logClipContentError(); }, "[TARVO_FATAL][Engine]: animation clip content data error\n"},
      {[] { logWrongSampleType(); }, "[TARVO_FATAL][Engine]: wrong sample type\n"},
      {[] { logClipModelNotFound(); }, "[TARVO_FATAL][Engine]: AnimationClipModel not found\n"},
      {[] { logBoneInverseDataError(); }, "[TARVO_FATAL][Engine]: bone inverse data error\n"},
      {[] { logBoneInverseModelNotFound(); }, "[TARVO_FATAL][Engine]: bone inverse model not found\n"},
      {[] { logEntityNotFound(); }, "[TARVO_FATAL][Engine]: entity not found\n"},
  };
  std::string all, expectedAll;
  for (const LogRow& row : rows) {
    EXPECT_EQ(captured(row.write), row.expected);
    expectedAll += row.expected;
  }
  // In one run the two messages without a line end run on into the next line.
  all = captured([&] {
    // Calls write directly, because a capture is already open around the whole loop.
    for (const LogRow& row : rows) row.write();
  });
  EXPECT_EQ(all, expectedAll);
  // Pins the seam between the second and third rows, so reordering the table breaks this check
  // even when each line is right.
  EXPECT_NE(all.find("Handler overflow[TARVO_WARN][MatrixFlow]: Command buffer overflow\n"), std::string::npos);
}

TEST(SceneLogLinesTest, LogPrintFormatsLikePrintfAndAddsNothing) {
  // The precision in %.2f turns 0.5 into 0.50, and the exact match shows that no prefix or line
  // end is added.
  EXPECT_EQ(captured([] { tarvo::engine::logPrint("%s=%d;%.2f", "x", -3, 0.5); }), "x=-3;0.50");
  EXPECT_EQ(captured([] { tarvo::engine::logPrint("%s", ""); }), "");
}
