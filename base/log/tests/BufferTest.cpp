/*
 * Checks the bounds and position rules of the two buffers the log is built on. PtrBuffer works on
 * a fixed area it is given and cuts what does not fit, while AutoBuffer grows its own memory in
 * whole units. In both, a plain write moves the position and a write at a given place leaves it
 * alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/log/AutoBuffer.h"
#include "base/log/PtrBuffer.h"

TEST(BaseLogPtrBufferTest, WritePastTheEndCopiesWhatFitsAndStopsThePositionAtTheLength) {
  char area[8] = {};
  PtrBuffer buf(area, 0, sizeof area);
  buf.Write("abcde", 5);
  EXPECT_EQ(buf.Length(), 5u);
  EXPECT_EQ(buf.Pos(), 5u);
  buf.Write("123456", 6);  // only 3 fit
  EXPECT_EQ(buf.Length(), 8u);
  EXPECT_EQ(buf.Pos(), 8u);
  EXPECT_EQ(std::string(area, 8), "abcde123");
}

TEST(BaseLogPtrBufferTest, WriteAtAPlaceKeepsThePosition) {
  char area[8] = {};
  PtrBuffer buf(area, 0, sizeof area);
  buf.Write("abcd", 4);
  buf.Write("XYZW", 4, 2);
  EXPECT_EQ(buf.Pos(), 4u);
  EXPECT_EQ(buf.Length(), 6u);
  EXPECT_EQ(std::string(area, 6), "abXYZW");
  // Starting at 6 in an 8-byte area leaves room for "01".
  buf.Write("0123456789", 10, 6);  // 2 fit
  EXPECT_EQ(buf.Length(), 8u);
  EXPECT_EQ(std::string(area, 8), "abXYZW01");
}

TEST(BaseLogPtrBufferTest, SetLengthCutsToTheMaximumAndThePositionToTheLength) {
  char area[16] = {};
  PtrBuffer buf(area, 0, sizeof area);
  buf.Length(4, 10);
  EXPECT_EQ(buf.Length(), 10u);
  EXPECT_EQ(buf.Pos(), 4u);
  // Both values are over the limit: 40 is cut to 16, then position 20 to that new length.
  buf.Length(20, 40);  // reported, then cut
  EXPECT_EQ(buf.Length(), 16u);
  EXPECT_EQ(buf.Pos(), 16u);
  buf.Reset();
  EXPECT_EQ(buf.Ptr(), nullptr);
  EXPECT_EQ(buf.MaxLength(), 0u);
}

TEST(BaseLogAutoBufferTest, GrowsInWholeUnitsAndZeroesTheNewMemory) {
  AutoBuffer buf(128);
  // 129 bytes need two units of 128, hence a capacity of 256.
  buf.AllocWrite(129);
  EXPECT_EQ(buf.Capacity(), 256u);
  EXPECT_EQ(buf.Length(), 129u);
  for (size_t i = 0; i < buf.Capacity(); ++i) ASSERT_EQ(buf.Ptr()[i], 0) << i;
}

TEST(BaseLogAutoBufferTest, WritesAppendAtThePositionAndOverwriteAtAPlace) {
  AutoBuffer buf(4);
  buf.Write("hello", 5);
  buf.Write(" world", 6);
  EXPECT_EQ(buf.Pos(), 11u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Ptr()), buf.Length()), "hello world");
  buf.Write(0, "J", 1);
  buf.Write(11, "!", 1);  // at the end: appends
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Ptr()), buf.Length()), "Jello world!");
  EXPECT_EQ(buf.Pos(), 11u);
  // A gap between 12 and 40 would hold bytes nobody wrote.
  buf.Write(40, "x", 1);  // past the length: refused
  EXPECT_EQ(buf.Length(), 12u);
  EXPECT_EQ(buf.Capacity() % 4, 0u);
}
