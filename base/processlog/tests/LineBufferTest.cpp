/*
 * Checks the text buffer behind each log line at its edges: the last length kept in the call
 * frame, growth on the heap, and prepending before and after that move.
 */
#include "base/processlog/LineBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(BaseProcessLogLineBufferTest, StaysInTheCallFrameUpTo4095Bytes) {
  LineBuffer buf;
  EXPECT_TRUE(buf.appendRepeated('a', 4095));
  EXPECT_FALSE(buf.onHeap());
  EXPECT_EQ(buf.data()[4095], '\0');
}

TEST(BaseProcessLogLineBufferTest, GrowsToThePowerOfTwoThatHoldsTheTextPlusTheTerminator) {
  LineBuffer buf;
  buf.appendRepeated('a', 4000);
  EXPECT_TRUE(buf.append(std::string(200, 'b').c_str()));
  EXPECT_TRUE(buf.onHeap());
  // 4000 + 200 bytes and the terminator need 4201, so the power of two is 8192; the reported
  // capacity is one more.
  EXPECT_EQ(buf.capacity(), 8192u + 1);
  buf.appendRepeated('c', 20000);
  EXPECT_EQ(buf.capacity(), 32768u + 1);
  const std::string text(buf.data(), buf.length());
  EXPECT_EQ(text.size(), 24200u);
  EXPECT_EQ(text.substr(3998, 4), "aabb");
  EXPECT_EQ(buf.data()[buf.length()], '\0');
}

TEST(BaseProcessLogLineBufferTest, PrependPutsTextInFront) {
  LineBuffer buf;
  buf.append("body");
  buf.prepend("head:", 5);
  EXPECT_STREQ(buf.data(), "head:body");
  buf.appendRepeated('x', 5000);
  buf.prepend("H", 1);
  EXPECT_EQ(std::string(buf.data(), 10), "Hhead:body");
  // 5 + 4 + 5000 + 1 bytes.
  EXPECT_EQ(buf.length(), 5010u);
  EXPECT_FALSE(buf.append(nullptr, 3));
}
