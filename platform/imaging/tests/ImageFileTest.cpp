// Reading a picture file from a path that came from outside: regular files
// only, never a device or a FIFO, and never past the size cap.
#include "platform/imaging/ImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testing/TempDir.h"

namespace {

using platform::imaging::ImageFileError;
using platform::imaging::readImageFile;

TEST(ImageFile, ReadsRegularFilesAndRefusesEverythingElse) {
  vantel::testing::TempDir dir;
  {
    std::ofstream(dir.file("small.bin"), std::ios::binary) << "BM0123456789";
    std::ofstream(dir.file("empty.bin"), std::ios::binary);
  }
  // A FIFO with no writer: a plain open would block the caller forever.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  const struct {
    std::string path;
    ImageFileError want;
    size_t size;
  } cases[] = {
      {dir.file("small.bin"), ImageFileError::kNone, 12},
      {dir.file("empty.bin"), ImageFileError::kNone, 0},
      {"/dev/zero", ImageFileError::kNotARegularFile, 0},
      {"/dev/null", ImageFileError::kNotARegularFile, 0},
      {dir.file("fifo"), ImageFileError::kNotARegularFile, 0},
      {dir.file("folder"), ImageFileError::kNotARegularFile, 0},
      {dir.file("missing"), ImageFileError::kCannotOpen, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<unsigned char> bytes(3, 1);
    EXPECT_EQ(readImageFile(c.path, bytes), c.want) << describe(readImageFile(c.path, bytes));
    EXPECT_EQ(bytes.size(), c.size);
  }
}

TEST(ImageFile, AFileAboveTheCapIsRefusedWithoutBeingRead) {
  vantel::testing::TempDir dir;
  // A sparse file: its size is past the cap, its blocks are never written.
  const std::string path = dir.file("big.bmp");
  std::ofstream(path, std::ios::binary) << "BM";
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::imaging::kMaxImageFileBytes + 1)), 0);
  std::vector<unsigned char> bytes;
  EXPECT_EQ(readImageFile(path, bytes), ImageFileError::kTooLarge);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
