/*
 * Checks the bounds of a stream over a memory block with one stream moved through a list of seeks
 * and reads. Reads stop at the end of the block, and a refused seek leaves the position alone.
 */
#include "ui/toolkit/package/Stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ZpStream, MemoryStreamsCopyOnlyWhatTheBlockHolds) {
  const std::string block = "0123456789";
  zp::zpStreamBuf stream(block.data(), block.size());
  char buffer[16] = {};
  struct Case {
    int64_t offset;
    zp::zpStream::Origin origin;
    bool seeks;
    uint64_t position;
    uint64_t wanted;
    std::string read;
  };
  // Order matters, since the position carries over. The first case ends at 4, so 2 onward is 6 and
  // only four of ten bytes are left. From 20, the refused seeks would land below zero or overflow.
  const Case cases[] = {
      {0, zp::zpStream::kBegin, true, 0, 4, "0123"},
      {2, zp::zpStream::kCurrent, true, 6, 10, "6789"},  // cut at the end
      {0, zp::zpStream::kEnd, true, 10, 4, ""},          // at the end: nothing
      {3, zp::zpStream::kEnd, true, 7, 2, "78"},         // counted back from the end
      {20, zp::zpStream::kBegin, true, 20, 4, ""},       // past the end: nothing, no underflow
      {-30, zp::zpStream::kCurrent, false, 20, 1, ""},
      {-1, zp::zpStream::kBegin, false, 20, 1, ""},
      {11, zp::zpStream::kEnd, false, 20, 1, ""},
      {INT64_MAX, zp::zpStream::kCurrent, false, 20, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.seeks) << c.offset;
    EXPECT_EQ(stream.Tell(), c.position) << c.offset;
    const uint64_t got = stream.Read(buffer, c.wanted);
    EXPECT_EQ(std::string(buffer, got), c.read) << c.offset;
  }
  EXPECT_EQ(stream.Write("x", 1), 0u);
  EXPECT_EQ(stream.Flush(), 0);
  EXPECT_TRUE(stream.Close());
}

}  // namespace
