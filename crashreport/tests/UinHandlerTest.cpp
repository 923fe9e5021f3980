#include "crashreport/UinHandler.h"

#include <gtest/gtest.h>

namespace {

TEST(CrashReportUinHandler, KeepsTheLastUserId) {
  EXPECT_EQ(storedUin(), 0u);
  setUinHandler(123456789u);
  EXPECT_EQ(storedUin(), 123456789u);
  setUinHandler(0xFFFFFFFFu);
  EXPECT_EQ(storedUin(), 0xFFFFFFFFu);
  preBugReportHook();  // no reporter installed: nothing to write, nothing fails
  setUinHandler(0);
}

}  // namespace
