/*
 * Checks that a message box returns IDOK without waiting for anyone, and leaves both a record and
 * one line on standard error.
 */
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

namespace pw = platform::window;

TEST(PlatformMessageBox, BoxesAreRecordedWrittenToStandardErrorAndAnsweredOk) {
  // The record is shared by the process, so boxes from earlier tests would upset the count.
  pw::clearRecordedMessageBoxes();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pw::MessageBoxW(0, u"请确保\n\"quoted\" \\ back", u"CDPI", pw::MB_ICONERROR), pw::IDOK);
  EXPECT_EQ(pw::MessageBoxW(7, nullptr, nullptr, pw::MB_OK), pw::IDOK);
  // Line breaks, quotes and backslashes are escaped, keeping each box on one line; null strings
  // print as empty.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "messagebox caption=\"CDPI\" text=\"请确保\\n\\\"quoted\\\" \\\\ back\"\n"
            "messagebox caption=\"\" text=\"\"\n");
  const auto calls = pw::recordedMessageBoxes();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].owner, 0u);
  EXPECT_EQ(calls[0].text, u"请确保\n\"quoted\" \\ back");
  EXPECT_EQ(calls[0].caption, u"CDPI");
  EXPECT_EQ(calls[0].type, pw::MB_ICONERROR);
  EXPECT_EQ(calls[1].owner, 7u);
  EXPECT_TRUE(calls[1].text.empty());
  pw::clearRecordedMessageBoxes();
  EXPECT_TRUE(pw::recordedMessageBoxes().empty());
}
