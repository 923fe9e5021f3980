#include "support/testing/FileBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/testing/TempDir.h"

namespace {

using vantel::testing::readFileBytes;

// Every byte value, a NUL among them, comes back in order; an empty or
// missing file gives nothing; a file that tells no size is read whole.
TEST(FileBytesTest, ReadsEveryByteOfAFile) {
  vantel::testing::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 3 * 256 + 7; ++i) bytes.push_back(static_cast<char>(i % 256));
  std::ofstream(dir.file("all"), std::ios::binary) << bytes;
  EXPECT_EQ(readFileBytes(dir.file("all")), bytes);
  std::ofstream(dir.file("empty"), std::ios::binary).close();
  EXPECT_EQ(readFileBytes(dir.file("empty")), "");
  EXPECT_EQ(readFileBytes(dir.file("missing")), "");
  EXPECT_NE(readFileBytes("/proc/self/status").find("Name:"), std::string::npos);
}

}  // namespace
